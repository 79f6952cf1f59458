/*
 * Drives a SysMgr that shares a Logfile, a DspMgr and a BitMgr with the test, and compares the
 * console text, the version's log and error.log with what is expected. Identify names the version
 * and StartTrace then opens its log; a run ends through Finish with a completion section or
 * through Quit with an error report. CatchQuit lets a test go on after a quit, while the death
 * tests let the program-wide SysMgr end a child process.
 */
#include "system/sysmgr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "log_text.h"
#include "quit_trap.h"
#include "system/bitmgr.h"
#include "system/dspmgr.h"
#include "system/logfile.h"
#include "system/trace.h"
#include "tempdir.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

const std::string kRule(72, '*');

// A local set of system services writing into a fresh working directory.
class SysMgrTest : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("SPCH_RUN");
        // The trace records are global, so they are copied before Start can touch them. TearDown
        // restores them by position, so both lists must keep the same order.
        saved_ = {SysMgrTrace, PruneTrace, SetMgrTrace, FioMgrTrace, BitMgrTrace};
        sys_.Start();
    }
    void TearDown() override {
        SysMgrTrace = saved_[0];
        PruneTrace = saved_[1];
        SetMgrTrace = saved_[2];
        FioMgrTrace = saved_[3];
        BitMgrTrace = saved_[4];
    }
    // Identify must come first, because StartTrace names the log after the version. A failed
    // assertion here leaves only this function, and the calling test goes on.
    void OpenLog(const char* version = "v1") {
        std::filesystem::create_directory("logfiles");
        sys_.Identify(version, "corp", "Prune", "Pruning Trees");
        sys_.StartTrace();
        ASSERT_TRUE(log_.is_open());
    }
    QuitCalled Quit(int16_t rc, const char* message) {
        auto quit = CatchQuit([&] { sys_.Quit(rc, message); }, sys_);
        EXPECT_TRUE(quit.has_value());
        // Without a quit the optional is empty; code -1 then takes its place, so the caller's
        // comparisons fail instead of an exception being thrown.
        return quit.value_or(QuitCalled{-1, ""});
    }

    TempDir dir_{true};
    Logfile log_;
    DspMgr dsp_;
    BitMgr bits_{log_};
    SysMgr sys_{log_, dsp_, bits_};
    std::vector<TraceRecord> saved_;
};

TEST(DspMgrTest, KindsAndFlush) {
    DspMgr dsp;
    CaptureStdout();
    // Kinds 0 to 5 print one line each: 0 to 4 with a label right-aligned to a common width, 5
    // with the bare text. The kinds on either side, -1 and 6, print nothing.
    for (int kind = -1; kind <= 6; ++kind) dsp.Show(kind, "x");
    EXPECT_EQ(GetCapturedStdout(),
              " Version: x\n    Step: x\nSequence: x\n Process: x\n  Status: x\nx\n");
}

TEST_F(SysMgrTest, TraceShowsOnlyAboveThreshold) {
    CaptureStdout();
    sys_.Trace(0, 1, "FioMgr -> Fio_Open", "Opening file");
    // A level equal to the threshold stays silent; 2 against 1 is shown.
    sys_.Trace(1, 1, "FioMgr -> Fio_Open", "Opening file");
    EXPECT_EQ(GetCapturedStdout(), "");
    CaptureStdout();
    sys_.Trace(2, 1, "FioMgr -> Fio_Open", "Opening file");
    EXPECT_EQ(GetCapturedStdout(), "Sequence: FioMgr -> Fio_Open\n Process: Opening file\n");
}

TEST_F(SysMgrTest, StartTraceOpensLogAndZeroesLevels) {
    sys_.Register(&PruneTrace);
    sys_.Register(&SetMgrTrace);
    FioMgrTrace.Debug = 3;
    OpenLog();
    for (const TraceRecord* r :
         {&SysMgrTrace, &PruneTrace, &SetMgrTrace, &FioMgrTrace, &BitMgrTrace})
        EXPECT_EQ(r->Display + r->Log + r->Debug, 0) << r->name;
    log_.close();
    EXPECT_EQ(ReadFileText("logfiles/v1.log"), "Prune\n");
}

TEST_F(SysMgrTest, WarningShowsStatusAndLogsBlock) {
    CaptureStdout();
    // With no log open the warning reaches the console only, so the file below holds just the
    // second one.
    sys_.Warning("before the log");
    OpenLog();
    sys_.Warning("Missing data");
    EXPECT_EQ(GetCapturedStdout(), "  Status: *** before the log\n  Status: *** Missing data\n");
    log_.close();
    EXPECT_EQ(ReadFileText("logfiles/v1.log"),
              "Prune\n" + kRule + "\n    Warning                  Missing data\n" + kRule + "\n\n");
}

TEST_F(SysMgrTest, QuitBeforeLogOpenReachesConsoleAndErrorLogOnly) {
    CaptureStdout();
    QuitCalled quit = Quit(2, "ERROR: Must specify metric");
    EXPECT_EQ(GetCapturedStdout(),
              "Sequence: SysMgr_Quit\n  Status: ERROR: Must specify metric -- RC = 2\n");
    EXPECT_EQ(quit.code, 2);
    EXPECT_TRUE(sys_.quitted());
    // A quit makes two severe entries, first the message and then the code. Their headers begin
    // with two spaces because the stem of a log that was not opened is empty.
    EXPECT_EQ(MaskDates(ReadFileText("error.log")),
              "\n  ===================================  [DATE]\n"
              "    Error Condition          ERROR: Must specify metric\n"
              "\n  ===================================  [DATE]\n"
              "    Return Code              2\n");
    EXPECT_FALSE(FileExists("logfiles"));
}

