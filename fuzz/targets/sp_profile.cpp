// The adapter profile: the input is the file RAMULEX_SP_PROFILE names. The
// library is initialised from it and every SP the profile table shows as
// usable is attached, as the adapter set-up chooses one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_folder.h"
#include "program_reset.h"
#include "sp/spapi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool named = [] {
        return setenv("RAMULEX_SP_PROFILE", (FuzzFolder() + "/profile").c_str(), 1) == 0;
    }();
    (void)named;
    WriteInput("profile", {reinterpret_cast<const char*>(data), size});
    RunInFolder([] {
        int32_t line = 0;
        int32_t sp = 0;
        if (sp_initapi(1, &line, &sp) != 0) return;
        for (int16_t k = 1; k <= kSpCount; ++k) {
            const uint8_t* record = sp_config + (k - 1) * kSpRecordBytes;
            const bool configured = (record[0] | record[1]) != 0;
            const bool word18 = (record[18] | record[19]) != 0;
            if (configured && word18) sp_attach(k);
        }
    });
    ResetSystemServices();
    return 0;
}
