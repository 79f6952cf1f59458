// The phones of a rig's corpus on several threads against one after another,
// with the report levels raised (a run sets them to 0): the console lines of
// the pass and of the managers' traces, the training log, "error.log", the
// output files and the quit all come out the same and in phone order.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "driver/phone_workers.h"
#include "log_text.h"
#include "phase_rig.h"
#include "quit_trap.h"
#include "system/alloc_faults.h"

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

// The rig's phones, on threads (1: the loop of Prune_Trees, which also runs
// them when the threads cannot be had). With fail_after, the allocation after
// that many fails, and met tells whether the run made it.
Outcome RunPhones(int threads, bool fault, int fail_after = -1, bool* met = nullptr) {
    PhaseRig rig;
    FivePhones(rig.corpus, fault);
    rig.Prepare();
    PruneTrace.Display = 3;
    PruneTrace.Log = 3;
    FioMgrTrace.Display = 2;  // a trace line for every file operation of every phone
    Outcome o;
    testing::internal::CaptureStdout();
    if (fail_after >= 0) BitMgr_FailAllocations(fail_after, 1);
    o.quit = CatchQuit([&] {
        if (threads > 1 && Prune_Phones_In_Parallel(rig.run, rig.buffers, rig.phone_count, threads))
            return;
        for (int32_t i = 0; i < rig.phone_count; ++i) Prune_Phone(rig.run, rig.buffers, i);
    });
    if (met != nullptr) *met = BitMgr_PendingAllocationFaults() == 0;
    BitMgr_ClearAllocationFaults();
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
        const Outcome o = RunPhones(3, false, after, &met);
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

}  // namespace
