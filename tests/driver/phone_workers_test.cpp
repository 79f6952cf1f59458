// The phones of a rig's corpus on several threads against one after another,
// with the report levels raised (a run sets them to 0): the console lines of
// the pass and of the managers' traces, the training log, "error.log", the
// output files and the quit all come out the same and in phone order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "driver/phone_workers.h"
#include "log_text.h"
#include "phase_rig.h"
#include "quit_trap.h"
#include "system/alloc_faults.h"
#include "system/close_faults.h"
#include "system/thread_faults.h"

namespace {

using N = NodeRecord;

// Phone 1 and 4: two clusters with unclean frames between them; phone 2 has
// no frame (skipped); phone 3 is singular; phone 5: fault plants a distid 0
// in its frames, when asked.
void FivePhones(TinyCorpus& c, bool fault) {
    for (int p = 1; p <= 5; ++p) c.AddPhone(N::Internal(N::Leaf(2 * p - 1), N::Leaf(2 * p)));
    for (int p : {1, 4, 5}) {
        c.CleanAround(p, static_cast<uint16_t>(2 * p - 1), 40, static_cast<int16_t>(100 * p));
        c.CleanAround(p, static_cast<uint16_t>(2 * p), 40, static_cast<int16_t>(-300 * p), 40);
        for (int i = 0; i < 10; ++i) c.Unclean(p, TinyCorpus::Around(0, i, 30));
    }
    c.CleanAround(3, 5, 20, 700, 0);
    c.CleanAround(3, 6, 20, 700, 0);
    if (fault) c.Clean(5, 0, TinyCorpus::Around(0, 0, 1));
}

struct Outcome {
    std::optional<QuitCalled> quit;
    std::string out, log, errors, means;
};

// A failure injected into a run: the allocation or the thread start after
// `after` of them fails.
struct Injected {
    enum class Kind { kNone, kAllocation, kThreadStart } kind = Kind::kNone;
    int after = 0;
};

// The rig's phones, on threads (1: the loop of Prune_Trees, which also runs
// them when the threads cannot be had), with the injected failure; met tells
// whether the run made it.
Outcome RunPhones(int threads, bool fault, Injected injected = {}, bool* met = nullptr) {
    PhaseRig rig;
    FivePhones(rig.corpus, fault);
    rig.Prepare();
    PruneTrace.Display = 3;
    PruneTrace.Log = 3;
    FioMgrTrace.Display = 2;  // a trace line for every file operation of every phone
    Outcome o;
    testing::internal::CaptureStdout();
    if (injected.kind == Injected::Kind::kAllocation) BitMgr_FailAllocations(injected.after, 1);
    if (injected.kind == Injected::Kind::kThreadStart) FailThreadStarts(injected.after, 1);
    o.quit = CatchQuit([&] {
        if (threads > 1 && Prune_Phones_In_Parallel(rig.run, rig.buffers, rig.phone_count, threads))
            return;
        for (int32_t i = 0; i < rig.phone_count; ++i) Prune_Phone(rig.run, rig.buffers, i);
    });
    if (met != nullptr)
        *met = BitMgr_PendingAllocationFaults() == 0 && PendingThreadStartFaults() == 0;
    BitMgr_ClearAllocationFaults();
    ClearThreadStartFaults();
    o.out = testing::internal::GetCapturedStdout();
    FioMgrTrace.Display = 0;
    TrainingLogger().flush();
    o.log = MaskDates(ReadFileText("logfiles/run.log"));
    if (FileExists("error.log")) o.errors = MaskDates(ReadFileText("error.log"));
    for (int p = 1; p <= 5; ++p)
        if (FileExists(rig.corpus.Member("means", p)))
            o.means += std::to_string(p) + ":" + ReadFileText(rig.corpus.Member("means", p));
    return o;
}

TEST(PhoneWorkers, ReportInPhoneOrderAsOneThreadDoes) {
    for (bool fault : {false, true}) {
        SCOPED_TRACE(fault ? "phone 5 quits" : "normal");
        const Outcome single = RunPhones(1, fault);
        EXPECT_EQ(single.quit.has_value(), fault);
        // Each phone's lines, in order, with the traces of its files between them.
        const size_t first = single.out.find("   1........    80 vectors");
        const size_t singular = single.out.find("Distribution for phone 3 is singular");
        const size_t fourth = single.out.find("   4........    80 vectors");
        EXPECT_LT(first, singular);
        EXPECT_LT(singular, fourth);
        EXPECT_NE(fourth, std::string::npos) << single.out;
        EXPECT_NE(single.out.find("Sequence: FioMgr -> Fio_Open"), std::string::npos);
        EXPECT_NE(single.log.find("Moves / Iteration"), std::string::npos);
        EXPECT_NE(single.means.find("4:"), std::string::npos);
        if (fault) {
            EXPECT_EQ(single.quit->code, 10);
            EXPECT_NE(single.errors.find("Return Code              10"), std::string::npos);
            EXPECT_EQ(single.means.find("5:"), std::string::npos);
        }
        for (int threads : {2, 7}) {
            SCOPED_TRACE(threads);
            const Outcome many = RunPhones(threads, fault);
            ASSERT_EQ(many.quit.has_value(), fault);
            if (fault) {
                EXPECT_EQ(many.quit->code, single.quit->code);
                EXPECT_EQ(many.quit->message, single.quit->message);
            }
            EXPECT_EQ(many.out, single.out);
            EXPECT_EQ(many.log, single.log);
            EXPECT_EQ(many.errors, single.errors);
            EXPECT_EQ(many.means, single.means);
        }
    }
}

// An allocation that fails on a phone's way ends the run with code 1 and the
// buffer's label. One that fails while the threads' own buffers are made is
// no failure of the run: it goes on, on fewer threads or on one, and writes
// what the run without the failure writes. Every allocation of the run
// fails once, until one is asked for that the run never makes.
TEST(PhoneWorkers, FailedAllocations) {
    const std::string means = RunPhones(3, false).means;
    ASSERT_NE(means, "");
    int quits = 0;
    int completions = 0;
    for (int after = 0;; ++after) {
        SCOPED_TRACE(after);
        bool met = false;
        const Outcome o = RunPhones(3, false, {Injected::Kind::kAllocation, after}, &met);
        if (!met) break;
        if (!o.quit) {
            ++completions;
            EXPECT_EQ(o.means, means);
            continue;
        }
        ++quits;
        EXPECT_EQ(o.quit->code, 1);
        EXPECT_EQ(o.quit->message.rfind("BitMgr: Malloc failed - ", 0), 0u) << o.quit->message;
        EXPECT_NE(o.out.find("  Status: " + o.quit->message + " -- RC = 1\n"), std::string::npos);
    }
    EXPECT_GT(quits, 0);
    EXPECT_GT(completions, 0);
}

// A thread that cannot be started is no failure of the run: it goes on on
// the threads that did start, down to the calling thread alone, and reports
// what a run on one thread reports, a failing phone's quit included. Each
// start of the run (five workers, then two helpers) fails once in turn.
TEST(PhoneWorkers, ThreadsThatCannotStart) {
    for (bool fault : {false, true}) {
        SCOPED_TRACE(fault ? "phone 5 quits" : "normal");
        const Outcome single = RunPhones(1, fault);
        int starts = 0;
        for (int after = 0;; ++after) {
            SCOPED_TRACE(after);
            bool met = false;
            const Outcome o = RunPhones(7, fault, {Injected::Kind::kThreadStart, after}, &met);
            if (!met) break;
            ++starts;
            ASSERT_EQ(o.quit.has_value(), fault);
            if (fault) {
                EXPECT_EQ(o.quit->code, single.quit->code);
                EXPECT_EQ(o.quit->message, single.quit->message);
            }
            EXPECT_EQ(o.out, single.out);
            EXPECT_EQ(o.log, single.log);
            EXPECT_EQ(o.errors, single.errors);
            EXPECT_EQ(o.means, single.means);
        }
        EXPECT_EQ(starts, 7);
    }
}

// Phone 1, the longest, cannot have its means file written (a folder stands
// in its place). On one thread the run ends there; on several, the phones
// after it have written their new files by then, on their own threads, and
// none of them is left: no new output, no temporary, and phone 4's old
// means file as it was.
TEST(PhoneWorkers, AFailedWriteLeavesNothingOfThePhonesAfterIt) {
    std::optional<QuitCalled> single;
    for (int threads : {1, 2, 5}) {
        SCOPED_TRACE(threads);
        PhaseRig rig;
        TinyCorpus& c = rig.corpus;
        for (int p = 1; p <= 5; ++p) c.AddPhone(N::Internal(N::Leaf(2 * p - 1), N::Leaf(2 * p)));
        for (int p = 1; p <= 5; ++p) {
            const int frames = p == 1 ? 1200 : 40;
            c.CleanAround(p, static_cast<uint16_t>(2 * p - 1), frames,
                          static_cast<int16_t>(100 * p));
            c.CleanAround(p, static_cast<uint16_t>(2 * p), frames, static_cast<int16_t>(-300 * p));
        }
        c.Write();
        std::filesystem::create_directory(c.Member("means", 1));
        WriteFileText(c.Member("means", 4), "old means 4");
        rig.Prepare(false);
        const std::optional<QuitCalled> quit = CatchQuit([&] {
            if (threads > 1 &&
                Prune_Phones_In_Parallel(rig.run, rig.buffers, rig.phone_count, threads))
                return;
            for (int32_t i = 0; i < rig.phone_count; ++i) Prune_Phone(rig.run, rig.buffers, i);
        });
        ASSERT_TRUE(quit.has_value());
        if (threads == 1) single = quit;
        EXPECT_EQ(quit->code, single->code);
        EXPECT_EQ(quit->message, single->message);
        std::vector<std::string> left;
        for (const char* folder : {"means", "covars"})
            for (const auto& entry : std::filesystem::directory_iterator(c.path(folder)))
                left.push_back(std::string(folder) + "/" + entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"means/tiny.001", "means/tiny.004"}));
        EXPECT_EQ(ReadFileText(c.Member("means", 4)), "old means 4");
    }
}

