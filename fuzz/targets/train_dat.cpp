// train.dat with option parsing and stanza defaults. The input's parts
// (split at NUL bytes) are train.dat, the speaker stanza file speaker.stz and
// the script stanza file script.stz; the argument file is read and the
// parameters are taken from it as the entry does.
#include <cstddef>
#include <cstdint>

#include "driver/argfile.h"
#include "driver/parameters.h"
#include "driver/program.h"
#include "fuzz_folder.h"
#include "program_reset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = SplitInput(data, size, 3);
    const char* names[] = {"train.dat", "speaker.stz", "script.stz"};
    for (size_t i = 0; i < 3; ++i) WriteInput(names[i], i < parts.size() ? parts[i] : "");
    RunInFolder([] {
        if (Read_Argument_File(Arguments.count, Arguments.texts) == 0)
            Get_Parameters(Arguments.count, Arguments.texts);
    });
    ResetProgram();
    return 0;
}
