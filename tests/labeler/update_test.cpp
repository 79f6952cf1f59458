// Re-estimation of the prototypes: means, covariances, drops and packing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "labeler_testing.h"
#include "labeler_world.h"
#include "log_capture.h"
#include "tempdir.h"

namespace {

using Floats = std::vector<float>;
using Means = std::vector<int16_t>;

const char kTrace[] = "Sequence: DstMgrG ->UpdateProtos\n Process: Updating prototypes\n";

class UpdateTest : public ::testing::Test {
  protected:
    TempDir dir_{true};  // the training log
};

// Adds the vectors with the given label.
void AddLabelled(LabelerWorld& w, const std::vector<Means>& vectors, int16_t label) {
    for (const Means& v : vectors) w.labels.labels()[w.AddVector(v)] = label;
}

// Copies of the vectors, times each.
std::vector<Means> Repeat(const std::vector<Means>& vectors, int times) {
    std::vector<Means> out;
    for (int t = 0; t < times; ++t) out.insert(out.end(), vectors.begin(), vectors.end());
    return out;
}

Floats Row(const CovMgr& covars, int32_t d) {
    return Floats(covars.row(d), covars.row(d) + covars.entries());
}

// Variances 2 and 8 around (100, -50).
const std::vector<Means> kVariances2And8 = {{98, -54}, {100, -50}, {100, -50}, {102, -46}};
// Covariance ((4, 2), (2, 5)) around (10, -20).
const std::vector<Means> kFull425 = {{12, -17}, {12, -21}, {8, -23}, {8, -19}};
// Unit variances, no correlation, around (0, 4).
const std::vector<Means> kUnit = {{-1, 3}, {1, 5}, {-1, 5}, {1, 3}};

TEST_F(UpdateTest, MeansWithoutCovariances) {
    LabelerWorld w(2, 4, 12);
    for (int k = 0; k < 4; ++k) w.AddProto({0, 0});
    AddLabelled(w, {{5, -6}}, 1);
    // prototype 2 has no vectors
    AddLabelled(w, {{10, -10}, {11, -11}}, 3);     // 21 / 2 and -21 / 2
    AddLabelled(w, {{1, -1}, {0, 0}, {0, 0}}, 4);  // 1 / 3 and -1 / 3
    w.dst.CreateBins();
    w.dst.BinVectors();
    TrainingLogCapture log(DstMgrGTrace.Log, 2);
    EXPECT_EQ(Console(2, [&] { w.dst.UpdateProtos(0, 1.0f); }), kTrace);
    EXPECT_EQ(log.text(),
              "     Prototype 1 has 1 counts\n"
              "     Prototype 2 has 0 counts\n"
              "     Prototype 3 has 2 counts\n"
              "     Prototype 4 has 3 counts\n");
    ASSERT_EQ(w.protos.in_use(), 3);
    EXPECT_EQ(w.Mean(0), (Means{5, -6}));
    EXPECT_EQ(w.Mean(1), (Means{11, -11}));
    EXPECT_EQ(w.Mean(2), (Means{0, 0}));
}

TEST_F(UpdateTest, MeanOfSeventyThousandVectors) {
    // The sum, 2293690000, is beyond 32 bits.
    LabelerWorld w(1, 1, 70000);
    w.AddProto({0});
    AddLabelled(w, Repeat({{32767}}, 70000), 1);
    w.dst.CreateBins();
    w.dst.BinVectors();
    w.dst.UpdateProtos(0, 1.0f);
    ASSERT_EQ(w.protos.in_use(), 1);
    EXPECT_EQ(w.Mean(0), Means{32767});
}

// Three prototypes, the second dropped: the third moves to row 1 and the
// messages name prototype 2.
TEST_F(UpdateTest, DroppedPrototypesAndPacking) {
    struct Case {
        int full;
        std::vector<Means> second;
        const char* console;  // the message on the console, after the trace lines
        const char* log;
    } cases[] = {
        {0,
         {},
         "Prototype 2 has 0 counts, therefore thrown away",
         "     *** Prototype 2 has 0 counts, therefore thrown away\n"},
        {0,
         {{3, 3}},
         "Prototype 2 has 1 counts, therefore thrown away",
         "     *** Prototype 2 has 1 counts, therefore thrown away\n"},
        {0,
         {{3, 7}, {3, 7}},
         "Covar matrix for proto 2 not sym and pos def",
         "     Prototype 2 has 2 counts\n"
         "    Covar matrix for protot 2 not sym and pos def\n"},
        {1,
         {{3, 3}},
         "Prototype 2 has 1 counts, therefore thrown away",
         "     *** Prototype 2 has 1 counts, therefore thrown away\n"},
        // Covariance ((1, 1), (1, 1)): a zero residual in the last row.
        {1,
         {{0, 0}, {2, 2}},
         "Covar matrix for proto 2 not sym and pos def, rc=1",
         "     Prototype 2 has 2 counts\n"
         "    Covar matrix for protot 2 not sym and pos def, rc=1\n"},
        // On a line: the residual comes out below zero.
        {1,
         {{2, 10}, {1, 5}, {2, 10}},
         "Covar matrix for proto 2 not sym and pos def, rc=2",
         "     Prototype 2 has 3 counts\n"
         "    Covar matrix for protot 2 not sym and pos def, rc=2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.console);
        TempDir dir(true);  // a log of its own
        LabelerWorld w(2, 3, 12);
        CovMgr& out = w.NewCovars(c.full);
        w.dst.AttachOutputCovars(&out);
        for (int k = 0; k < 3; ++k) w.AddProto({0, 0});
        AddLabelled(w, c.full ? kFull425 : kVariances2And8, 1);
        AddLabelled(w, c.second, 2);
        AddLabelled(w, kUnit, 3);
        w.dst.CreateBins();
        w.dst.BinVectors();
        TrainingLogCapture log(DstMgrGTrace.Log, 2);
        EXPECT_EQ(Console(2, [&] { w.dst.UpdateProtos(0, 1.0f); }),
                  std::string(kTrace) + c.console + "\n");
        EXPECT_EQ(log.text(), std::string("     Prototype 1 has 4 counts\n") + c.log +
                                  "     Prototype 3 has 4 counts\n");

        ASSERT_EQ(w.protos.in_use(), 2);
        EXPECT_EQ(w.Mean(0), c.full ? (Means{10, -20}) : (Means{100, -50}));
        EXPECT_EQ(w.Mean(1), (Means{0, 4}));
        // The inverse covariance, off-diagonal entries doubled in a full row.
        EXPECT_EQ(Row(out, 0), c.full ? (Floats{0.3125f, -0.25f, 0.25f}) : (Floats{0.5f, 0.125f}));
        EXPECT_EQ(Row(out, 1), c.full ? (Floats{1.0f, 0.0f, 1.0f}) : (Floats{1.0f, 1.0f}));
        // No prior: the factor is the log determinant, ln 16 and ln 1.
        EXPECT_FLOAT_EQ(out.factors()[0], std::log(16.0f));
        EXPECT_EQ(out.factors()[1], 0.0f);
        EXPECT_EQ(out.priors()[0], 1.0f);
        EXPECT_EQ(out.priors()[1], 1.0f);
    }
}

TEST_F(UpdateTest, PriorAndNormalisationFactor) {
    struct Case {
        int full;
        int32_t frames;
        float prior, factor;
    } cases[] = {
        {0, 800, 0.125f, static_cast<float>(std::log(16.0) + 2 * std::log(8.0))},
        {1, 800, 0.125f, static_cast<float>(std::log(16.0) + 2 * std::log(8.0))},
        {0, 0, 1.0f, static_cast<float>(std::log(16.0))},
        {1, 0, 1.0f, static_cast<float>(std::log(16.0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.full << " " << c.frames);
        LabelerWorld w(2, 1, 200);
        CovMgr& out = w.NewCovars(c.full);
        w.dst.AttachOutputCovars(&out);
        w.AddProto({0, 0});
        AddLabelled(w, Repeat(c.full ? kFull425 : kVariances2And8, 50), 1);
        w.dst.CreateBins();
        w.dst.BinVectors();
        w.dst.UpdateProtos(c.frames, 0.5f);
        ASSERT_EQ(w.protos.in_use(), 1);
        EXPECT_EQ(out.priors()[0], c.prior);
        EXPECT_FLOAT_EQ(out.factors()[0], c.factor);
    }
}

// Cases where rounding n / frames to single precision before the product
// with the phone prior gives another prior than rounding once. The priors
// are the exact products n / frames x phone prior rounded once to single
// precision, and the factors ln 16 (as the float of the double log) minus
// 2 ln prior, rounded once, both computed with Python's fractions and
// decimal modules (60 digits); the twice-rounded prior is one unit in the
// last place above each.
TEST_F(UpdateTest, PriorIsRoundedOnce) {
    struct Case {
        float phone_prior;
        int32_t repeats, frames;  // n = 4 x repeats vectors
        float prior, factor;
    } cases[] = {
        {0.37f, 50, 312, 0x1.e5be5cp-3f, 0x1.69a138p+2f},
        {0.37f, 51, 390, 0x1.8c5de4p-3f, 0x1.83a84cp+2f},
        {0.0123f, 50, 238, 0x1.52b1c6p-7f, 0x1.7d567cp+3f},
        {0.0123f, 51, 205, 0x1.91148ep-7f, 0x1.72848ep+3f},
        {0.21f, 50, 275, 0x1.38c912p-3f, 0x1.a1f87ep+2f},
        {0.21f, 51, 390, 0x1.c1ee0ap-4f, 0x1.cc27f0p+2f},
    };
    for (int full : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << full << " " << c.frames);
            LabelerWorld w(2, 1, 4 * c.repeats);
            CovMgr& out = w.NewCovars(full);
            w.dst.AttachOutputCovars(&out);
            w.AddProto({0, 0});
            AddLabelled(w, Repeat(full ? kFull425 : kVariances2And8, c.repeats), 1);
            w.dst.CreateBins();
            w.dst.BinVectors();
            w.dst.UpdateProtos(c.frames, c.phone_prior);
            EXPECT_EQ(w.protos.in_use(), 1);
            if (w.protos.in_use() != 1) continue;
            EXPECT_EQ(out.priors()[0], c.prior);
            EXPECT_EQ(out.factors()[0], c.factor);
        }
    }
}

// A constant component can give a variance a little below 0 by rounding:
// 11,591 copies of 32767 give -1.685e-7. The prototype is dropped as one of
// zero variance, whether one or two of its variances are negative (one
// makes the log determinant NaN, two would leave it finite).
TEST_F(UpdateTest, VariancesBelowZeroAreZeroVariances) {
    constexpr int32_t kVectors = 11591;
    for (int32_t constant : {1, 2}) {
        SCOPED_TRACE(constant);
        const int32_t bands = constant + 1;
        LabelerWorld w(bands, 2, kVectors + 4);
        CovMgr& out = w.NewCovars(0);
        w.dst.AttachOutputCovars(&out);
        w.AddProto(Means(bands, 0));
        w.AddProto(Means(bands, 0));
        for (int32_t i = 0; i < kVectors; ++i) {
            Means v(bands, 32767);
            v[bands - 1] = static_cast<int16_t>(i % 2);
            w.labels.labels()[w.AddVector(v)] = 1;
        }
        // A second prototype of variances 1 that stays: kUnit, its first
        // component repeated in the middle.
        for (const Means& v : kUnit) {
            Means wide(bands, v[0]);
            wide[bands - 1] = v[1];
            w.labels.labels()[w.AddVector(wide)] = 2;
        }
        w.dst.CreateBins();
        w.dst.BinVectors();
        EXPECT_EQ(Console(2, [&] { w.dst.UpdateProtos(0, 1.0f); }),
                  std::string(kTrace) + "Covar matrix for proto 1 not sym and pos def\n");
        EXPECT_EQ(w.protos.in_use(), 1);
        if (w.protos.in_use() != 1) continue;
        EXPECT_EQ(Row(out, 0), Floats(bands, 1.0f));
    }
}

// Variances whose product is below the range of a double: 50 of 2^-30
// (diagonal) and a factor of 100 diagonal values of 2^-15 (full). The
// prototype is kept with its log determinant, -1500 ln 2 and -3000 ln 2
// (computed with Python's decimal module and rounded to single precision),
// and its inverse variances of 2^30.
TEST_F(UpdateTest, ProductBelowTheDoubleRangeKeepsThePrototype) {
    struct Case {
        int full;
        int32_t bands;
        float log_det;
    } cases[] = {{0, 50, -0x1.03ee22p+10f}, {1, 100, -0x1.03ee22p+11f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.full);
        LabelerWorld w(c.bands, 1, 1);
        CovMgr& out = w.NewCovars(c.full);
        w.dst.AttachOutputCovars(&out);
        w.AddProto(Means(c.bands, 0));
        w.dst.CreateBins();
        // All sums 0 and the squares 1: every variance is 1 / 2^30.
        w.dst.proto_counts()[0] = 1 << 30;
        int64_t* products = w.dst.integer_covar_bin(0);
        for (int32_t j = 0; j < c.bands; ++j) products[j * (j + 3) / 2] = 1;
        EXPECT_EQ(Console(2, [&] { w.dst.UpdateProtos(0, 1.0f); }), kTrace);
        EXPECT_EQ(w.protos.in_use(), 1);
        if (w.protos.in_use() != 1) continue;
        EXPECT_EQ(out.factors()[0], c.log_det);
        EXPECT_EQ(out.priors()[0], 1.0f);
        Floats inverse(out.entries(), 0.0f);
        for (int32_t j = 0; j < c.bands; ++j) inverse[c.full ? j * (j + 3) / 2 : j] = 0x1p30f;
        EXPECT_EQ(Row(out, 0), inverse);
        EXPECT_EQ(w.Mean(0), Means(c.bands, 0));
    }
}

// Full output at 50 bands: fewer vectors than bands are thrown away, as many
// go on to the factorisation, and the output row of a survivor is the
// inverse of the sample covariance.
TEST_F(UpdateTest, FullOutputAtFiftyBands) {
    constexpr int32_t kBands = 50;
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> value(-1000, 1000);
    for (int32_t n : {49, 50, 80}) {
        SCOPED_TRACE(n);
        TempDir dir(true);
        LabelerWorld w(kBands, 1, n);
        CovMgr& out = w.NewCovars(1);
        w.dst.AttachOutputCovars(&out);
        w.AddProto(Means(kBands, 0));
        std::vector<Means> vectors(n, Means(kBands));
        for (Means& v : vectors)
            for (int16_t& x : v) x = static_cast<int16_t>(value(rng));
        AddLabelled(w, vectors, 1);
        w.dst.CreateBins();
        w.dst.BinVectors();
        TrainingLogCapture log(DstMgrGTrace.Log, 2);
        const std::string console = Console(2, [&] { w.dst.UpdateProtos(0, 1.0f); });
        const std::string text = log.text();
        const std::string counts = "Prototype 1 has " + std::to_string(n) + " counts";
        if (n < kBands) {
            EXPECT_EQ(console, std::string(kTrace) + counts + ", therefore thrown away\n");
            EXPECT_EQ(w.protos.in_use(), 0);
            continue;
        }
        EXPECT_EQ(text.rfind("     " + counts + "\n", 0), 0u) << text;
        EXPECT_EQ(console.find("thrown away"), std::string::npos);
        if (n == kBands) continue;  // rank 49: the factorisation decides

        ASSERT_EQ(w.protos.in_use(), 1);
        // The sample covariance, from the centred vectors.
        std::vector<double> mean(kBands, 0.0);
        for (const Means& v : vectors)
            for (int32_t j = 0; j < kBands; ++j) mean[j] += v[j] / static_cast<double>(n);
        auto covariance = [&](int32_t r, int32_t c) {
            double sum = 0.0;
            for (const Means& v : vectors) sum += (v[r] - mean[r]) * (v[c] - mean[c]);
            return sum / n;
        };
        // The symmetric inverse from the output row, halving its doubled entries.
        auto inverse = [&](int32_t r, int32_t c) {
            if (c > r) std::swap(r, c);
            const float value = out.row(0)[r * (r + 1) / 2 + c];
            return c == r ? value : value / 2.0;
        };
        double worst = 0.0;
        for (int32_t r = 0; r < kBands; ++r)
            for (int32_t c = 0; c < kBands; ++c) {
                double sum = 0.0;
                for (int32_t k = 0; k < kBands; ++k) sum += inverse(r, k) * covariance(k, c);
                worst = std::max(worst, std::fabs(sum - (r == c ? 1.0 : 0.0)));
            }
        EXPECT_LT(worst, 1e-4);
        for (int32_t j = 0; j < kBands; ++j)
            EXPECT_EQ(w.protos.row(0)[j], static_cast<int16_t>(std::lround(mean[j])));
    }
}

// Bins whose results are out of range, or bins as no vectors can give (a
// faulty adapter could return them): nothing is written and the prototype
// is dropped as not positive definite.
TEST_F(UpdateTest, NonFiniteResultsAreNeverWritten) {
    constexpr int32_t kBands = 50;
    enum class Bins {
        kNegativeVariance,
        kIllConditioned,  // the inverse is beyond single precision
    };
    struct Case {
        int full;
        Bins bins;
        const char* message;
    } cases[] = {
        {0, Bins::kNegativeVariance, "Covar matrix for proto 1 not sym and pos def"},
        {1, Bins::kIllConditioned, "Covar matrix for proto 1 not sym and pos def, rc=3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        LabelerWorld w(kBands, 1, 1);
        CovMgr& out = w.NewCovars(c.full);
        w.dst.AttachOutputCovars(&out);
        w.AddProto(Means(kBands, 0));
        w.dst.CreateBins();
        // All sums 0, so the covariance is the product sums over the count.
        int64_t* products = w.dst.integer_covar_bin(0);
        switch (c.bins) {
            case Bins::kNegativeVariance:
                w.dst.proto_counts()[0] = 2;
                for (int32_t j = 0; j < kBands; ++j) products[j * (j + 3) / 2] = j == 0 ? -2 : 2;
                break;
            case Bins::kIllConditioned:
                // L * L^T for L with 1 on its diagonal and -2 below it: the
                // entries of the inverse grow as powers of 3.
                w.dst.proto_counts()[0] = kBands;
                for (int32_t r = 0; r < kBands; ++r)
                    for (int32_t col = 0; col <= r; ++col)
                        products[r * (r + 1) / 2 + col] =
                            kBands * (col == r ? 1 + 4 * r : 4 * col - 2);
                break;
        }
        for (int32_t e = 0; e < out.entries(); ++e) out.row(0)[e] = -7.0f;
        out.factors()[0] = out.priors()[0] = -7.0f;

        EXPECT_EQ(Console(2, [&] { w.dst.UpdateProtos(0, 1.0f); }),
                  std::string(kTrace) + c.message + "\n");
        EXPECT_EQ(w.protos.in_use(), 0);
        EXPECT_EQ(Row(out, 0), Floats(out.entries(), -7.0f));
        EXPECT_EQ(out.factors()[0], -7.0f);
        EXPECT_EQ(out.priors()[0], -7.0f);
    }
}

}  // namespace
