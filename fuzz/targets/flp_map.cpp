// The FLP map: the input is the map file, read as Create_Buffers reads it.
#include <cstddef>
#include <cstdint>

#include "driver/run_inputs.h"
#include "fuzz_folder.h"
#include "program_reset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteInput("flp.map", {reinterpret_cast<const char*>(data), size});
    RunInputs inputs;
    RunInFolder([&] { inputs.ReadFlpMap("flp.map"); });
    inputs.Release(0);
    ResetSystemServices();
    return 0;
}
