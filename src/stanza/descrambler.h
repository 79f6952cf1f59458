// Scrambled stanza files: a file whose first byte has bit 7 set is stored
// exclusive-or a key stream and is descrambled byte by byte while it loads.
//
// The key stream is a 32-bit linear congruential generator; each key is taken
// from the upper bits of the new state. The first byte is descrambled with the
// keys that follow the built-in seed, stepping until the output has bit 7
// clear. Every later byte uses one key; after it a countdown runs, and when
// the countdown is at zero the generator restarts from the scrambled byte's
// value and the countdown becomes that value plus a small addend.
//
// The constants below are the format: the descrambler and its counterpart
// scrambler (tests/support, tools/ramulex-scramble) both take them from here,
// and a file made with other values does not read back correctly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace scramble_key {
inline constexpr uint32_t kSeed = 0x2B7E1516u;
inline constexpr uint32_t kMultiplier = 1664525u;
inline constexpr uint32_t kIncrement = 1013904223u;
inline constexpr uint32_t kKeyMask = 0xFF000000u;
inline constexpr int kKeyShift = 24;
inline constexpr uint32_t kCountdownAddend = 5;
}  // namespace scramble_key

// The generator and restart countdown shared by both directions.
class ScrambleKeyStream {
  public:
    // Seeds the generator for a file's first byte; the countdown starts at zero.
    constexpr void Start() {
        state_ = scramble_key::kSeed;
        countdown_ = 0;
    }
    constexpr uint8_t NextKey() {
        state_ = state_ * scramble_key::kMultiplier + scramble_key::kIncrement;
        return static_cast<uint8_t>((state_ & scramble_key::kKeyMask) >> scramble_key::kKeyShift);
    }
    // After every byte but the first, with that byte's scrambled value.
    constexpr void AfterByte(uint8_t scrambled) {
        if (countdown_ != 0) {
            --countdown_;
        } else {
            state_ = scrambled;
            countdown_ = scrambled + scramble_key::kCountdownAddend;
        }
    }

  private:
    uint32_t state_ = 0;
    uint32_t countdown_ = 0;
};

// The first byte takes the first key after the seed that has bit 7 set; the
// number of steps is fixed by the constants and must be small.
constexpr int FirstByteSteps() {
    ScrambleKeyStream keys;
    keys.Start();
    int steps = 1;
    while ((keys.NextKey() & 0x80) == 0) ++steps;
    return steps;
}
static_assert(FirstByteSteps() <= 16, "the seed must reach a key with bit 7 set quickly");

class Descrambler {
  public:
    // Back to the first byte of a file (done when a file's scrambling is detected).
    void Reset() { mode_ = kFirstByte; }
    uint8_t Byte(uint8_t in);
    bool scrambled() const { return mode_ == kScrambled; }

  private:
    enum Mode { kFirstByte, kPlain, kScrambled };
    ScrambleKeyStream keys_;
    Mode mode_ = kFirstByte;
};

// Descrambles the bytes of a whole scrambled file in place, from its first
// byte (a file whose first byte has bit 7 clear passes unchanged).
void DescrambleImage(char* bytes, size_t length);
