// A labelling and binning pass split into parts gives the labels, moves and
// bins of the pass in one piece, in every form, whether the parts run one
// after another in any order or on threads at once.
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "kernel_forms.h"
#include "labeler/pass_splitter.h"
#include "labeler_testing.h"
#include "labeler_world.h"

namespace {

// Parts of at least min_part vectors, for idle "helpers"; threaded runs each
// part on a thread of its own, the others run them here, last part first.
class TestSplitter final : public PassSplitter {
  public:
    TestSplitter(int idle, int32_t min_part, bool threaded)
        : idle_(idle), min_part_(min_part), threaded_(threaded) {}
    int Idle() const override { return idle_; }
    int32_t MinPart() const override { return min_part_; }
    void Run(int parts, const std::function<void(int)>& part) override {
        ++runs;
        if (!threaded_) {
            for (int p = parts - 1; p >= 0; --p) part(p);
            return;
        }
        std::vector<std::thread> threads;
        for (int p = 1; p < parts; ++p) threads.emplace_back(part, p);
        part(0);
        for (std::thread& t : threads) t.join();
    }
    int runs = 0;

  private:
    int idle_;
    int32_t min_part_;
    bool threaded_;
};

struct Outcome {
    std::vector<int16_t> labels;
    int32_t moves = 0;
    std::vector<int64_t> means, products;
    std::vector<int32_t> counts;
    bool operator==(const Outcome&) const = default;
};

// Two passes of labelling and binning from the labels the world holds now,
// with a prototype moved and some labels changed between them; held: the
// vectors held, so that the second pass carries bounds and sums from the
// first.
Outcome TwoPasses(LabelerWorld& w, PassSplitter* splitter, bool held = false) {
    const std::vector<int16_t> start = w.Labels();
    const std::vector<int16_t> first = w.Mean(0);
    w.dst.AttachSplitter(splitter);
    w.dst.HoldVectors(held);
    Outcome out;
    for (int pass = 0; pass < 2; ++pass) {
        w.dst.ClearBins();
        w.dst.LabelVectors();
        w.dst.BinVectors();
        out.moves += w.dst.moves();
        w.protos.row(0)[0] = static_cast<int16_t>(first[0] + 40);
        int16_t* labels = w.labels.labels();
        for (int32_t i = 0; i < w.vectors.in_use(); i += 17)
            labels[i] = static_cast<int16_t>(labels[i] % w.protos.in_use() + 1);
    }
    w.dst.HoldVectors(false);
    std::copy(first.begin(), first.end(), w.protos.row(0));
    w.dst.AttachSplitter(nullptr);
    out.labels = w.Labels();
    const int32_t bands = w.protos.bands();
    for (int32_t k = 0; k < w.protos.capacity(); ++k) {
        out.means.insert(out.means.end(), w.dst.mean_bin(k), w.dst.mean_bin(k) + bands);
        if (w.dst.has_covar_bins()) {
            const int64_t* p = w.dst.integer_covar_bin(k);
            out.products.insert(out.products.end(), p, p + bands * (bands + 1) / 2);
        }
    }
    out.counts.assign(w.dst.proto_counts(), w.dst.proto_counts() + w.protos.capacity());
    std::copy(start.begin(), start.end(), w.labels.labels());
    return out;
}

TEST(SplitPasses, GiveThePassInOnePieceInEveryModeAndForm) {
    struct Case {
        Mode mode;
        int output;     // -1 none, 0 diagonal, 1 full
        bool definite;  // full: positive definite triangles, which the bounds serve
        int noise;      // of the vectors around the means
    } cases[] = {{Mode::kEuclidean, -1, false, 3000}, {Mode::kEuclidean, 1, false, 3000},
                 {Mode::kEuclidean, 0, false, 300},   {Mode::kDiagonal, 0, false, 3000},
                 {Mode::kDiagonal, 1, false, 3000},   {Mode::kFull, 0, false, 3000},
                 {Mode::kFull, 1, true, 3000}};
    std::mt19937 rng(77);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << Name(c.mode) << " output " << c.output << " definite " << c.definite);
        const int32_t vectors = c.mode == Mode::kFull ? 301 : 1999;
        LabelerWorld w(50, 7, vectors);
        CovMgr* covars = UseMode(w, c.mode);
        FillRandom(w, covars, {-4000, 4000, c.noise}, vectors, rng);
        for (int32_t k = 0; c.definite && k < w.protos.in_use(); ++k)
            SetPrecision(*covars, k, 1e-7, 1e-5, static_cast<float>(k), rng);
        // Some labels that name no prototype, as after prototypes were dropped.
        for (int32_t i = 0; i < vectors; i += 13) w.labels.labels()[i] = i % 2 ? 0 : -1;
        if (c.output >= 0) w.dst.AttachOutputCovars(&w.NewCovars(c.output));
        w.dst.CreateBins();
        const Outcome whole = [&] {
            ForcedKernels plain(KernelSet::kPlain);
            return TwoPasses(w, nullptr);
        }();
        for (KernelSet form : SupportedForms()) {
            ForcedKernels forced(form);
            for (bool threaded : {false, true}) {
                SCOPED_TRACE(testing::Message() << KernelsName(form) << " threaded " << threaded);
                TestSplitter held(3, 64, threaded);
                EXPECT_TRUE(TwoPasses(w, &held, true) == whole);
                // 3 idle helpers and parts of at least 64 vectors: 4 parts
                // of uneven ends; one helper and a part size above half
                // the vectors: in one piece.
                TestSplitter four(3, 64, threaded);
                const Outcome got = TwoPasses(w, &four);
                EXPECT_EQ(got.labels, whole.labels);
                EXPECT_EQ(got.moves, whole.moves);
                EXPECT_EQ(got.means, whole.means);
                EXPECT_EQ(got.counts, whole.counts);
                EXPECT_EQ(got.products, whole.products);
                if (form != KernelSet::kPlain) {
                    EXPECT_EQ(four.runs, 4);  // 2 passes x 2
                }
                TestSplitter one(1, vectors / 2 + 1, threaded);
                EXPECT_TRUE(TwoPasses(w, &one) == whole);
                EXPECT_EQ(one.runs, 0);
            }
        }
    }
}

}  // namespace
