// Held output: captured console lines, error-stream texts, log entries and
// warnings reach nothing until they are replayed, and then the same bytes
// as when they are done at once; a capture holds only its own thread's
// output. A deferred quit reports nothing; a quit that goes on reports for
// real, even from captured work.
#include "system/output_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "log_text.h"
#include "quit_trap.h"
#include "system/bitmgr.h"
#include "system/dspmgr.h"
#include "system/logfile.h"
#include "system/quit_interception.h"
#include "system/sysmgr.h"
#include "tempdir.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Everything a phone's work may show, log or warn, through a local set of
// services.
struct Services {
    Services() {
        std::filesystem::create_directory("logfiles");
        EXPECT_EQ(log.open("logfiles/run.log", "a"), 0);
    }
    void Report() {
        dsp.Show(5, "    tiny   1........    80 vectors");
        dsp.Show(2, "FioMgr -> Fio_Open");
        dsp.Show(9, "never shown");
        dsp.ShowError("ERROR: Distid 8 appears more than once in tree file");
        log.section("Moves / Iteration");
        log.print("   Iteration %2d...  %5ld / %6.2f%%", 1, 90L, 100.0);
        log.flush();
        sys.Warning("BitMgr: Freeing null pointer ?");
        log.skip(2);
        log.write("raw text\n");
        log.severe("%-24s %s", "Error Condition", "severe entry");
    }

    Logfile log;
    DspMgr dsp;
    BitMgr bits{log};
    SysMgr sys{log, dsp, bits};
};

struct Seen {
    std::string out, err, log, errors;
};

Seen SeeWhat(Services& s) {
    Seen seen;
    seen.out = GetCapturedStdout();
    seen.err = GetCapturedStderr();
    s.log.flush();
    seen.log = MaskDates(ReadFileText("logfiles/run.log"));
    if (FileExists("error.log")) seen.errors = MaskDates(ReadFileText("error.log"));
    return seen;
}

TEST(OutputCapture, ReplayGivesTheBytesOfTheReportsDoneAtOnce) {
    Seen direct;
    {
        TempDir dir(true);
        Services s;
        CaptureStdout();
        CaptureStderr();
        s.Report();
        direct = SeeWhat(s);
    }
    EXPECT_NE(direct.out.find("80 vectors"), std::string::npos);
    EXPECT_NE(direct.log.find("Freeing null pointer"), std::string::npos);
    EXPECT_NE(direct.errors.find("severe entry"), std::string::npos);

    TempDir dir(true);
    Services s;
    OutputCapture capture;
    CaptureStdout();
    CaptureStderr();
    {
        CaptureScope scope(capture);
        s.Report();
    }
    const Seen held = SeeWhat(s);
    EXPECT_EQ(held.out, "");
    EXPECT_EQ(held.err, "");
    EXPECT_EQ(held.log, "");
    EXPECT_EQ(held.errors, "");
    EXPECT_FALSE(capture.empty());

    CaptureStdout();
    CaptureStderr();
    capture.Replay();
    const Seen replayed = SeeWhat(s);
    EXPECT_EQ(replayed.out, direct.out);
    EXPECT_EQ(replayed.err, direct.err);
    EXPECT_EQ(replayed.log, direct.log);
    EXPECT_EQ(replayed.errors, direct.errors);
}

TEST(OutputCapture, HoldsOnlyItsOwnThreadsOutput) {
    OutputCapture capture;
    CaptureStdout();
    {
        CaptureScope scope(capture);
        std::thread other([] { DspMgr_Show(5, "from another thread"); });
        other.join();
        DspMgr_Show(5, "held");
    }
    EXPECT_EQ(GetCapturedStdout(), "from another thread\n");
    CaptureStdout();
    capture.Replay();
    EXPECT_EQ(GetCapturedStdout(), "held\n");
}

TEST(QuitInterception, DeferredQuitReportsNothing) {
    TempDir dir(true);
    Services s;
    DeferQuits defer;
    QuitInterceptionScope scope(defer);
    CaptureStdout();
    CaptureStderr();
    try {
        s.sys.Quit(11, "ERROR: Unable to read forest");
        ADD_FAILURE() << "the quit returned";
    } catch (const DeferredQuit& quit) {
        EXPECT_EQ(quit.rc, 11);
        EXPECT_STREQ(quit.message, "ERROR: Unable to read forest");
    }
    const Seen seen = SeeWhat(s);
    EXPECT_EQ(seen.out + seen.log + seen.errors, "");
    EXPECT_FALSE(s.sys.quitted());
}

TEST(QuitInterception, QuitFromCapturedWorkReportsForReal) {
    TempDir dir(true);
    Services s;
    OutputCapture capture;
    CaptureStdout();
    std::optional<QuitCalled> quit;
    {
        CaptureScope scope(capture);
        DspMgr_Show(5, "held line");
        quit = CatchQuit([&] { s.sys.Quit(7, "ERROR: Tree 3 is empty"); }, s.sys);
    }
    ASSERT_TRUE(quit.has_value());
    EXPECT_EQ(GetCapturedStdout(),
              "Sequence: SysMgr_Quit\n  Status: ERROR: Tree 3 is empty -- RC = 7\n");
    EXPECT_NE(MaskDates(ReadFileText("error.log")).find("ERROR: Tree 3 is empty"),
              std::string::npos);
    // The quit's lines went past the capture, which held only the line before it.
    CaptureStdout();
    capture.Replay();
    EXPECT_EQ(GetCapturedStdout(), "held line\n");
}

// A quit from a destructor while the thread unwinds the quit it threw cannot
// be thrown. With an interception for that case, the first quit goes there
// (here it ends the process with it); without one, the later quit goes on
// and ends the process as usual.
struct EndsWithTheQuit final : QuitInterception {
    [[noreturn]] void Intercept(int16_t rc, const char* message) override {
        QuitToStderr(rc, message);
    }
};

struct ClosesBadlyOnTheWayOut {
    ~ClosesBadlyOnTheWayOut() { sys.Quit(4, "Close failed for vec/tiny.001 - errno=5"); }
    SysMgr& sys;
};

void QuitWhileUnwinding(QuitInterception* unwinding) {
    TempDir dir(true);
    Services s;
    s.sys.SetQuitAction(QuitToStderr);
    DeferQuits defer(unwinding);
    QuitInterceptionScope scope(defer);
    try {
        ClosesBadlyOnTheWayOut file{s.sys};
        s.sys.Quit(7, "ERROR: Tree 3 is empty");
    } catch (const DeferredQuit&) {
    }
}

TEST(QuitInterceptionDeathTest, AQuitWhileAnotherUnwinds) {
    EndsWithTheQuit ends;
    EXPECT_EXIT(QuitWhileUnwinding(&ends), testing::ExitedWithCode(7),
                "^ERROR: Tree 3 is empty\n$");
    EXPECT_EXIT(QuitWhileUnwinding(nullptr), testing::ExitedWithCode(4),
                "Close failed for vec/tiny.001 - errno=5\n$");
}

}  // namespace
