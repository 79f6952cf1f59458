/*
 * Checks how Stanza reads, looks up, refuses and writes back files made of named blocks with "tag
 * = value" lines. The tests write small files through the fixture, open them with its one Stanza
 * object and compare return codes, table contents and the exact log text. Several tests open one
 * file after another without closing, so they also show that an open replaces the table left by
 * the one before. The log grows over a whole test, so a case that compares it in full needs
 * ClearLog first if earlier steps may have logged.
 */
#include "stanza/stanza.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "stanza_scrambler.h"
#include "tempdir.h"

namespace {

// A stanza file object logging into its own file in a fresh working directory.
class StanzaTest : public ::testing::Test {
  protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
    // working log.
    void SetUp() override { ASSERT_EQ(log_.open(dir_.file("test.log").c_str(), "a"), 0); }

    std::string Write(const std::string& name, const std::string& content) {
        WriteFileText(dir_.file(name), content);
        return dir_.file(name);
    }
    std::string Logged() { return ReadFileText(dir_.file("test.log")); }
    // The log is closed before its file is removed. Otherwise the open handle would go on writing
    // to the deleted file and Logged() would not see the new messages.
    void ClearLog() {
        log_.close();
        std::filesystem::remove(dir_.file("test.log"));
        ASSERT_EQ(log_.open(dir_.file("test.log").c_str(), "a"), 0);
    }
    // A message as it stands in the log file: indented by four spaces and ended by LF.
    static std::string Line(const std::string& message) { return "    " + message + "\n"; }
    static std::string Text(const char* value) { return value ? value : "<none>"; }

