/*
 * Checks how a SetMgr turns a path, a corpus name and a sentence range into member names, and how
 * it measures the files behind them. BuildName works from the values given to CreateSet alone,
 * while frame counts and missing members depend on an earlier QuerySet. The query tests write
 * files of chosen lengths, so each expected count is the file size divided by the record length,
 * rounded down. Trace levels and the training logger outlive a single test, so the fixture resets
 * them.
 */
#include "filesets/setmgr.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "quit_trap.h"
#include "system/logfile.h"
#include "system/trace.h"
#include "tempdir.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The member number is the first sentence plus k, padded to at least three digits: 998 + 3 gives
// 1001, which keeps its four digits. The corpus name is cut to eight characters, and a slash is
// added only where the path does not end in one, so an empty path gives "/C.001". A reversed range
// counts 0 members but can still build a name from its first number.
TEST(SetMgrNames, RangeAndMemberNames) {
    struct Case {
        const char* path;
        const char* corpus;
        const char* range;
        int16_t count;
        int32_t k;
        const char* name;
    } cases[] = {
        {"vec", "CORPUS", "1-25", 25, 0, "vec/CORPUS.001"},
        {"vec", "CORPUS", "1-25", 25, 24, "vec/CORPUS.025"},
        {"vec/", "CORPUS", "1 - 3", 3, 1, "vec/CORPUS.002"},
        {"d", "ABCDEFGHI", "7-7", 1, 0, "d/ABCDEFGH.007"},
        {"d", "C", "998 - 1001", 4, 3, "d/C.1001"},
        {"", "C", "1-2", 2, 0, "/C.001"},
        {"d", "C", "5 - 3", 0, 0, "d/C.005"},
    };
    for (const Case& c : cases) {
        SetMgr set;
        set.CreateSet("Vectors", c.path, c.corpus, c.range);
        EXPECT_EQ(set.count(), c.count) << c.range;
        set.BuildName(c.k);
        EXPECT_STREQ(set.file_name(), c.name);
    }
}

TEST(SetMgrNames, NameThatDoesNotFitEndsTheRun) {
    // 63 + 1 + 8 + 1 characters before the number: 6 digits fit the 79 of
    // the field, 7 do not.
    const std::string path(63, 'p');
    SetMgr set;
    set.CreateSet("Vectors", path.c_str(), "ABCDEFGH", "1-2");
    // The range holds two sentences, yet k is not held to that count: 1 + 999998 gives the
    // six-digit number 999999, for a name of exactly 79 characters.
    set.BuildName(999998);
    EXPECT_EQ(std::string(set.file_name()), path + "/ABCDEFGH.999999");
    auto quit = CatchQuit([&] { set.BuildName(999999); });
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->code, 5);
    EXPECT_EQ(quit->message, "ERROR: File set Vectors: member name " + path +
                                 "/ABCDEFGH.1000000 is 80 characters long, at most 79 are "
                                 "allowed");
}

class SetMgrQuery : public ::testing::Test {
  protected:
    void TearDown() override {
        SetMgrTrace.Display = 1;
        SetMgrTrace.Log = 0;
        SetMgrTrace.Debug = 1;
        TrainingLogger().close();
    }
    TempDir dir_{true};
};

