/*
 * Feeds profile texts to ParseProfile and runs sp_initapi on profiles found through an environment
 * variable. The parser turns an sp line into the entry at index SP number - 1, or stops with a
 * code, a line and an SP number. sp_initapi passes that outcome on and fills the global sp_config,
 * from which the fields are read back byte by byte. That table and the environment outlast a call,
 * so the steps of the sp_initapi test build on one another: a filled table comes first, and the
 * failures after it must leave the table empty.
 */
#include "sp/profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "sp/spapi.h"
#include "sp_testing.h"

namespace {

using board::ParseProfile;
using board::Profile;
using board::ProfileResult;

// Assembles a little-endian field of up to 4 bytes from the 100-byte entry of SP k, counted from
// 1. Starting at the highest byte lets the shifts push it up: 3F 42 0F 00 gives 0x000F423F =
// 999999.
uint32_t ConfigField(int k, int offset, int bytes) {
    uint32_t value = 0;
    for (int j = bytes - 1; j >= 0; --j) value = value << 8 | sp_config[(k - 1) * 100 + offset + j];
    return value;
}

// Mixes line endings, tabs, repeated blanks, a trailing comment and a last line without newline.
// Unnamed faults stay 0 or false, and an SP without a line stays unlisted.
TEST(ProfileTest, ReadsFieldsFaultsCommentsAndCrLf) {
    Profile profile{};
    const ProfileResult result = ParseProfile(
        "# two SPs\n"
        "sp 1 1 7 999999 16384\r\n"
        "\n"
        "\t sp  3 2 0 16777215 4614 attach-fails load-fails=9 enable-fails=4@3 "
        "wait-times-out@3  # a comment\n"
        "sp 16 65535 65535 0 65536 enable-fails=32767 wait-times-out",
        profile);
    EXPECT_EQ(result.code, board::kProfileOk);

    const board::SpProfile& one = profile[0];
    EXPECT_TRUE(one.listed);
    EXPECT_EQ(one.configured, 1);
    EXPECT_EQ(one.word18, 7);
    EXPECT_EQ(one.mspm_highest, 999999u);
    EXPECT_EQ(one.data_words, 16384u);
    EXPECT_FALSE(one.faults.attach);
    EXPECT_EQ(one.faults.load, 0);
    EXPECT_EQ(one.faults.enable, 0);
    EXPECT_FALSE(one.faults.wait);

    EXPECT_FALSE(profile[1].listed);
    const board::SpProfile& three = profile[2];
    EXPECT_EQ(three.configured, 2);
    EXPECT_EQ(three.word18, 0);
    EXPECT_EQ(three.mspm_highest, 16777215u);
    EXPECT_EQ(three.data_words, 4614u);
    EXPECT_TRUE(three.faults.attach);
    EXPECT_EQ(three.faults.load, 9);
    // 4@3 splits into the code 4 and the position 3; without @ the position is 0, as for SP 16
    // below.
    EXPECT_EQ(three.faults.enable, 4);
    EXPECT_EQ(three.faults.enable_at, 3);
    EXPECT_TRUE(three.faults.wait);
    EXPECT_EQ(three.faults.wait_command, 3);

    const board::SpProfile& last = profile[15];
    EXPECT_EQ(last.configured, 65535);
    EXPECT_EQ(last.word18, 65535);
    EXPECT_EQ(last.data_words, 65536u);
    EXPECT_EQ(last.faults.enable, 32767);
    EXPECT_EQ(last.faults.enable_at, 0);
    EXPECT_TRUE(last.faults.wait);
    EXPECT_EQ(last.faults.wait_command, 0);
}

// Lines count from 1 and include blank and comment lines. The SP is 0 until a valid number has
// been read, so sp 17 reports 0 while a later bad field reports its SP. The bounds sit just past
// the accepted ones: 65536, 16777216 and 65537 fail where 65535, 16777215 and 65536 pass.
TEST(ProfileTest, UnreadableLinesGiveCodeLineAndSp) {
    struct Case {
        const char* text;
        int16_t code;
        int32_t line;
        int32_t sp;
    } cases[] = {
        {"sp 1 1 1 999999 16384\nspx 2 1 1 1 1\n", board::kNotAnSpLine, 2, 0},
        {"sp\n", board::kBadSpNumber, 1, 0},
        {"sp 0 1 1 1 1", board::kBadSpNumber, 1, 0},
        {"sp 17 1 1 1 1", board::kBadSpNumber, 1, 0},
        {"sp +2 1 1 1 1", board::kBadSpNumber, 1, 0},
        {"sp 2 1 1 1 1\n# again\nsp 2 1 1 1 1", board::kSpTwice, 3, 2},
        {"sp 4 1 1 1", board::kBadField, 1, 4},
        {"sp 4 65536 1 1 1", board::kBadField, 1, 4},
        {"sp 4 1 -1 1 1", board::kBadField, 1, 4},
        {"sp 4 1 1 16777216 1", board::kBadField, 1, 4},
        {"sp 4 1 1 0x10 1", board::kBadField, 1, 4},
        {"sp 4 1 1 1 0", board::kBadField, 1, 4},
        {"sp 4 1 1 1 65537", board::kBadField, 1, 4},
        {"sp 4 1 1 1 1 explode", board::kBadFault, 1, 4},
        {"sp 4 1 1 1 1 attach-fails=1", board::kBadFault, 1, 4},
        {"sp 4 1 1 1 1 load-fails=0", board::kBadFault, 1, 4},
        {"sp 4 1 1 1 1 load-fails", board::kBadFault, 1, 4},
        {"sp 4 1 1 1 1 enable-fails=3@0", board::kBadFault, 1, 4},
        {"sp 4 1 1 1 1 wait-times-out@4", board::kBadFault, 1, 4},
        {"sp 4 1 1 1 1 wait-times-out=2", board::kBadFault, 1, 4},
        {"\n\n# only comments\nsp 5 1 1 1 1 load-fails=40000", board::kBadFault, 4, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Profile profile{};
        const ProfileResult result = ParseProfile(c.text, profile);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.line, c.line);
        EXPECT_EQ(result.sp, c.sp);
    }
}

// Damage may still leave a readable profile, such as a 9 in place of another digit, so success is
// accepted and a failure need only give a code, line and SP within range.
TEST(ProfileTest, TruncatedAndDamagedCopiesAreReadOrRefused) {
    const std::string good =
        "# profile\nsp 1 1 1 999999 16384 enable-fails=4@2\nsp 12 3 4 65535 4614 "
        "wait-times-out@3\n";
    auto check = [](const std::string& text) {
        Profile profile{};
        const ProfileResult result = ParseProfile(text, profile);
        if (result.code == board::kProfileOk) return;
        EXPECT_GE(result.code, board::kNotAnSpLine) << text;
        EXPECT_LE(result.code, board::kBadFault) << text;
        EXPECT_GE(result.line, 1) << text;
        EXPECT_LE(result.line, 1 + std::count(text.begin(), text.end(), '\n')) << text;
        EXPECT_GE(result.sp, 0) << text;
        EXPECT_LE(result.sp, 16) << text;
    };
    for (size_t n = 0; n <= good.size(); ++n) check(good.substr(0, n));
    for (size_t at = 0; at < good.size(); ++at)
        for (char c : {'\0', '#', '=', '@', '-', '9', 'x', ' ', '\n'}) {
            std::string damaged = good;
            damaged[at] = c;
            check(damaged);
        }
}

TEST(ProfileTest, InitapiFillsTheTableOrReportsNoProfile) {
    AdapterFiles files("sp 2 1 3 999999 16384\nsp 5 0 9 65535 8000\n");
    int32_t line = -1, sp = -1;
    ASSERT_EQ(sp_initapi(1, &line, &sp), 0);
    EXPECT_EQ(ConfigField(2, 0, 2), 1u);
    EXPECT_EQ(ConfigField(2, 18, 2), 3u);
    EXPECT_EQ(ConfigField(2, 24, 4), 999999u);
    EXPECT_EQ(ConfigField(5, 0, 2), 0u);
    EXPECT_EQ(ConfigField(5, 18, 2), 9u);
    EXPECT_EQ(ConfigField(5, 24, 4), 65535u);
    for (int k : {1, 3, 4, 6, 16}) EXPECT_EQ(ConfigField(k, 0, 4) | ConfigField(k, 24, 4), 0u);

    // Without a readable profile: 15, and the table holds no SP.
    const std::string missing = files.dir().file("missing");
    for (const char* value :
         {static_cast<const char*>(nullptr), "", missing.c_str(), files.dir().path().c_str()}) {
        SCOPED_TRACE(value == nullptr ? "unset" : value);
        if (value == nullptr)
            unsetenv(board::kProfileVariable);
        else
            setenv(board::kProfileVariable, value, 1);
        EXPECT_EQ(sp_initapi(1, &line, &sp), 15);
        // The successful call above filled the entry of SP 2, so a 0 on the first pass shows that
        // the failing call cleared the table.
        EXPECT_EQ(ConfigField(2, 0, 2), 0u);
    }

    // A profile error reports its line and SP and leaves the table empty.
    WriteFileText(files.dir().file("bad"), "sp 2 1 1 999999 16384\nsp 9 1 1\n");
    setenv(board::kProfileVariable, files.dir().file("bad").c_str(), 1);
    EXPECT_EQ(sp_initapi(1, &line, &sp), board::kBadField);
    EXPECT_EQ(line, 2);
    EXPECT_EQ(sp, 9);
    EXPECT_EQ(ConfigField(2, 0, 2), 0u);
}

}  // namespace