    // The order of these members matters: s_ is built from log_, and destruction runs backwards,
    // so the directory object goes last, after the stanza object and the log.
    TempDir dir_{true};
    Logfile log_;
    Stanza s_{log_};
};

// Three stanzas and a closing comment block. Among the lines are a comment inside a body, an empty
// value, spaces around tags and values, a repeated tag, a colon inside a name, an escaped '#', and
// a line of spaces that ends a stanza just as an empty line does.
const char kSample[] =
    "\n"
    "# about the speaker\n"
    "\n"
    "Speaker:\n"
    "Rotated Vector Path = /data/vec\n"
    "  # Hidden = in a comment line\n"
    "Empty =\n"
    "Padded = value   \n"
    "  Spaced Tag \t=   x y\n"
    "Dup = first\n"
    "Dup = second\n"
    "\n"
    "\n"
    "  Two:Colons : trailing text\n"
    "a = 1\n"
    "\n"
    "\\#hash:\n"
    "b = 2\n"
    "   \n"
    "# comments after the last stanza\n"
    "# Ghost: value\n";

TEST_F(StanzaTest, LookupsByStanzaAndTagName) {
    ASSERT_EQ(s_.open(Write("sample.stz", kSample).c_str(), O_RDONLY), 0);
    struct Case {
        const char* stanza;
        const char* tag;
        const char* value;  // none: not found
    };
    // Names must match in full and in case. Blanks after '=' are dropped but those at the end of a
    // value stay, and the first of two equal tags wins. A name starting with '#' is found with or
    // without its backslash, and also with leading blanks.
    const Case cases[] = {
        {"Speaker", "Rotated Vector Path", "/data/vec"},
        {"Speaker", "Empty", ""},
        {"Speaker", "Padded", "value   "},
        {"Speaker", "Spaced Tag", "x y"},
        {"Speaker", "Dup", "first"},
        {"Speaker", "Hidden", nullptr},
        {"Speaker", "Rotated Vector", nullptr},
        {"speaker", "Empty", nullptr},
        {"Speake", "Empty", nullptr},
        {"Two:Colons", "a", "1"},
        {"Two", "a", nullptr},
        {"#hash", "b", "2"},
        {"  #hash", "b", "2"},
        {"\\#hash", "b", "2"},
        {"Missing", "a", nullptr},
        {"", "a", nullptr},
        {"# Ghost", "value", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(s_.Get(c.stanza, c.tag)), Text(c.value)) << c.stanza << " / " << c.tag;
    // A lookup that finds nothing is not an error and leaves no log message.
    EXPECT_EQ(Logged(), "");
}

TEST_F(StanzaTest, CommentBlocksAndTrailingGroup) {
    ASSERT_EQ(s_.open(Write("sample.stz", kSample).c_str(), O_RDONLY), 0);
    // The trailing comments take an entry of their own in count(), but not in stanza_count():
    // three stanzas and one group make 4. Opened read-only, the table has no spare room, so
    // capacity() equals count().
    EXPECT_EQ(s_.count(), 4);
    EXPECT_EQ(s_.stanza_count(), 3);
    EXPECT_TRUE(s_.trailing_group());
    EXPECT_EQ(s_.capacity(), 4);
    // The block runs from the first comment line to the name line: the blank
    // line after the comment belongs to it, the one before does not.
    EXPECT_EQ(s_.entry(0)->comments(), "# about the speaker\n\n");
    // Comment lines inside a body count as tags too: six "tag = value" lines and the "# Hidden"
    // line make 7.
    EXPECT_EQ(s_.entry(0)->tag_count(), 7);
    EXPECT_EQ(s_.entry(0)->comment_count(), 1);
    EXPECT_EQ(s_.entry(1)->comments(), "");
    EXPECT_EQ(s_.entry(1)->name(), "Two:Colons");
    EXPECT_TRUE(s_.entry(3)->is_trailing_group());
    EXPECT_EQ(s_.entry(3)->comments(), "# comments after the last stanza\n# Ghost: value\n");

    // Without comments at the end there is no trailing group; comments inside
    // the last stanza stay in its body; an empty file has no table.
    ASSERT_EQ(s_.open(Write("b.stz", "A:\nx = 1\n# end\n").c_str(), O_RDONLY), 0);
    EXPECT_EQ(s_.count(), 1);
    EXPECT_FALSE(s_.trailing_group());
    EXPECT_EQ(s_.entry(0)->comment_count(), 1);
    ASSERT_EQ(s_.open(Write("c.stz", "").c_str(), O_RDONLY), 0);
    EXPECT_EQ(s_.count(), 0);
    EXPECT_EQ(s_.capacity(), 0);
    EXPECT_EQ(s_.Get("A", "x"), nullptr);
}

TEST_F(StanzaTest, PlainFilesReadAsText) {
    // CR LF reads as LF, and a last line without LF reads as if it had one.
    ASSERT_EQ(s_.open(Write("crlf.stz", "A:\r\nx = 1\r\nlast = end").c_str(), O_RDONLY), 0);
    EXPECT_FALSE(s_.scrambled());
    EXPECT_EQ(Text(s_.Get("A", "x")), "1");
    EXPECT_EQ(Text(s_.Get("A", "last")), "end");
    // Length after the conversion: "A:" with LF is 3, "x = 1" with LF is 6, and "last = end" with
    // the added LF is 11, which makes 20.
    EXPECT_EQ(s_.length(), 20u);
}

TEST_F(StanzaTest, FormatErrorsFailTheOpen) {
    struct Case {
        const char* content;
        int code;
        const char* message;
    };
    // The character number is a zero-based offset into the text. In the second case the lines
    // before take 3 + 4 + 1 characters and two blanks follow, so "Speaker" starts at 10. For a tag
    // line without '=' it is the end of the line: 7 + 9 = 16, with or without a final LF.
    const Case cases[] = {
        {":\n", -68, "ERROR: Stanza::buildmap failed, expecting stanza name around character 0"},
        {"A:\nx=1\n\n  Speaker\n", -68,
         "ERROR: Stanza::buildmap failed, expecting stanza name around character 10"},
        {"A:\n = 1\n", -69,
         "ERROR: Stanza::buildmap failed, expecting tag name around character 4"},
        {"A:\nx=1\nno equals\n", -69,
         "ERROR: Stanza::buildmap failed, expecting tag name around character 16"},
        {"A:\nx=1\nno equals", -69,
         "ERROR: Stanza::buildmap failed, expecting tag name around character 16"},
    };
    for (const Case& c : cases) {
        ClearLog();
        EXPECT_EQ(s_.open(Write("bad.stz", c.content).c_str(), O_RDONLY), c.code) << c.content;
        EXPECT_EQ(Logged(), Line(c.message));
        // A failed open leaves the object closed with an empty table, so the next case can use it
        // again and a lookup returns null.
        EXPECT_FALSE(s_.is_open());
        EXPECT_EQ(s_.count(), 0);
        EXPECT_EQ(s_.Get("A", "x"), nullptr);
    }
}

TEST_F(StanzaTest, OpenRefusals) {
    std::string plain = Write("plain.stz", "A:\nx = 1\n");
    std::string scrambled;
    ASSERT_TRUE(ScrambleStanzaImage("A:\nx = 1\n", scrambled));
    std::string secret = Write("secret.stz", scrambled);
    std::string missing = dir_.file("missing.stz");
    std::string in_missing_dir = dir_.file("nodir/x.stz");
    char open_failed[512];
    std::snprintf(
        open_failed, sizeof open_failed,
        "ERROR: Stanza::open called, but system open failed for %s, mode = %d, errno = %d",
        missing.c_str(), O_RDWR, ENOENT);

    struct Case {
        const char* path;
        int flags;
        int code;
        std::string message;  // empty: nothing logged
    };
    // A missing file gives -1 in both modes, but only the read-write open logs it; a read-only
    // open fails silently. The path pointers stay valid because the strings they point into live
    // until the end of the test.
    const Case cases[] = {
        {plain.c_str(), O_RDONLY | O_TRUNC, -12,
         "ERROR: Stanza::open called with O_TRUNC and O_RDONLY, but this is invalid"},
        {"", O_RDONLY, -3, "ERROR: DataFile::open called with no filename, but this is invalid"},
        {nullptr, O_RDONLY, -3,
         "ERROR: DataFile::open called with no filename, but this is invalid"},
        {plain.c_str(), O_RDWR | O_APPEND, -42,
         "ERROR: Stanza::open called for writeable and O_APPEND, but this is invalid"},
        {secret.c_str(), O_RDWR, -44,
         "ERROR: Encrypted stanza file can only be accessed read-only"},
        {in_missing_dir.c_str(), O_RDWR | O_CREAT, -3,
         "ERROR: Stanza::open with write mode, but cannot write file"},
        {missing.c_str(), O_RDONLY, -1, ""},
        {missing.c_str(), O_RDWR, -1, open_failed},
    };
    for (const Case& c : cases) {
        ClearLog();
        EXPECT_EQ(s_.open(c.path, c.flags), c.code) << (c.path ? c.path : "none");
        EXPECT_EQ(Logged(), c.message.empty() ? "" : Line(c.message));
        EXPECT_FALSE(s_.is_open());
    }
    // The refused O_TRUNC must not have emptied the file, and the failed opens must not have
    // created the missing one.
    EXPECT_EQ(ReadFileText(plain), "A:\nx = 1\n");
    EXPECT_FALSE(FileExists(missing));
}

// The image length is 32-bit: a larger file is refused, not cut.
TEST_F(StanzaTest, FileTooLargeForTheImageIsRefused) {
    std::string path = Write("huge.stz", "A:\nx = 1\n");
    std::error_code ec;
    // The size is 2^32 + 10, so a length cut to 32 bits would be 10 and look like a small valid
    // file. Extending the file normally takes no disk blocks; where the file system cannot do it,
    // the test is skipped.
    std::filesystem::resize_file(path, (uintmax_t{1} << 32) + 10, ec);
    if (ec) GTEST_SKIP() << "no sparse file: " << ec.message();
    EXPECT_EQ(s_.open(path.c_str(), O_RDONLY), -6);
    EXPECT_EQ(Logged(), Line("ERROR: Stanza::open called, but can't allocate file image"));
    EXPECT_FALSE(s_.is_open());
}

TEST_F(StanzaTest, SearchResumesAtLastHitAndGoesRound) {
    ASSERT_EQ(s_.open(Write("dup.stz", "A:\nx = 1\n\nB:\nx = b\n\nA:\nx = 2\n").c_str(), O_RDONLY),
              0);
    std::vector<std::string> seen;
    // The search starts at the entry found last. "A" first hits entry 0; after "B" at entry 1 it
    // goes on to the second "A" at entry 2, and asking again stays there. "B" then wraps round to
    // entry 1, from where "A" is again entry 2, so "1" does not come back.
    for (const char* name : {"A", "B", "A", "A", "B", "A"}) seen.push_back(Text(s_.Get(name, "x")));
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "b", "2", "2", "b", "2"}));
}