TEST_F(SetMgrQuery, FrameCountsAndMissingMembers) {
    std::filesystem::create_directories("v/logfiles");
    WriteFileText("v/CORP.001", std::string(10, 'x'));  // 2 whole records of 4
    WriteFileText("v/CORP.002", std::string(3, 'x'));   // shorter than one record
    WriteFileText("v/CORP.004", std::string(40, 'x'));  // 10 records; 003 absent
    ASSERT_EQ(TrainingLogger().open("v/logfiles/q.log", "a"), 0);
    SetMgr set;
    set.CreateSet("Vectors", "v", "CORP", "1 - 4");
    // With records of 4 bytes the four members give 2, 0, 0 and 10 frames, 12 in total. Member 002
    // exists but holds no whole record, so it is reported as missing just like the absent 003.
    set.QuerySet(4, 0);
    EXPECT_EQ(set.frames(0), 2);
    EXPECT_EQ(set.frames(1), 0);
    EXPECT_EQ(set.frames(2), 0);
    EXPECT_EQ(set.frames(3), 10);
    EXPECT_EQ(set.total_frames(), 12);
    EXPECT_EQ(set.max_frames(), 10);
    CaptureStdout();
    set.LogMissing();
    EXPECT_EQ(GetCapturedStdout(), "  Status: Warning: 2 Vectors sentences are missing\n");
    EXPECT_EQ(set.missing(), 2);
    TrainingLogger().close();
    std::string log = ReadFileText("v/logfiles/q.log");
    EXPECT_EQ(log.substr(0, 21), "Log Missing Set Files");
    // Characters 21 to 80 of the header are left unchecked; the list of missing sentences starts
    // at 81 and gives sentence numbers, not indices.
    EXPECT_EQ(log.substr(81),
              "    Vectors                  2 missing sentences\n"
              "    CORP                     2\n"
              "    CORP                     3\n\n");
}

// A copy names members and answers frames as the set does, on its own.
TEST_F(SetMgrQuery, CopyKeepsTheMeasuresOfItsOwn) {
    std::filesystem::create_directories("v");
    WriteFileText("v/CORP.007", std::string(12, 'x'));
    SetMgr copy;
    {
        SetMgr set;
        set.CreateSet("CleanSnts", "v", "CORP", "6 - 8");
        set.QuerySet(2, 0);
        copy.CopySet(set);
        // Building a name in the source after the copy was made, and then destroying the source,
        // shows that the copy depends on neither. Its one file has 12 bytes, or 6 records of 2, at
        // index 1 because the range starts at 6.
        set.BuildName(2);
    }
    EXPECT_STREQ(copy.set_name(), "CleanSnts");
    EXPECT_EQ(copy.first(), 6);
    EXPECT_EQ(copy.count(), 3);
    EXPECT_EQ(copy.max_frames(), 6);
    for (int32_t k : {0, 1, 2}) EXPECT_EQ(copy.frames(k), k == 1 ? 6 : 0) << k;
    copy.BuildName(1);
    EXPECT_STREQ(copy.file_name(), "v/CORP.007");
}

TEST_F(SetMgrQuery, ReversedRangeMeasuresNothing) {
    SetMgr set;
    set.CreateSet("Means", "v", "CORP", "5 - 3");
    set.QuerySet(2, 0);
    set.LogMissing();
    EXPECT_EQ(set.total_frames(), 0);
    EXPECT_EQ(set.max_frames(), 0);
    EXPECT_EQ(set.missing(), 0);
}

TEST_F(SetMgrQuery, GatedReports) {
    ASSERT_EQ(TrainingLogger().open("r.log", "a"), 0);
    SetMgrTrace.Display = 2;
    SetMgrTrace.Log = 2;
    SetMgrTrace.Debug = 3;
    WriteFileText("CORP.001", std::string(8, 'x'));
    // The capture starts before the set is made, so it takes in the console output of both
    // CreateSet and QuerySet at the raised levels.
    CaptureStdout();
    SetMgr set;
    set.CreateSet("Vectors", ".", "CORP", "1-2");
    set.QuerySet(4, 0);
    std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("Vectors.............     CORP, path ., sentences 1 to 2\n"),
              std::string::npos);
    EXPECT_NE(out.find("Sequence: SetMgr -> QuerySet\n Process: Querying set of files\n"),
              std::string::npos);
    TrainingLogger().close();
    std::string log = ReadFileText("r.log");
    EXPECT_NE(log.find("    Set Name                 Vectors\n"
                       "    Corpus                   CORP, path .\n"
                       "    Sentences                1 - 2\n\n"),
              std::string::npos);
    EXPECT_NE(log.find("    Vectors                  2 sentences\n"
                       "    1                        2\n"
                       "    2                        0\n\n"),
              std::string::npos);
}

}  // namespace
