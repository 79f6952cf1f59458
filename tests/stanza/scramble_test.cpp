#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "shell_command.h"
#include "stanza/descrambler.h"
#include "stanza/stanza.h"
#include "stanza_scrambler.h"
#include "tempdir.h"

#ifndef RAMULEX_SCRAMBLE
#error "RAMULEX_SCRAMBLE must name the built scrambler tool"
#endif

namespace {

std::string Descramble(std::string bytes) {
    DescrambleImage(bytes.data(), bytes.size());
    return bytes;
}

// Many stanzas, long enough for many restarts of the key stream, with bytes
// above 127 in the comments.
std::string LongImage() {
    std::string text;
    for (int i = 0; i < 200; ++i) {
        text += "# comment " + std::to_string(i) + " ";
        text += static_cast<char>(128 + i % 128);
        text += "\nPhone" + std::to_string(i) + ":\nName = p" + std::to_string(i) + "\n\n";
    }
    return text;
}

// Every byte value, several times over.
std::string AllBytes() {
    std::string bytes = "#";
    for (int round = 0; round < 4; ++round)
        for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
}

TEST(ScrambleTest, DescramblerUndoesScrambler) {
    for (const std::string& image : {std::string("A:\nx = 1\n"), std::string("#"),
                                     std::string("\n"), LongImage(), AllBytes()}) {
        std::string scrambled;
        ASSERT_TRUE(ScrambleStanzaImage(image, scrambled));
        ASSERT_EQ(scrambled.size(), image.size());
        EXPECT_NE(static_cast<uint8_t>(scrambled[0]) & 0x80, 0) << image.substr(0, 10);
        EXPECT_NE(scrambled, image);
        EXPECT_EQ(Descramble(scrambled), image);
    }
}

// The scrambled form is fixed by the constants: files made once must keep
// reading the same.
TEST(ScrambleTest, KnownScrambledBytes) {
    std::string scrambled;
    ASSERT_TRUE(ScrambleStanzaImage("A:\nx = 1\n", scrambled));
    EXPECT_EQ(scrambled, std::string("\xFC\xD9\x5B\x8E\x46\x8E\x21\xD1\xEA", 9));
}

TEST(ScrambleTest, PlainAndUnrepresentableInput) {
    // A plain file's first byte cannot have bit 7 set: it would read as scrambled.
    std::string scrambled = "stale";
    EXPECT_FALSE(ScrambleStanzaImage("\xC3\xA9:\nx = 1\n", scrambled));
    EXPECT_TRUE(ScrambleStanzaImage("", scrambled));
    EXPECT_EQ(scrambled, "");
    EXPECT_EQ(Descramble("A:\nx\xC3\xA9\n"), "A:\nx\xC3\xA9\n");
    EXPECT_EQ(PlainStanzaImage("A:\r\nx = 1\r\n\r"), "A:\nx = 1\n\r");
}

class ScrambleToolTest : public ::testing::Test {
  protected:
    int Tool(const std::string& arguments) {
        return ShellStatus(std::string(RAMULEX_SCRAMBLE) + " " + arguments);
    }
    TempDir dir_{true};
    Logfile log_;
};

TEST_F(ScrambleToolTest, ToolOutputReadsBackAsThePlainFile) {
    const std::string plain =
        "# speaker defaults\r\nSpeaker:\r\nVersion Name = spk\r\n\r\n" + LongImage();
    WriteFileText("plain.stz", plain);
    ASSERT_EQ(Tool("plain.stz secret.stz"), 0);
    EXPECT_FALSE(FileExists("secret.stz.part"));

    Stanza from_plain(log_);
    Stanza from_scrambled(log_);
    ASSERT_EQ(from_plain.open("plain.stz", O_RDONLY), 0);
    ASSERT_EQ(from_scrambled.open("secret.stz", O_RDONLY), 0);
    EXPECT_FALSE(from_plain.scrambled());
    EXPECT_TRUE(from_scrambled.scrambled());
    ASSERT_EQ(from_scrambled.length(), from_plain.length());
    EXPECT_EQ(std::string(from_scrambled.image(), from_scrambled.length()),
              std::string(from_plain.image(), from_plain.length()));
    EXPECT_STREQ(from_scrambled.Get("Speaker", "Version Name"), "spk");
    EXPECT_STREQ(from_scrambled.Get("Phone199", "Name"), "p199");
    EXPECT_EQ(from_scrambled.stanza_count(), 201);
}

// A descrambler written from the description of the format alone, with the
// format's constants spelled out: a 32-bit linear congruential generator
// (seed, multiplier, increment), keys from the top byte of each new state,
// and a restart from each scrambled byte once a countdown of that byte's
// value plus 5 has run out.
std::string ReferenceDescramble(const std::string& file) {
    std::string out;
    if (file.empty() || (static_cast<uint8_t>(file[0]) & 0x80) == 0) return file;
    uint32_t state = 0x2B7E1516u;
    auto key = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<uint8_t>((state & 0xFF000000u) >> 24);
    };
    uint8_t first = 0;
    do {
        first = static_cast<uint8_t>(static_cast<uint8_t>(file[0]) ^ key());
    } while ((first & 0x80) != 0);
    out += static_cast<char>(first);
    uint32_t countdown = 0;
    for (size_t i = 1; i < file.size(); ++i) {
        const auto in = static_cast<uint8_t>(file[i]);
        out += static_cast<char>(in ^ key());
        if (countdown != 0) {
            --countdown;
        } else {
            state = in;
            countdown = in + 5u;
        }
    }
    return out;
}

