// Whole runs of one generated corpus on 1, 2 and 7 threads (RAMULEX_THREADS):
// every output file, the console, the standard error stream, the training
// log and "error.log" hold the same bytes whatever the number of threads
// (their dates masked). The corpus has unclean frames, a skipped phone, a
// singular phone, a phone whose prototypes all drop under the full Gaussian
// metric, and, for the fatal runs, a middle phone that fails late while a
// later phone fails early.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "check_agreement.h"
#include "corpus.h"
#include "corpus_run.h"
#include "harness.h"
#include "log_text.h"
#include "run_bytes.h"
#include "stanza/argmgr.h"

namespace {

namespace fs = std::filesystem;
namespace cp = corpus_paths;

constexpr int kThreadCounts[] = {1, 2, 7};
constexpr int kSkipped = 2;    // its clean sentence list is removed
constexpr int kSingular = 4;   // every frame of it is the same
constexpr int kSmall = 5;      // under 50 vectors per cluster: dropped by D-G
constexpr int kFailing = 3;    // its unclean frames need a missing vector file
constexpr int kEarlyFail = 5;  // its first clean frame has distid 0

std::string Member(const char* folder, int number) {
    char name[32];
    std::snprintf(name, sizeof name, "%s/synth.%03d", folder, number);
    return name;
}

CorpusOptions Options(const char* metric) {
    CorpusOptions o;
    o.phones = 6;
    o.sentences = 24;
    o.frames = 200;
    o.leaves = 4;
    o.metric = metric;
    return o;
}

// The distids of phone's tree.
std::vector<uint16_t> Distids(const Corpus& c, int phone) {
    std::vector<uint16_t> ids;
    for (size_t i = 0; i < c.flp.size(); ++i)
        if (c.flp[i].phone == phone) ids.push_back(static_cast<uint16_t>(i + 1));
    return ids;
}

// The phones every run shares: one thrown away as singular, one whose
// clusters are too small for a full covariance.
Corpus OrdinaryCorpus(const char* metric) {
    Corpus c = BuildCorpus(Options(metric));
    const Frame same = c.sentences[0].frames[0];
    for (uint16_t d : Distids(c, kSingular)) SetClusterFrames(c, d, same);
    for (uint16_t d : Distids(c, kSmall)) LimitCleanFrames(c, d, 8);
    return c;
}

// Sentence 0 keeps only unclean frames of kFailing; the first clean frame of
// kEarlyFail gets distid 0; the last phone is small, so that it is done long
// before kFailing's full Gaussian iterations.
Corpus FailingCorpus() {
    CorpusOptions o = Options("D-G");
    o.iterations = 10;
    o.threshold = 0;
    Corpus c = BuildCorpus(o);
    int failing_frames = 0;
    for (FrameLabel& label : c.sentences[0].labels) {
        if (label.phone == kFailing) {
            label.clean = false;
            ++failing_frames;
        } else {
            label.phone = 0;
        }
    }
    EXPECT_GT(failing_frames, 0);
    bool planted = false;
    for (size_t s = 1; s < c.sentences.size() && !planted; ++s)
        for (FrameLabel& label : c.sentences[s].labels)
            if (label.phone == kEarlyFail && label.clean) {
                label.distid = 0;
                planted = true;
                break;
            }
    EXPECT_TRUE(planted);
    for (uint16_t d : Distids(c, 6)) LimitCleanFrames(c, d, 12);
    return c;
}

// How a run of the failing corpus fails in phone kFailing.
enum class Failure {
    kNone,
    kMissingVectors,  // sentence 0's vector file is missing: its unclean vectors cannot be read
    kBlockedMeans,    // its means file cannot be created: a folder has its name
};

// shell: commands the program's process runs first (ulimit -n 16).
RunBytes RunOn(const Corpus& corpus, int threads, Failure failure = Failure::kNone,
               const std::string& shell = "") {
    ProgramRun run;
    run.SetShellCommands(shell);
    WriteCorpus(run.dir(), corpus);
    fs::remove(run.path(Member(cp::kCleanSnts, kSkipped)));
    if (failure == Failure::kMissingVectors) fs::remove(run.path(Member(cp::kVectors, 1)));
    // Outputs of an earlier run: those of phones without output must stay.
    for (int phone = 1; phone <= corpus.options.phones; ++phone) {
        if (failure == Failure::kBlockedMeans && phone == kFailing) {
            fs::create_directories(run.path(Member(cp::kMeans, phone)) + "/folder");
        } else {
            run.Write(Member(cp::kMeans, phone), "old means " + std::to_string(phone));
        }
        run.Write(Member(cp::kCovars, phone), "old covars " + std::to_string(phone));
    }
    return RunAndCollect(run, threads, corpus.options.version);
}

bool IsOld(const RunBytes& run, const std::string& name) {
    auto it = run.outputs.find(name);
    return it != run.outputs.end() && it->second.rfind("old ", 0) == 0;
}

TEST(Threads, EveryMetricGivesTheSameBytesOnAnyNumberOfThreads) {
    for (const char* metric : {"D-E", "D-D", "D-G"}) {
        SCOPED_TRACE(metric);
        const Corpus corpus = OrdinaryCorpus(metric);
        const RunBytes single = RunOn(corpus, 1);
        ASSERT_EQ(single.status, 0) << single.out << single.err;
        EXPECT_EQ(single.out, kArgMgrBanner);
        EXPECT_NE(single.log.find("Normal Completion"), std::string::npos);
        // The run did what the corpus asks for, so that equal bytes mean something.
        const bool full = std::string(metric) == "D-G";
        for (int phone : {1, 3, 6}) {
            EXPECT_FALSE(IsOld(single, Member(cp::kMeans, phone))) << phone;
            EXPECT_EQ(IsOld(single, Member(cp::kCovars, phone)), std::string(metric) == "D-E")
                << phone;
        }
        for (int phone : {kSkipped, kSingular})
            EXPECT_TRUE(IsOld(single, Member(cp::kMeans, phone)));
        EXPECT_EQ(single.outputs.count(Member(cp::kMeans, kSmall)), full ? 0u : 1u);

        for (int threads : kThreadCounts) {
            SCOPED_TRACE(threads);
            ExpectSameBytes(single, RunOn(corpus, threads));
        }
    }
}

// Phone 5 fails at its first frame and phone 6 is done early, both long
// before phone 3 fails: in its iterations (a missing vector file) or when its
// output is written. The run reports phone 3's failure and writes only what
// the phones before it write.
TEST(Threads, TheFirstFailingPhoneEndsTheRunOnAnyNumberOfThreads) {
    const Corpus corpus = FailingCorpus();
    struct Case {
        Failure failure;
        int status;
        const char* message;
    } cases[] = {
        {Failure::kMissingVectors, 5, "Open failed for vectors/synth.001 - path/file not found"},
        // An output write: out of ramulex-check's reach.
        {Failure::kBlockedMeans, 12, "Open failed for means/synth.003"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const RunBytes single = RunOn(corpus, 1, c.failure);
        EXPECT_EQ(single.status, c.status) << single.out << single.err;
        EXPECT_NE(single.out.find(c.message), std::string::npos) << single.out;
        EXPECT_NE(single.errors.find("Return Code              " + std::to_string(c.status)),
                  std::string::npos);
        EXPECT_FALSE(IsOld(single, Member(cp::kMeans, 1)));
        if (c.failure == Failure::kMissingVectors) {
            EXPECT_EQ(single.check.status, c.status) << single.check.out;
            EXPECT_NE(single.check.out.find(c.message), std::string::npos) << single.check.out;
        }
        for (int phone = kFailing + 1; phone <= 6; ++phone)
            EXPECT_TRUE(IsOld(single, Member(cp::kMeans, phone))) << phone;

        for (int threads : kThreadCounts) {
            SCOPED_TRACE(threads);
            ExpectSameBytes(single, RunOn(corpus, threads, c.failure));
        }
    }
}

// Under a limit on open files, from 12 up to where every thread keeps every
// vector file, a run on 2 or 8 threads leaves what the run on one leaves at
// the same limit; one thread succeeds at each of these limits, and the
// failing run reports its phone's failure (with "error.log" to open) there too.
TEST(Threads, UnderALimitOnOpenFilesAnyNumberOfThreadsGivesTheBytesOfOne) {
    const Corpus ordinary = OrdinaryCorpus("D-G");
    const Corpus failing = FailingCorpus();
    for (int limit : {12, 13, 14, 15, 16, 17, 18, 20, 24, 32, 40, 48}) {
        SCOPED_TRACE(testing::Message() << "ulimit -n " << limit);
        const std::string shell = "ulimit -n " + std::to_string(limit);
        const RunBytes single = RunOn(ordinary, 1, Failure::kNone, shell);
        ASSERT_EQ(single.status, 0) << single.out << single.err;
        EXPECT_FALSE(IsOld(single, Member(cp::kMeans, 1)));
        for (int threads : {2, 8}) {
            SCOPED_TRACE(threads);
            ExpectSameBytes(single, RunOn(ordinary, threads, Failure::kNone, shell));
        }
        if (limit > 16) continue;
        const RunBytes failed = RunOn(failing, 1, Failure::kMissingVectors, shell);
        EXPECT_EQ(failed.status, 5) << failed.out;
        EXPECT_NE(failed.errors.find("Return Code              5"), std::string::npos);
        for (int threads : {2, 8}) {
            SCOPED_TRACE(threads);
            ExpectSameBytes(failed, RunOn(failing, threads, Failure::kMissingVectors, shell));
        }
    }
}

// Under a limit on address space, a run on eight threads leaves what the run
// on one leaves at every limit where that run succeeds: threads that cannot
// be started are left out, and the threads are budgeted for what each maps
// (its stack, an arena, its buffers), so that none fails later in a phone.
// Without the budget, limits from 40 to 80 MB failed here in a phone's work
// (a Qx bin, the splices). The sanitizers' own reservations exceed any such
// limit.
TEST(Threads, UnderALimitOnAddressSpaceEightThreadsLeaveWhatOneLeaves) {
#ifdef RAMULEX_SANITIZE
    GTEST_SKIP() << "the sanitizer build reserves more address space than the limit";
#endif
    CorpusOptions o = Options("D-D");
    o.phones = 12;
    o.leaves = 8;
    o.sentences = 200;
    o.frames = 400;
    const Corpus corpus = BuildCorpus(o);
    for (int megabytes : {20, 30, 40, 50, 60, 70, 80, 100}) {
        SCOPED_TRACE(megabytes);
        const std::string shell = "ulimit -v " + std::to_string(megabytes * 1024);
        const RunBytes single = RunOn(corpus, 1, Failure::kNone, shell);
        if (single.status != 0) continue;
        for (int phone : {1, 12}) EXPECT_FALSE(IsOld(single, Member(cp::kMeans, phone))) << phone;
        ExpectSameBytes(single, RunOn(corpus, 8, Failure::kNone, shell));
    }
}

// Two trees that share a distid, and a tree read on the way for a skipped
// phone that shares one with a later phone's tree. On one thread phone 2
// reads its distid 5 after phone 1's tree has gone; phone 5's tree finds
// distid 8 taken by the tree of phone 3, which stays in the forest, so that
// phone 5 ends the run.
TEST(Threads, TreesSharingADistidReadAsOnOneThread) {
    using N = NodeRecord;
    const auto build = [](TinyCorpus& c) {
        const int p1 = c.AddPhone(N::Internal(N::Leaf(1), N::Internal(N::Leaf(2), N::Leaf(5))));
        const int p2 = c.AddPhone(N::Internal(N::Leaf(5), N::Leaf(6)));
        c.AddPhone(N::Internal(N::Leaf(7), N::Leaf(8)));  // phone 3: no frames
        const int p4 = c.AddPhone(N::Internal(N::Leaf(10), N::Leaf(11)));
        const int p5 = c.AddPhone(N::Internal(N::Leaf(8), N::Leaf(12)));
        c.CleanAround(p1, 1, 30, 1000);
        c.CleanAround(p1, 2, 30, -1000);
        c.CleanAround(p2, 5, 30, 2000);
        c.CleanAround(p2, 6, 30, -2000);
        c.CleanAround(p4, 10, 30, 500);
        c.CleanAround(p4, 11, 30, -500);
        c.CleanAround(p5, 8, 30, 3000);
        c.CleanAround(p5, 12, 30, -3000);
    };
    const auto run_on = [&build](int threads) {
        CorpusRun r;
        build(r.corpus);
        r.corpus.Write();
        return RunAndCollect(r.run, threads, "run");
    };
    const RunBytes single = run_on(1);
    EXPECT_EQ(single.status, 7) << single.out << single.err;
    EXPECT_EQ(single.err, "ERROR: Distid 8 appears more than once in tree file");
    EXPECT_NE(single.out.find("ERROR: Distid 8 doesn't have a leaf -- RC = 7"), std::string::npos)
        << single.out;
    EXPECT_EQ(single.check.status, 7) << single.check.out;
    EXPECT_NE(single.check.out.find(CheckOutcome(7, "ERROR: Distid 8 doesn't have a leaf")),
              std::string::npos)
        << single.check.out;
    for (int phone : {1, 2, 4}) {
        char name[32];
        std::snprintf(name, sizeof name, "means/tiny.%03d", phone);
        EXPECT_EQ(single.outputs.count(name), 1u) << name;
    }
    for (int threads : kThreadCounts) {
        SCOPED_TRACE(threads);
        ExpectSameBytes(single, run_on(threads));
    }
}

}  // namespace

// A phone of about 12,000 vectors on 7 threads, alone in its corpus or with
// a second phone that is skipped (as in every run here): the threads without
// a phone take parts of its labelling and binning passes, and the bytes are
// those of one thread.
TEST(Threads, IdleThreadsTakePartsOfAPhonesPasses) {
    for (const auto& [metric, phones] :
         {std::pair{"D-D", 1}, std::pair{"D-D", 2}, std::pair{"D-G", 2}}) {
        SCOPED_TRACE(testing::Message() << metric << " " << phones << " phones");
        CorpusOptions o = Options(metric);
        o.phones = phones;
        o.sentences = 60;
        o.frames = 400;
        o.spread = 1500.0;  // overlapping clusters: every iteration moves vectors
        o.separation = 1.5;
        o.iterations = 4;
        o.threshold = 0;
        const Corpus corpus = BuildCorpus(o);
        const RunBytes single = RunOn(corpus, 1);
        ASSERT_EQ(single.status, 0) << single.out << single.err;
        EXPECT_FALSE(IsOld(single, Member(cp::kMeans, 1)));
        ExpectSameBytes(single, RunOn(corpus, 7));
    }
}
