// State sequences: the input is the member of an "Alignments" set, measured
// by the set and read whole into a sequence buffer sized from the measure,
// as the statistics pass reads a phone's lists.
#include <cstddef>
#include <cstdint>

#include "buffers/seqmgr.h"
#include "filesets/setmgr.h"
#include "fuzz_folder.h"
#include "program_reset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteInput("fz.001", {reinterpret_cast<const char*>(data), size});
    RunInFolder([] {
        SetMgr set;
        set.CreateSet("Alignments", ".", "fz", "1-1");
        set.QuerySet(2, 0);
        if (set.max_frames() == 0) return;
        SeqMgr list;
        list.CreateBuffer(2, set.max_frames(), 1);
        set.BuildName(0);
        list.ReadSequence(set.file_name(), set.frames(0));
        uint32_t sum = 0;
        for (int32_t k = 0; k < list.count_read(); ++k) sum += list.ElementU16(k);
        KeepResult(sum);
    });
    ResetSystemServices();
    return 0;
}