TEST_F(StanzaTest, WritableModes) {
    const std::string content = "A:\nx = 1\n\nB:\ny = 2\n";
    std::string path = Write("w.stz", content);

    // Read-write without truncation reads the file and leaves it as it was.
    ASSERT_EQ(s_.open(path.c_str(), O_RDWR), 0);
    EXPECT_EQ(Text(s_.Get("B", "y")), "2");
    // A writable open leaves room to add: 256 entries beyond those read, and 16 tags for a stanza
    // that holds one.
    EXPECT_EQ(s_.capacity(), 2 + 256);
    EXPECT_EQ(s_.entry(0)->tag_capacity(), 16);
    EXPECT_EQ(s_.close(), 0);
    EXPECT_EQ(ReadFileText(path), content);

    // A write-only file cannot be looked up.
    ASSERT_EQ(s_.open(path.c_str(), O_WRONLY), 0);
    EXPECT_EQ(s_.count(), 2);
    EXPECT_EQ(s_.Get("A", "x"), nullptr);
    EXPECT_EQ(Logged(), Line("ERROR: Stanza::Get trying to get a value from a writeonly file"));
    EXPECT_EQ(s_.close(), 0);
    EXPECT_EQ(ReadFileText(path), content);

    // Truncation empties the file at open; close writes the (empty) table back.
    ASSERT_EQ(s_.open(path.c_str(), O_RDWR | O_TRUNC), 0);
    EXPECT_EQ(s_.count(), 0);
    EXPECT_EQ(s_.capacity(), 256);
    // With the file removed while open, its presence after close() shows that close() itself
    // writes it, even with an empty table.
    std::filesystem::remove(path);
    EXPECT_EQ(s_.close(), 0);
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(ReadFileText(path), "");

    // A missing file opened with O_CREAT is created.
    std::string fresh = dir_.file("fresh.stz");
    ASSERT_EQ(s_.open(fresh.c_str(), O_RDWR | O_CREAT), 0);
    EXPECT_TRUE(FileExists(fresh));
    EXPECT_EQ(s_.close(), 0);
}