TEST_F(SysMgrTest, QuitAfterLogOpenWritesQuitReport) {
    OpenLog();
    CaptureStdout();
    QuitCalled quit = Quit(12, "Write failed for out.dat - no space left on device");
    EXPECT_EQ(GetCapturedStdout(),
              "Sequence: SysMgr_Quit\n"
              "  Status: Write failed for out.dat - no space left on device -- RC = 12\n");
    EXPECT_EQ(quit.code, 12);
    // Finish after a quit must add no completion section; the file still ends with the quit
    // report.
    sys_.Finish();
    EXPECT_FALSE(log_.is_open());
    std::string log = MaskDates(ReadFileText("logfiles/v1.log"));
    EXPECT_EQ(log, "Prune\n" + MaskedSection("Quitting - Error Detected") +
                       "\n"
                       "    Started                  TIME\n"
                       "    Finished                 TIME\n"
                       "\n" +
                       kRule + "\n\n" + MaskedSection("SEVERE ERROR") +
                       "\n    Error Condition          Write failed for out.dat - no space left "
                       "on device\n\n" +
                       MaskedSection("SEVERE ERROR") + "\n    Return Code              12\n" +
                       kRule + "\n");
    EXPECT_EQ(log.find("Normal Completion"), std::string::npos);
}

TEST_F(SysMgrTest, NormalFinishWritesCompletion) {
    OpenLog();
    sys_.Finish();
    EXPECT_EQ(log_.state(), Logfile::kClosed);
    EXPECT_EQ(MaskDates(ReadFileText("logfiles/v1.log")),
              "Prune\n" + MaskedSection("Normal Completion") +
                  "\n    Started                  TIME\n    Finished                 TIME\n\n");
}

TEST_F(SysMgrTest, MemoryReportJoinsQuitAndCompletion) {
    const std::string report =
        "    Bytes                    Current: 16 / Peak: 16 / Total: 16\n\n";
    OpenLog();
    // This has to follow OpenLog, because StartTrace zeroes the levels. At level 0 the memory
    // section is left out, as NormalFinishWritesCompletion shows.
    BitMgrTrace.Log = 2;
    sys_.Finish();
    std::string finished = MaskDates(ReadFileText("logfiles/v1.log"));
    EXPECT_EQ(finished.find("Prune\n" + MaskedSection("Dynamic Memory Usage") + "\n" + report +
                            MaskedSection("Normal Completion")),
              0u);

    // sys_ has already finished, so a second manager makes the quit. It shares log_, which OpenLog
    // opens again through sys_, now as v2.log.
    SysMgr quitting{log_, dsp_, bits_};
    OpenLog("v2");
    BitMgrTrace.Log = 2;
    CaptureStdout();
    CatchQuit([&] { quitting.Quit(1, "stop"); }, quitting);
    GetCapturedStdout();
    std::string quit = MaskDates(ReadFileText("logfiles/v2.log"));
    EXPECT_EQ(quit.find("Prune\n" + MaskedSection("Dynamic Memory Usage") + "\n" + report +
                        MaskedSection("Quitting - Error Detected")),
              0u);
}

// The program-wide SysMgr ends the process with the absolute return code.
TEST(SysMgrDeathTest, QuitEndsProcessWithCode) {
    EXPECT_EXIT(SysMgr_Quit(12, "Write failed for x - no space left on device"),
                testing::ExitedWithCode(12), "");
    // An exit status keeps only the low 8 bits, so -7 passed on with its sign would arrive as 249.
    EXPECT_EXIT(SysMgr_Quit(-7, "negative"), testing::ExitedWithCode(7), "");
}

// The completion report runs at exit before objects constructed ahead of the
// services are destroyed.
struct ReportsLogStateOnDestruction {
    ~ReportsLogStateOnDestruction() {
        std::fprintf(stderr, "log state at destruction %d\n", TrainingLogger().state());
    }
};

TEST(SysMgrDeathTest, FinishRunsBeforeEarlierObjectsAreDestroyed) {
    TempDir dir(true);
    std::filesystem::create_directory("logfiles");
    // The static object is built before SysMgr_Begin, and exit runs destructors and exit handlers
    // in reverse order of registration, so the completion report comes first. The log is open
    // (state 0) before the exit and closed (state 2) when the object is destroyed.
    EXPECT_EXIT(
        {
            static ReportsLogStateOnDestruction object;
            SysMgr_Begin();
            SysMgr_Identify("order", "c", "Prune", "Pruning Trees");
            SysMgr_StartTrace();
            std::fprintf(stderr, "log state before exit %d\n", TrainingLogger().state());
            std::exit(0);
        },
        testing::ExitedWithCode(0), "log state before exit 0\nlog state at destruction 2\n");
    EXPECT_NE(ReadFileText("logfiles/order.log").find("Normal Completion"), std::string::npos);
}

}  // namespace
