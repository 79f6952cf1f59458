// The second rotation file (-r), read as Create_Buffers reads it.
#include <cstddef>
#include <cstdint>

#include "buffers/eigenmgr.h"
#include "fuzz_folder.h"
#include "program_reset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteInput("rot2.bin", {reinterpret_cast<const char*>(data), size});
    RunInFolder([] {
        IndexEigMgr rotation;
        rotation.ReadEigens("rot2.bin", -1, 1);
    });
    ResetSystemServices();
    return 0;
}