TEST_F(ScrambleToolTest, ToolOutputMatchesAReferenceDescrambler) {
    const std::string plain = "# speaker\r\nSpeaker:\r\nVersion Name = spk\r\n\r\n" + LongImage();
    WriteFileText("plain.stz", plain);
    ASSERT_EQ(Tool("plain.stz secret.stz"), 0);
    // The program reads CR LF as LF.
    std::string expected = plain;
    for (size_t at; (at = expected.find("\r\n")) != std::string::npos;) expected.erase(at, 1);
    const std::string scrambled = ReadFileText("secret.stz");
    ASSERT_EQ(scrambled.size(), expected.size());
    EXPECT_NE(static_cast<uint8_t>(scrambled[0]) & 0x80, 0);
    EXPECT_EQ(ReferenceDescramble(scrambled), expected);
}

// --reverse writes what the program reads from the scrambled file: the plain
// file's text with its CR LF pairs read as LF.
TEST_F(ScrambleToolTest, ReverseWritesThePlainTextTheProgramReads) {
    const std::string plain = "# speaker\r\nSpeaker:\r\nVersion Name = spk\r\n\r\n" + LongImage();
    WriteFileText("plain.stz", plain);
    ASSERT_EQ(Tool("plain.stz secret.stz"), 0);
    ASSERT_EQ(Tool("--reverse secret.stz back.stz"), 0);
    EXPECT_FALSE(FileExists("back.stz.part"));
    EXPECT_EQ(ReadFileText("back.stz"), PlainStanzaImage(plain));
    EXPECT_EQ(ReferenceDescramble(ReadFileText("secret.stz")), ReadFileText("back.stz"));
}

TEST_F(ScrambleToolTest, ToolRefusals) {
    WriteFileText("high.stz", "\xC3\xA9:\nx = 1\n");
    WriteFileText("plain.stz", "A:\nx = 1\n");
    WriteFileText("empty.stz", "");
    const struct {
        const char* arguments;
        int status;
    } cases[] = {
        {"", 2},
        {"plain.stz", 2},
        {"plain.stz out.stz extra", 2},
        {"--colour plain.stz out.stz", 2},
        {"missing.stz out.stz", 1},
        {"high.stz out.stz", 1},
        {"--reverse missing.stz out.stz", 1},
        {"--reverse plain.stz out.stz", 1},
        {"--reverse empty.stz out.stz", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(Tool(c.arguments), c.status) << c.arguments;
    EXPECT_FALSE(FileExists("out.stz"));
}

}  // namespace
