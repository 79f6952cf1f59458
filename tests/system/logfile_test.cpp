/*
 * Checks the text Logfile writes and the states it passes through, by reading back files made in a
 * temporary working directory with their dates masked. The log goes under logfiles in the SPCH_RUN
 * directory, or in the current one when that is unset. Sections and lines reach it only while it
 * is open, but severe entries are appended to error.log even when it is closed or could not be
 * opened.
 */
#include "system/logfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "log_text.h"
#include "tempdir.h"

namespace {

class LogfileTest : public ::testing::Test {
  protected:
    // setenv changes the whole process, so a value left by one test would move the logs of later
    // ones away from the current directory.
    void SetUp() override { unsetenv("SPCH_RUN"); }
    void TearDown() override { unsetenv("SPCH_RUN"); }
    TempDir dir_{true};
};

// The dashes fill what the title leaves: the date part takes 23 columns and the space after the
// title 1, so a title of 16 characters gets 80 - 23 - 1 - 16 = 40 dashes and one of 56 gets none.
TEST(LogfileSection, TitleWidthsGiveEightyColumns) {
    const char* date = "Dec  1 08:48:26 2026";
    struct Case {
        std::string title;
        size_t dashes;
    } cases[] = {{"Input Parameters", 40}, {std::string(56, 'T'), 0}, {"A", 55}};
    for (const Case& c : cases) {
        char line[256];
        Logfile::FormatSection(line, sizeof line, c.title.c_str(), date);
        std::string expected =
            c.title + " " + std::string(c.dashes, '-') + " [Dec  1 08:48:26 2026]";
        EXPECT_EQ(line, expected);
        EXPECT_EQ(std::string(line).size(), 80u) << c.title;
    }
}

TEST_F(LogfileTest, CreateUsesCurrentDirectoryAndEmptyStem) {
    std::filesystem::create_directory("logfiles");
    Logfile log;
    ASSERT_EQ(log.create("v1", "Prune"), 0);
    EXPECT_TRUE(log.is_open());
    // The path is .//logfiles/v1.log and a stem ends at the first dot, here the very first
    // character.
    EXPECT_STREQ(log.stem(), "");
    log.section("Input Parameters");
    // The precision 24 cuts the line end off the date text. The format's own line end, the one
    // print adds and the two of skip(2) make the four that end the file.
    log.print("%-24s %.24s\n", "Finished", "Mon Dec 21 08:48:26 2026\n");
    log.skip(2);
    log.skip(0);
    log.close();
    EXPECT_EQ(MaskDates(ReadFileText("logfiles/v1.log")),
              "Prune\n" + MaskedSection("Input Parameters") +
                  "\n    Finished                 TIME\n\n\n\n");
}

TEST_F(LogfileTest, RunDirectoryGivesStemAndSevereHeader) {
    std::filesystem::create_directories("run/logfiles");
    std::string run = dir_.path() + "/run";
    setenv("SPCH_RUN", run.c_str(), 1);
    Logfile log;
    ASSERT_EQ(log.create("v1", "Prune"), 0);
    // The stem ends at the first "." of the path.
    std::string expected_stem = (run + "/logfiles/v1");
    // The temporary directory's path may itself hold a dot, which cuts the stem there:
    // /tmp/a.b/run/logfiles/v1 gives /tmp/a.
    if (expected_stem.find('.') != std::string::npos)
        expected_stem = expected_stem.substr(0, expected_stem.find('.'));
    EXPECT_EQ(log.stem(), expected_stem);
    log.severe("%-24s %d", "Return Code", 7);
    log.close();
    EXPECT_EQ(MaskDates(ReadFileText("run/logfiles/v1.log")),
              "Prune\n\n" + MaskedSection("SEVERE ERROR") + "\n    Return Code              7\n");
    EXPECT_EQ(
        MaskDates(ReadFileText("error.log")),
        "\n" + expected_stem +
            "  ===================================  [DATE]\n    Return Code              7\n");
}

TEST_F(LogfileTest, ClosedLoggerWritesOnlySevereToErrorLog) {
    Logfile log;
    EXPECT_EQ(log.state(), Logfile::kClosed);
    EXPECT_EQ(log.section("Anything"), 0);
    EXPECT_EQ(log.print("%s", "dropped"), 0);
    log.severe("%s", "first");
    log.severe("%s", "second");
    EXPECT_EQ(MaskDates(ReadFileText("error.log")),
              "\n  ===================================  [DATE]\n    first\n"
              "\n  ===================================  [DATE]\n    second\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(LogfileTest, MissingLogDirectoryFailsAndRunGoesOn) {
    Logfile log;
    testing::internal::CaptureStderr();
    // create does not make the logfiles directory; it reports the failed open on standard error
    // and returns -1.
    EXPECT_EQ(log.create("v1", "Prune"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Logfile: Unable to open logging file [.//logfiles/v1.log]\n");
    EXPECT_EQ(log.state(), Logfile::kFailed);
    EXPECT_EQ(log.print("%s", "dropped"), 0);
    EXPECT_EQ(log.section("Dropped"), 0);
    log.severe("%s", "kept");
    EXPECT_NE(ReadFileText("error.log").find("    kept\n"), std::string::npos);
}

TEST_F(LogfileTest, TwoRunsAppendToOneLog) {
    std::filesystem::create_directory("logfiles");
    for (const char* line : {"first run", "second run"}) {
        // No close is called, so the destructor at the end of each pass has to bring the text to
        // the file.
        Logfile log;
        ASSERT_EQ(log.create("same", "Prune"), 0);
        log.print("%s", line);
    }
    EXPECT_EQ(ReadFileText("logfiles/same.log"), "Prune\n    first run\nPrune\n    second run\n");
}

TEST_F(LogfileTest, FailedWriteClosesTheLog) {
    Logfile log;
    // /dev/full opens normally but refuses writes as a full device does. The result of the first
    // print is not checked, as buffered text may fail only at the flush.
    ASSERT_EQ(log.open("/dev/full", "a"), 0);
    log.print("%s", "lost");
    log.flush();
    EXPECT_EQ(log.state(), Logfile::kFailed);
    EXPECT_EQ(log.print("%s", "dropped"), 0);
}

}  // namespace
