// The software adapter's profile: which SPs exist, the three fields the host
// reads from the profile table, the size of each SP's data memory and the
// failures the SP is to show. Read from a small text file named by the
// environment variable RAMULEX_SP_PROFILE.
//
// Format: one line per SP; '#' starts a comment; blank lines are ignored.
//
//   sp <k> <configured> <word18> <mspm-highest> <data-words> [fault ...]
//
//   k             SP number, 1 to 16, each at most once
//   configured    word at offset 0 of the SP's record, 0 to 65535
//   word18        word at offset 18, 0 to 65535
//   mspm-highest  highest MSPM word address, 0 to 16777215
//   data-words    words of data memory, 1 to 65536
//
// Faults:
//   attach-fails          sp_attach refuses the SP
//   load-fails=<c>        sp_load returns c (1 to 32767)
//   enable-fails=<c>      every sp_enable_int returns c (1 to 32767)
//   enable-fails=<c>@<n>  only the n-th arming since attachment does
//   wait-times-out        every sp_wait_int times out
//   wait-times-out@<cmd>  only the wait for command cmd (2 or 3) does
//
// A line that cannot be read gives one of the ProfileError codes with its
// line number (from 1) and the SP number read from it (0 if none).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace board {

constexpr int kSps = 16;
constexpr uint32_t kMaxMspmHighest = 16777215;
constexpr uint32_t kMaxDataWords = 65536;

enum ProfileError : int16_t {
    kProfileOk = 0,
    kNotAnSpLine = 1,  // the line does not start with "sp"
    kBadSpNumber = 2,  // SP number missing or outside 1 to 16
    kSpTwice = 3,      // SP listed on an earlier line
    kBadField = 4,     // a field missing, not a decimal number or out of range
    kBadFault = 5,     // an unknown fault or one with a bad value
    kNoProfile = 15,   // no profile variable, or its file cannot be read
};

struct Faults {
    bool attach = false;
    int16_t load = 0;          // non-zero: the code sp_load returns
    int16_t enable = 0;        // non-zero: the code sp_enable_int returns
    int32_t enable_at = 0;     // 0: every arming, else only the n-th
    bool wait = false;         // sp_wait_int times out
    int16_t wait_command = 0;  // 0: for every command, else only for this one
};

struct SpProfile {
    bool listed = false;
    uint16_t configured = 0;
    uint16_t word18 = 0;
    uint32_t mspm_highest = 0;
    uint32_t data_words = 0;
    Faults faults;
};

struct ProfileResult {
    int16_t code = kProfileOk;
    int32_t line = 0;
    int32_t sp = 0;
};

using Profile = std::array<SpProfile, kSps>;  // entry k - 1 for SP k

// Reads profile text; on an error the entries read so far are kept.
ProfileResult ParseProfile(const std::string& text, Profile& profile);

// The name of the environment variable that names the profile file.
constexpr const char* kProfileVariable = "RAMULEX_SP_PROFILE";

// Reads the profile file the variable names: kNoProfile when the variable is
// unset or empty or the file cannot be read.
ProfileResult ReadProfile(Profile& profile);

}  // namespace board
