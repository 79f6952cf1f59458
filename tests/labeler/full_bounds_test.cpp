// The bounded full-Gaussian pass: its intervals hold the plain form's
// distance of every vector to every prototype, they are narrow enough to
// leave most prototypes out, and the labels and moves are the plain form's
// on random, extreme and near-singular data and on crafted ties and near
// ties.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "forms_agree.h"
#include "kernel_forms.h"
#include "labeler/full_bounds.h"
#include "labeler/label_kernels.h"
#include "labeler_testing.h"
#include "labeler_world.h"

namespace {

struct Data {
    int32_t bands, protos, vectors;
    int mean_low, mean_high, noise;  // means uniform in the range, vectors around them
    double eigen_low, eigen_high;    // of every prototype's inverse covariance
    float factor_low, factor_high;
    bool all_bounded;  // whether every triangle stays positive definite in single precision
};

// Prototypes and vectors of d in w, with full labelling covariances.
CovMgr& Fill(LabelerWorld& w, const Data& d, std::mt19937& rng) {
    CovMgr* covars = UseMode(w, Mode::kFull);
    std::uniform_int_distribution<int> mean(d.mean_low, d.mean_high);
    std::uniform_real_distribution<float> factor(d.factor_low, d.factor_high);
    for (int32_t k = 0; k < d.protos; ++k) {
        std::vector<int16_t> m(d.bands);
        for (int16_t& x : m) x = static_cast<int16_t>(mean(rng));
        w.AddProto(m);
        SetPrecision(*covars, k, d.eigen_low, d.eigen_high, factor(rng), rng);
    }
    std::uniform_int_distribution<int32_t> pick(0, d.protos - 1);
    std::uniform_int_distribution<int> offset(-d.noise, d.noise);
    for (int32_t i = 0; i < d.vectors; ++i) {
        std::vector<int16_t> v = w.Mean(pick(rng));
        for (int16_t& x : v) x = static_cast<int16_t>(std::clamp(x + offset(rng), -32768, 32767));
        w.AddVector(v);
    }
    return *covars;
}

LabelJob JobOf(LabelerWorld& w, CovMgr& covars) {
    return {w.vectors.rows(), w.vectors.in_use(), w.protos.rows(),  w.protos.in_use(),
            w.protos.bands(), covars.rows(),      covars.factors(), w.labels.labels()};
}

// The fast kernel sets of this processor.
std::vector<const LabelKernels*> FastKernels() {
    std::vector<const LabelKernels*> sets;
#if defined(RAMULEX_X86_KERNELS)
    if (KernelsSupported(KernelSet::kAvx2)) sets.push_back(&kAvx2LabelKernels);
    if (KernelsSupported(KernelSet::kAvx512)) sets.push_back(&kAvx512LabelKernels);
#endif
    return sets;
}

// Data of every kind the bounds must hold for: speech-like clusters,
// near-singular inverse covariances (condition 10^9 and 10^12), the
// largest differences, weights near the limit of 2^40 and far below 1
// (subnormal products), factors near 2^40, odd and wide bands.
const Data kData[] = {
    {50, 12, 300, -8000, 8000, 1500, 1.0 / (3000.0 * 3000.0), 1.0 / (500.0 * 500.0), -20, 60, true},
    {50, 8, 200, -8000, 8000, 1500, 1e-12, 1e-3, -20, 60, false},
    {20, 8, 200, -3000, 3000, 300, 1e-9, 1e3, -1e3f, 1e3f, false},
    {50, 6, 200, -32768, 32767, 65535, 1e-4, 1.0, -20, 60, true},
    {50, 6, 100, -32768, 32767, 65535, 1e6, 2.0e10, -20, 60, true},
    {10, 6, 100, -3000, 3000, 3000, 1e-36, 1e-33, -1e-30f, 1e-30f, true},
    {10, 6, 100, -30, 30, 3, 1e-3, 1.0, -1e12f, 1e12f, true},
    {7, 5, 60, -2000, 2000, 800, 1e-7, 1e-5, -20, 60, true},
    {64, 9, 100, -2000, 2000, 800, 1e-7, 1e-5, -20, 60, true},
};

TEST(FullBoundsTest, IntervalsHoldEveryDistance) {
    const std::vector<const LabelKernels*> sets = FastKernels();
    if (sets.empty()) GTEST_SKIP() << "no fast form on this processor";
    std::mt19937 rng(2417);
    int data = 0;
    for (const Data& d : kData) {
        SCOPED_TRACE(testing::Message() << "data " << data++);
        LabelerWorld w(d.bands, d.protos, d.vectors);
        CovMgr& covars = Fill(w, d, rng);
        const LabelJob job = JobOf(w, covars);
        std::vector<float> work(d.bands);
        for (const LabelKernels* set : sets) {
            std::vector<float> lows(static_cast<size_t>(d.vectors) * d.protos);
            std::vector<float> highs(lows.size());
            ASSERT_TRUE(set->full_intervals(job, lows.data(), highs.data()));
            int32_t bounded = 0;
            for (int32_t i = 0; i < d.vectors; ++i)
                for (int32_t k = 0; k < d.protos; ++k) {
                    const float exact =
                        FullGaussianDistance(w.vectors.row(i), w.protos.row(k), covars.row(k),
                                             covars.factors()[k], d.bands, work.data());
                    const float lo = lows[static_cast<size_t>(i) * d.protos + k];
                    const float hi = highs[static_cast<size_t>(i) * d.protos + k];
                    ASSERT_LE(lo, exact) << "vector " << i << " proto " << k;
                    ASSERT_GE(hi, exact) << "vector " << i << " proto " << k;
                    if (std::isfinite(lo) && std::isfinite(hi)) ++bounded;
                }
            if (d.all_bounded) {
                EXPECT_EQ(bounded, d.vectors * d.protos);
            }
        }
    }
}

TEST(FullBoundsTest, IntervalsAreNarrowOnSpeechLikeData) {
    // Clusters as in speech: the width stays a small part of the distance
    // beyond the factor, so that the prototypes the vector is not near are
    // left out by their first rows.
    const std::vector<const LabelKernels*> sets = FastKernels();
    if (sets.empty()) GTEST_SKIP() << "no fast form on this processor";
    std::mt19937 rng(77);
    const Data& d = kData[0];
    LabelerWorld w(d.bands, d.protos, d.vectors);
    CovMgr& covars = Fill(w, d, rng);
    const LabelJob job = JobOf(w, covars);
    std::vector<float> work(d.bands);
    for (const LabelKernels* set : sets) {
        std::vector<float> lows(static_cast<size_t>(d.vectors) * d.protos);
        std::vector<float> highs(lows.size());
        ASSERT_TRUE(set->full_intervals(job, lows.data(), highs.data()));
        double widest = 0.0;
        for (int32_t i = 0; i < d.vectors; ++i)
            for (int32_t k = 0; k < d.protos; ++k) {
                const size_t at = static_cast<size_t>(i) * d.protos + k;
                const double q = FullGaussianDistance(w.vectors.row(i), w.protos.row(k),
                                                      covars.row(k), 0.0f, d.bands, work.data());
                widest = std::max(widest, (highs[at] - lows[at]) / q);
            }
        EXPECT_LT(widest, 1e-3);
    }
}

TEST(FullBoundsTest, TermsAreRefusedWhereTheBoundsDoNotHold) {
    // Not positive definite, a weight or factor not finite or above 2^40,
    // a zero diagonal, more bands than the bounds serve.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int32_t entry;  // of the 2 x 2 triangle: (0, 0), (1, 0) doubled, (1, 1)
        float value, g;
        bool formed;
    } cases[] = {{1, 1.0f, 0.0f, true},     {1, 2.0f, 0.0f, false},    {1, -2.5f, 0.0f, false},
                 {0, 0.0f, 0.0f, false},    {1, inf, 0.0f, false},     {1, nan, 0.0f, false},
                 {2, 0x1p41f, 0.0f, false}, {1, 0.0f, 0x1p41f, false}, {1, 0.0f, nan, false},
                 {1, 0.0f, -0x1p39f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entry << " " << c.value << " " << c.g);
        LabelerWorld w(2, 1, 1);
        CovMgr& covars = *UseMode(w, Mode::kFull);
        w.AddProto({0, 0});
        w.AddVector({1, 1});
        SetUnit(covars, 0, c.g);
        covars.row(0)[c.entry] = c.value;
        int32_t order[2];
        float mean[2], diagonal[2], factor[3];
        FullBoundTerms terms{order, mean, diagonal, factor, 0, 0, 0, 0, 0};
        EXPECT_EQ(FormFullBoundTerms(JobOf(w, covars), 0, terms), c.formed);
    }
    // A triangle of more bands than a covariance buffer holds, as a job.
    const int32_t bands = kMaxFullBoundBands + 1;
    std::vector<float> unit(static_cast<size_t>(bands) * (bands + 1) / 2, 0.0f);
    for (int32_t j = 0; j < bands; ++j) unit[j * (j + 3) / 2] = 1.0f;
    const std::vector<int16_t> zero(bands, 0);
    const int16_t* rows[] = {zero.data()};
    const float* weights[] = {unit.data()};
    const float factor = 0.0f;
    int16_t label = 0;
    const LabelJob job{rows, 1, rows, 1, bands, weights, &factor, &label};
    FullBoundTerms terms{nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0};
    EXPECT_FALSE(FormFullBoundTerms(job, 0, terms));
}

