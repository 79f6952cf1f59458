// The first rotation file (-e), read as Create_Buffers reads it.
#include <cstddef>
#include <cstdint>

#include "buffers/eigenmgr.h"
#include "fuzz_folder.h"
#include "fuzz_inputs.h"
#include "program_reset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteInput("rot1.bin", {reinterpret_cast<const char*>(data), size});
    RunInFolder([] {
        EigenMgr rotation;
        rotation.ReadEigens("rot1.bin", kFuzzBands, -1, 1);
    });
    ResetSystemServices();
    return 0;
}
