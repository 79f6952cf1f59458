// Construction, trace lines, links, bins and their release.
#include "labeler/dstmgrg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "expect_quit.h"
#include "labeler_testing.h"
#include "labeler_world.h"
#include "log_capture.h"
#include "log_text.h"
#include "system/alloc_faults.h"
#include "system/bitmgr.h"
#include "tempdir.h"

namespace {

class DstMgrGTest : public ::testing::Test {
  protected:
    // Clears the injected failures however a test ends, so that they cannot make allocations fail
    // in the next one.
    void TearDown() override { BitMgr_ClearAllocationFaults(); }
    TempDir dir_{true};  // the training log and "error.log" of the quits
};

TEST_F(DstMgrGTest, ConstructorReportsTheIntegerFormat) {
    EXPECT_EQ(Console(0, [] { DstMgrG dst; }), "");
    EXPECT_EQ(Console(1, [] { DstMgrG dst; }), "Distance............ Mode: Integer\n");
    // The labeler is built and destroyed inside the captured call, so level 2 shows the
    // destructor's trace lines as well.
    EXPECT_EQ(Console(2, [] { DstMgrG dst; }),
              "Sequence: DstMgrG -> Constructor\n Process: Constructing DstMgrG\n"
              "Distance............ Mode: Integer\n"
              "Sequence: DstMgrG -> Destructor\n Process: Destructing DstMgrG\n");

    for (int16_t level : {0, 1}) {
        // The capture must exist before the labeler, because the constructor itself writes the log
        // section. The log level acts apart from the console level: 0 writes nothing, 1 writes the
        // section.
        TrainingLogCapture log(DstMgrGTrace.Log, level);
        DstMgrG dst;
        const std::string expected = level == 0 ? ""
                                                : MaskedSection("Distance Computation") +
                                                      "\n    Format                   Integer\n\n";
        EXPECT_EQ(MaskDates(log.text()), expected) << level;
    }
}

TEST_F(DstMgrGTest, EveryOperationStartsWithItsTraceLines) {
    LabelerWorld w(2, 2, 4);
    CovMgr& diagonal = w.NewCovars(0);
    CovMgr& full = w.NewCovars(1);
    w.AddProto({0, 0});
    w.AddVector({1, 2});
    const float unit[] = {1.0f, 1.0f};
    const float identity[] = {1.0f, 0.0f, 1.0f};
    // The two Best functions for covariances score against row 0, so it needs real values. The
    // full row is a packed lower triangle, in which 1, 0, 1 is the 2 x 2 identity.
    std::copy(unit, unit + 2, diagonal.row(0));
    std::copy(identity, identity + 3, full.row(0));
    diagonal.factors()[0] = full.factors()[0] = 0.0f;
    struct Case {
        const char* label;
        const char* description;
        std::function<void()> operation;
    } cases[] = {
        {"DstMgrG ->CreateBins", "Creating prototype bins", [&] { w.dst.CreateBins(); }},
        {"DstMgrG ->ClearBins", "Clearing Bins", [&] { w.dst.ClearBins(); }},
        {"DstMgrG ->LabelVectors", "Labeling vectors", [&] { w.dst.LabelVectors(); }},
        {"DstMgrG ->BestEuclidean", "Computing best Euclidean label for current vector",
         [&] { w.dst.BestEuclidean(w.vectors.row(0), 0); }},
        {"DstMgrG ->BestDiagonal", "Computing best label for current vector",
         [&] {
             w.dst.AttachLabellingCovars(&diagonal);
             w.dst.BestDiagonal(w.vectors.row(0), 0);
         }},
        {"DstMgrG ->BestFullGaussian", "Computing best label for current vector",
         [&] {
             w.dst.AttachLabellingCovars(&full);
             w.dst.BestFullGaussian(w.vectors.row(0), 0);
         }},
        {"DstMgrG ->BinVectors", "Binning vectors", [&] { w.dst.BinVectors(); }},
        {"DstMgrG ->UpdateProtos", "Updating prototypes", [&] { w.dst.UpdateProtos(0, 1.0f); }},
    };
    for (const Case& c : cases) {
        // Unlinks what the diagonal or full case attached, so that no case runs with the
        // covariances of the one before it.
        w.dst.AttachLabellingCovars(nullptr);
        const std::string out = Console(2, c.operation);
        // Keeps just the first two lines of the output: the inner find stops at the first newline,
        // the outer one at the second. Whatever an operation prints after them is not compared.
        EXPECT_EQ(out.substr(0, out.find('\n', out.find('\n') + 1) + 1),
                  std::string("Sequence: ") + c.label + "\n Process: " + c.description + "\n");
    }
}

TEST_F(DstMgrGTest, FullFlagsFollowTheAttachedCovariances) {
    LabelerWorld w(3, 2, 1);
    CovMgr& diagonal = w.NewCovars(0);
    CovMgr& full = w.NewCovars(1);
    w.dst.AttachLabellingCovars(&full);
    w.dst.AttachOutputCovars(&full);
    EXPECT_EQ(w.dst.labelling_full(), 1);
    EXPECT_EQ(w.dst.output_full(), 1);
    w.dst.AttachLabellingCovars(&diagonal);
    w.dst.AttachOutputCovars(&diagonal);
    EXPECT_EQ(w.dst.labelling_full(), 0);
    EXPECT_EQ(w.dst.output_full(), 0);
    // Attaches the full covariances again first, so that the flag is 1 beforehand and the 0
    // checked below can only come from attaching null.
    w.dst.AttachLabellingCovars(&full);
    w.dst.AttachLabellingCovars(nullptr);
    EXPECT_EQ(w.dst.labelling_full(), 0);
    EXPECT_EQ(w.dst.labelling_covars(), nullptr);
}

// Uses a bare labeler, since the one in LabelerWorld already has its prototypes linked. The
// refused CreateBins must leave no bins behind, or the destructor would also ask for the
// prototypes and end the run.
TEST_F(DstMgrGTest, OperationsWithoutPrototypesEndTheRun) {
    DstMgrG dst;
    struct Case {
        std::function<void()> operation;
        const char* message;
    } cases[] = {
        {[&] { dst.CreateBins(); }, "Must attach protos before creating bins"},
        {[&] { dst.BinVectors(); }, "Must attach protos before binning vectors"},
        {[&] { dst.UpdateProtos(0, 1.0f); }, "Must attach protos before updating"},
    };
    for (const Case& c : cases) {
        QuitCalled quit = ExpectQuit(c.operation);
        EXPECT_EQ(quit.code, 7);
        EXPECT_EQ(quit.message, c.message);
    }
    EXPECT_FALSE(dst.has_bins());
}

// Every block CreateBins obtains, in order, by the label that BitMgr's
// failure message names; a run ending at any of them releases what it had.
TEST_F(DstMgrGTest, CreateBinsObtainsItsBlocksInOrder) {
    // With two prototypes there is one block of mean bins for each, after the array of pointers to
    // them. With covariances, each prototype in turn also gets a floating-point and a 64-bit
    // integer block.
    const std::vector<std::string> without = {"Proto counts", "Mean bin ptrs", "Mean bins",
                                              "Mean bins", "Normalized vector"};
    const std::vector<std::string> with = {
        "Proto counts",   "Mean bin ptrs",       "Mean bins",        "Mean bins",
        "Covar bin ptrs", "Covar bin ptrs",      "Covar bins",       "Longlong Covar bins",
        "Covar bins",     "Longlong Covar bins", "Normalized vector"};
    for (bool covars : {false, true}) {
        const std::vector<std::string>& labels = covars ? with : without;
        LabelerWorld w(3, 2, 1);
        CovMgr* output = covars ? &w.NewCovars(1) : nullptr;
        // Taken after the world and its covariances are built, so the later comparison sees only
        // what the labeler itself obtained.
        const int32_t buffers = TheBitMgr().current();
        // Round n lets n allocations succeed and fails the next. The last round, with n equal to
        // the number of labels, must succeed, which also proves the list complete: one more
        // allocation would hit the failure.
        for (size_t n = 0; n <= labels.size(); ++n) {
            SCOPED_TRACE(testing::Message() << covars << " " << n);
            // Held in an optional so that reset() runs the destructor at a chosen point, while the
            // console is captured and before the buffer total is compared.
            std::optional<DstMgrG> dst;
            dst.emplace();
            dst->AttachPrototypes(&w.protos);
            dst->AttachOutputCovars(output);
            BitMgr_FailAllocations(static_cast<int>(n), 1);
            auto quit = CatchQuit([&] { dst->CreateBins(); });
            // The failure is switched off before the checks and the destructor, so it acts on
            // CreateBins alone.
            BitMgr_ClearAllocationFaults();
            if (n < labels.size()) {
                ASSERT_TRUE(quit);
                EXPECT_EQ(quit->code, 1);
                EXPECT_EQ(quit->message, "BitMgr: Malloc failed - " + labels[n]);
            } else {
                EXPECT_FALSE(quit);
                EXPECT_TRUE(dst->has_bins());
                EXPECT_EQ(dst->has_covar_bins(), covars);
            }
            testing::internal::CaptureStdout();
            dst.reset();
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // no null-pointer warnings
            EXPECT_EQ(TheBitMgr().current(), buffers);
        }
    }
}

TEST_F(DstMgrGTest, BinsStartClearedAndClearBinsZeroesEveryRow) {
    LabelerWorld w(3, 4, 1);
    w.dst.AttachOutputCovars(&w.NewCovars(0));
    w.dst.CreateBins();
    // Round 0 checks the state that CreateBins leaves, then fills every entry with nonzero values
    // and clears them; round 1 checks the result of ClearBins. Each row has 3 x 4 / 2 = 6 product
    // entries, even though the covariances are diagonal.
    for (int round = 0; round < 2; ++round) {
        for (int32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(w.dst.proto_counts()[k], 0);
            for (int j = 0; j < 3; ++j) EXPECT_EQ(w.dst.mean_bin(k)[j], 0);
            for (int e = 0; e < 6; ++e) {
                EXPECT_EQ(w.dst.covar_bin(k)[e], 0.0);
                EXPECT_EQ(w.dst.integer_covar_bin(k)[e], 0);
            }
        }
        for (int32_t k = 0; k < 4; ++k) {
            w.dst.proto_counts()[k] = 9;
            for (int j = 0; j < 3; ++j) w.dst.mean_bin(k)[j] = -5;
            for (int e = 0; e < 6; ++e) {
                w.dst.covar_bin(k)[e] = 2.5;
                w.dst.integer_covar_bin(k)[e] = 7;
            }
        }
        w.dst.ClearBins();
    }
}

TEST_F(DstMgrGTest, DestructorReleasesTheBins) {
    const int32_t before = TheBitMgr().current();
    {
        LabelerWorld w(50, 30, 1);
        w.dst.AttachOutputCovars(&w.NewCovars(1));
        const int32_t buffers = TheBitMgr().current();
        w.dst.CreateBins();
        // A packed row of order 50 has 50 x 51 / 2 = 1275 entries, each held as an 8-byte double
        // and an 8-byte integer. For 30 prototypes that is 612000 bytes, and the counts and mean
        // bins come on top.
        EXPECT_GT(TheBitMgr().current(), buffers + 30 * 1275 * 16);
    }
    EXPECT_EQ(TheBitMgr().current(), before);
    // A labeler that never had bins releases nothing and warns of nothing.
    EXPECT_EQ(Console(0, [] { DstMgrG dst; }), "");
}

// Destroys a labeler with bins whose prototypes have been unlinked.
void DestroyUnlinked(bool covars) {
    // Sends the quit message to stderr, where the death test reads it. The setting is made in the
    // child process, so the other tests keep theirs.
    TheSysMgr().SetQuitAction(QuitToStderr);
    {
        LabelerWorld w(2, 2, 1);
        if (covars) w.dst.AttachOutputCovars(&w.NewCovars(0));
        w.dst.CreateBins();
        // The bins still exist when the block ends, so the destructor has to free them without
        // knowing the prototypes and quits instead.
        w.dst.AttachPrototypes(nullptr);
    }
    // Reached only if the destructor did not quit; status 0 then fails the test, which expects 7.
    std::_Exit(0);
}

TEST_F(DstMgrGTest, DestructorNeedsThePrototypesLinked) {
    // Runs with and without product bins, as the check must come before either kind is freed. The
    // anchored pattern allows nothing else on stderr.
    for (bool covars : {false, true})
        EXPECT_EXIT(DestroyUnlinked(covars), testing::ExitedWithCode(7),
                    "^Must attach protos before freeing bins\n$");
}

}  // namespace
