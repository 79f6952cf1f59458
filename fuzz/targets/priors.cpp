// The prior file: the input's first byte is the number of phones, the rest
// the prior file, read as Initialize_Labeler reads it.
#include <cstddef>
#include <cstdint>

#include "driver/run_inputs.h"
#include "fuzz_folder.h"
#include "program_reset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int32_t phones = data[0];
    WriteInput("priors.bin", {reinterpret_cast<const char*>(data) + 1, size - 1});
    RunInputs inputs;
    RunInFolder([&] { inputs.ReadPriors("priors.bin", phones); });
    inputs.Release(0);
    ResetSystemServices();
    return 0;
}
