/*
 * Decodes bytes through a small state machine in which the first byte decides whether the rest are
 * copied or decoded, so they must arrive in file order.
 */
#include "stanza/descrambler.h"

uint8_t Descrambler::Byte(uint8_t in) {
    switch (mode_) {
        case kPlain:
            return in;
        case kFirstByte: {
            if ((in & 0x80) == 0) {
                mode_ = kPlain;
                return in;
            }
            mode_ = kScrambled;
            keys_.Start();
            uint8_t out;
            // The input has bit 7 set here, so the loop stops at the first key that has it too.
            do {
                out = static_cast<uint8_t>(in ^ keys_.NextKey());
            } while ((out & 0x80) != 0);
            return out;
        }
        case kScrambled:
            break;
    }
    uint8_t out = static_cast<uint8_t>(in ^ keys_.NextKey());
    // The stream is advanced with the stored byte, not the decoded one.
    keys_.AfterByte(in);
    return out;
}

void DescrambleImage(char* bytes, size_t length) {
    Descrambler descrambler;
    descrambler.Reset();
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>(descrambler.Byte(static_cast<uint8_t>(bytes[i])));
}
