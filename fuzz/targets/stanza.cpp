// Plain and scrambled stanza files. The input is opened as a stanza file
// (scrambled when its first byte has bit 7 set) and looked up. A plain input
// is also scrambled by the tests' scrambler: the scrambled file must read
// back as the plain one did, with the same result and the same values.
#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_folder.h"
#include "program_reset.h"
#include "stanza/stanza.h"
#include "stanza_scrambler.h"

namespace {

// What a reading of the file shows: the open's result, the entries, and
// every tag's value found again through Get.
std::string Reading(const char* path) {
    Stanza file;
    std::string seen = std::to_string(file.open(path, O_RDONLY));
    seen += " " + std::to_string(file.count()) + "\n";
    for (int i = 0; i < file.count(); ++i) {
        const StanzaData* entry = file.entry(i);
        if (entry == nullptr || entry->is_trailing_group()) continue;
        const std::string name(entry->name());
        for (int t = 0; t < entry->tag_count(); ++t) {
            const tag_line& line = entry->tag(t);
            if (line.kind != tag_line::kTag) continue;
            const char* value = file.Get(name.c_str(), std::string(line.name()).c_str());
            seen += name + "|" + std::string(line.name()) + "=" + (value ? value : "(none)") + "\n";
        }
    }
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    WriteInput("input.stz", bytes);
    std::string scrambled;
    const bool plain = ScrambleStanzaImage(PlainStanzaImage(bytes), scrambled);
    if (plain) WriteInput("scrambled.stz", scrambled);
    RunInFolder([&] {
        const std::string read = Reading("input.stz");
        if (plain && Reading("scrambled.stz") != read) std::abort();
    });
    ResetSystemServices();
    return 0;
}