// ---- labels and moves

TEST(FullBoundsTest, LabelsOfEveryKindOfData) {
    std::mt19937 rng(99);
    int data = 0;
    for (const Data& d : kData) {
        SCOPED_TRACE(testing::Message() << "data " << data++);
        LabelerWorld w(d.bands, d.protos, d.vectors);
        Fill(w, d, rng);
        w.dst.CreateBins();
        ExpectFormsAgree(w, 3, StirLabels(w));
    }
}

TEST(FullBoundsTest, TiesAndNearTiesBetweenBoundedPrototypes) {
    // Around each vector, prototypes in mirrored pairs (means v + delta and
    // v - delta, the same inverse covariance): their distances are equal to
    // the bit, so the start label and the lowest number decide. Pairs whose
    // factors are one unit in the last place apart, or whose triangles
    // differ in one entry by one unit in the last place, are nearer than
    // any interval can tell: their distances decide, formed in full. One
    // prototype repeats another outright.
    constexpr int32_t kBands = 50;
    std::mt19937 rng(5150);
    LabelerWorld w(kBands, 9, 96);
    CovMgr& covars = *UseMode(w, Mode::kFull);
    const std::vector<int16_t> centre(kBands, 100);
    std::uniform_int_distribution<int> step(-400, 400);
    std::vector<int16_t> delta(kBands);
    for (int16_t& x : delta) x = static_cast<int16_t>(step(rng));
    auto at = [&](int sign) {
        std::vector<int16_t> m(kBands);
        for (int32_t j = 0; j < kBands; ++j)
            m[j] = static_cast<int16_t>(centre[j] + sign * delta[j]);
        return m;
    };
    const double low = 1.0 / (3000.0 * 3000.0), high = 1.0 / (500.0 * 500.0);
    for (int32_t pair = 0; pair < 4; ++pair) {
        w.AddProto(at(1));
        w.AddProto(at(-1));
        SetPrecision(covars, 2 * pair, low, high, 10.0f, rng);
        std::copy(covars.row(2 * pair), covars.row(2 * pair) + covars.entries(),
                  covars.row(2 * pair + 1));
        covars.factors()[2 * pair + 1] = 10.0f;
    }
    covars.factors()[3] = std::nextafter(10.0f, 0.0f);          // pair 2: a factor apart
    covars.row(5)[7] = std::nextafter(covars.row(5)[7], 1.0f);  // pair 3: a weight apart
    covars.row(7)[0] = std::nextafter(covars.row(7)[0], 1.0f);  // pair 4: a diagonal apart
    w.AddProto(w.Mean(0));                                      // prototype 9 repeats prototype 1
    std::copy(covars.row(0), covars.row(0) + covars.entries(), covars.row(8));
    covars.factors()[8] = covars.factors()[0];
    // The vectors sit at the centre of the pairs, or one step off it.
    std::uniform_int_distribution<int> jitter(-1, 1);
    for (int i = 0; i < 96; ++i) {
        std::vector<int16_t> v = centre;
        if (i % 3 != 0)
            for (int16_t& x : v) x = static_cast<int16_t>(x + jitter(rng));
        w.AddVector(v);
    }
    w.dst.CreateBins();
    ExpectFormsAgree(w, 3, [&w](int pass) {
        for (int32_t i = 0; i < 96; ++i)
            w.labels.labels()[i] = static_cast<int16_t>((i * 7 + pass) % 11);
    });
}

TEST(FullBoundsTest, BoundedBesideUnboundedPrototypes) {
    // Prototypes whose triangles the bounds refuse (not positive definite,
    // a NaN or infinite weight) have every vector's distance formed in
    // full beside the bounded ones; at P = 1 the only prototype wins.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 rng(31);
    for (float odd : {-1e-3f, 3e-5f, inf, nan}) {
        SCOPED_TRACE(odd);
        LabelerWorld w(50, 6, 150);
        Data d = kData[0];
        d.protos = 6;
        d.vectors = 150;
        CovMgr& covars = Fill(w, d, rng);
        covars.row(2)[0] = odd;   // the first diagonal entry of prototype 3
        covars.row(4)[40] = odd;  // an off-diagonal entry of prototype 5
        w.dst.CreateBins();
        ExpectFormsAgree(w, 2, StirLabels(w));
    }
    LabelerWorld one(50, 1, 40);
    Data d = kData[0];
    d.protos = 1;
    d.vectors = 40;
    Fill(one, d, rng);
    one.dst.CreateBins();
    ExpectFormsAgree(one, 2, StirLabels(one));
}

}  // namespace
