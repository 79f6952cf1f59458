// The phone inventory: the input is the phone stanza file; every entry of
// both tables of a loaded inventory is looked at.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_folder.h"
#include "program_reset.h"
#include "stanza/phones.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteInput("phones.stz", {reinterpret_cast<const char*>(data), size});
    RunInFolder([] {
        PhoneInventory phones;
        const int n = phones.load("phones.stz");
        size_t seen = 0;
        for (int i = 0; i < n; ++i) {
            const PhoneByNumber& p = phones.by_number(i);
            if (p.name != nullptr) seen += std::strlen(p.name);
            if (p.description != nullptr) seen += std::strlen(p.description);
            seen += std::strlen(phones.by_name(i).name) + phones.by_name(i).number;
        }
        KeepResult(seen);
    });
    ResetSystemServices();
    return 0;
}