TEST_F(StanzaTest, FailedWriteBackKeepsTheFileOpen) {
    std::filesystem::create_directory(dir_.file("sub"));
    std::string path = Write("sub/w.stz", "A:\nx = 1\n");
    // Opened for writing, so close() has to write back. With the directory gone it cannot create
    // the file, and it must keep the object open so that the caller can mend the cause and close
    // again.
    ASSERT_EQ(s_.open(path.c_str(), O_RDWR | O_TRUNC), 0);
    std::filesystem::remove_all(dir_.file("sub"));
    ClearLog();
    EXPECT_EQ(s_.close(), -1);
    EXPECT_EQ(Logged(), Line("ERROR: Stanza::open called, but system open failed for " + path +
                             ", errno = " + std::to_string(ENOENT)));
    EXPECT_TRUE(s_.is_open());
    std::filesystem::create_directory(dir_.file("sub"));
    EXPECT_EQ(s_.close(), 0);
    EXPECT_FALSE(s_.is_open());
    EXPECT_TRUE(FileExists(path));
}

// Write-back normalizes only the blank lines around entries: those at the start go, and several
// between two entries become one. Lines within an entry, with their blanks, and the blank line
// after a leading comment are kept. The file may be open read-only, since write() uses the
// caller's descriptor, which the caller closes.
TEST_F(StanzaTest, WriteBackFormat) {
    ASSERT_EQ(
        s_.open(Write("in.stz", "\n\n# c1\n\nA:\nx = 1\n# body\n\n\n\nB:\n  y=2  \n\n\n# tail\n")
                    .c_str(),
                O_RDONLY),
        0);
    int fd = ::open(dir_.file("out.stz").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(s_.write(fd), 0);
    ::close(fd);
    EXPECT_EQ(ReadFileText(dir_.file("out.stz")),
              "# c1\n\nA:\nx = 1\n# body\n\nB:\n  y=2  \n\n# tail\n");
}

// Writes to /dev/full fail for lack of space, so the first part written decides the code. A stanza
// without leading comments has no header to write and fails at its name instead.
TEST_F(StanzaTest, WriteFailuresNameTheFirstPartThatFails) {
    if (!FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    struct Case {
        const char* content;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"# c\nA:\nx = 1\n", -1, "ERROR: Unable to write header"},
        {"A:\nx = 1\n", -2, "ERROR: Unable to write stanza name"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(s_.open(Write("in.stz", c.content).c_str(), O_RDONLY), 0);
        ClearLog();
        int fd = ::open("/dev/full", O_WRONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(s_.write(fd), c.code);
        ::close(fd);
        EXPECT_EQ(Logged(), Line(c.message));
    }
}

// StanzaData::readdata checks its own input; Stanza::open calls it only on
// lines its first pass has accepted.
TEST_F(StanzaTest, ReaddataRefusesMalformedStanzas) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"A:", "ERROR: Premature EOF on stanza file"},
        {"  \n", "ERROR: Couldn't find stanza name in StanzaData::readdata"},
        {"Speaker\n", "ERROR: Couldn't find ending ':' on stanza line"},
        {"A:\n =1\n", "ERROR: couldn't read a tag line"},
        {"A:\nab\n", "ERROR: Couldn't find end of tag name in StanzaData::readdata"},
        {"A:\nx=1", "ERROR: Premature EOF on stanza file"},
    };
    for (const Case& c : cases) {
        ClearLog();
        // A copy in a std::string, because readdata gets a pointer to writable characters, which a
        // literal does not offer.
        std::string text = c.text;
        StanzaData data;
        EXPECT_EQ(data.readdata(nullptr, text.data(), text.data() + text.size(), false, log_),
                  nullptr)
            << c.text;
        EXPECT_EQ(Logged(), Line(c.message));
    }
}

}  // namespace