// Phone 4's alignment file is shorter than its list: the phone quits while
// the file is open, and the close on the way out fails as well. On one thread
// the run ends at the first quit; on several the worker that meets the second
// quit while it unwinds the first ends the run with the first all the same.
void RunWithAFailingCloseOnTheWayOut(int threads) {
    PhaseRig rig;
    FivePhones(rig.corpus, false);
    rig.corpus.Write();
    const std::string alignment = rig.corpus.Member("align", 4);
    std::filesystem::resize_file(alignment, std::filesystem::file_size(alignment) / 2);
    rig.Prepare(false);
    FioMgr_FailClosesOf("align/tiny.004");
    TheSysMgr().SetQuitAction(QuitToStderr);
    if (threads > 1 && Prune_Phones_In_Parallel(rig.run, rig.buffers, rig.phone_count, threads))
        return;
    for (int32_t i = 0; i < rig.phone_count; ++i) Prune_Phone(rig.run, rig.buffers, i);
}

TEST(PhoneWorkersDeathTest, AQuitWhileAnotherUnwindsEndsTheRunWithTheFirst) {
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        EXPECT_EXIT(RunWithAFailingCloseOnTheWayOut(threads), testing::ExitedWithCode(7),
                    "^ERROR: 80 elements requested from align/tiny.004, but the file holds 40\n$");
    }
}

}  // namespace
