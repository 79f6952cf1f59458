#include "stanza_scrambler.h"

#include <cstdint>

#include "stanza/datafile.h"
#include "stanza/descrambler.h"

std::string PlainStanzaImage(std::string file_bytes) {
    file_bytes.resize(DropCarriageReturns(file_bytes.data(), file_bytes.size()));
    return file_bytes;
}

bool ScrambleStanzaImage(const std::string& image, std::string& scrambled) {
    scrambled.clear();
    if (image.empty()) return true;
    auto first = static_cast<uint8_t>(image[0]);
    if ((first & 0x80) != 0) return false;

    // The descrambler steps from the seed until a key undoes a set bit 7:
    // the first key with bit 7 set.
    ScrambleKeyStream keys;
    keys.Start();
    uint8_t key;
    do {
        key = keys.NextKey();
    } while ((key & 0x80) == 0);
    scrambled.reserve(image.size());
    scrambled += static_cast<char>(first ^ key);

    for (size_t i = 1; i < image.size(); ++i) {
        auto out = static_cast<uint8_t>(static_cast<uint8_t>(image[i]) ^ keys.NextKey());
        keys.AfterByte(out);
        scrambled += static_cast<char>(out);
    }
    return true;
}
