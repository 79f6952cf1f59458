// The fast forms of labelling and binning against the plain form, bit for
// bit: labels, moves, bins, log lines and trace lines, in every form this
// processor has, on random data and on inputs made to catch their shortcuts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "forms_agree.h"
#include "kernel_forms.h"
#include "labeler/label_kernels.h"
#include "labeler_testing.h"
#include "labeler_world.h"
#include "log_capture.h"
#include "tempdir.h"

namespace {

// The plain form's label of vector 0 when no vector has a label yet.
int16_t PlainFirstLabelFromNone(LabelerWorld& w) {
    ForcedKernels forced(KernelSet::kPlain);
    w.labels.ClearLabels();
    w.dst.LabelVectors();
    return w.Labels()[0];
}

// ---- random data

TEST(KernelsTest, RandomDataInEveryMode) {
    struct Case {
        Mode mode;
        Spread spread;
        int32_t vectors;
    } cases[] = {
        {Mode::kEuclidean, {-3000, 3000, 2500}, 1003},
        {Mode::kEuclidean, {-8000, 8000, 6000}, 1003},    // sums past 2^32
        {Mode::kEuclidean, {-32768, 32767, 65535}, 517},  // differences up to 65535
        {Mode::kDiagonal, {-3000, 3000, 2500}, 1003},
        {Mode::kDiagonal, {-32768, 32767, 65535}, 517},
        {Mode::kFull, {-3000, 3000, 2500}, 203},
        {Mode::kFull, {-32768, 32767, 65535}, 101},
    };
    std::mt19937 rng(20240611);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Name(c.mode) << " " << c.spread.highest);
        LabelerWorld w(50, 8, c.vectors);  // P = capacity
        CovMgr* covars = UseMode(w, c.mode);
        FillRandom(w, covars, c.spread, c.vectors, rng);
        w.dst.CreateBins();
        ExpectFormsAgree(w, 3, StirLabels(w));
    }
}

TEST(KernelsTest, OnePrototypeAndOddSizes) {
    // P = 1; 7 bands (an odd count and less than a lane block); and 64 bands.
    struct Case {
        int32_t bands, protos, vectors;
    } cases[] = {{50, 1, 40}, {7, 5, 37}, {64, 12, 70}};
    std::mt19937 rng(5);
    for (Mode mode : {Mode::kEuclidean, Mode::kDiagonal, Mode::kFull}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << Name(mode) << " bands " << c.bands << " P " << c.protos);
            LabelerWorld w(c.bands, c.protos, c.vectors);
            CovMgr* covars = UseMode(w, mode);
            FillRandom(w, covars, {-2000, 2000, 3000}, c.vectors, rng);
            w.dst.CreateBins();
            ExpectFormsAgree(w, 2, StirLabels(w));
        }
    }
}

TEST(KernelsTest, EuclideanWithAndWithoutThePrototypeTable) {
    // The table of distances apart (label_kernels.h) with just enough vectors
    // per prototype and with one vector fewer, with many prototypes, and
    // without it for many more. Narrow and wide spreads, with exact ties
    // (FillRandom repeats prototype 2).
    constexpr int32_t kSmall = kEuclideanTableSmall + 1;
    constexpr int32_t kEach = kEuclideanTableVectors;
    struct Case {
        int32_t protos, vectors;
        Spread spread;
    } cases[] = {
        {kSmall, kSmall * kEach, {-3000, 3000, 2500}},
        {kSmall, kSmall * kEach - 1, {-3000, 3000, 2500}},
        {200, 200 * kEach, {-3000, 3000, 2500}},
        {100, 1003, {-32768, 32767, 65535}},
        {1000, 1500, {-8000, 8000, 1500}},
        {1000, 1500, {-32768, 32767, 65535}},
    };
    static_assert(200 <= kEuclideanTableProtos && 1000 > kEuclideanTableProtos);
    std::mt19937 rng(8000);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "P " << c.protos << " vectors " << c.vectors
                                        << " spread " << c.spread.highest);
        LabelerWorld w(50, c.protos, c.vectors);
        FillRandom(w, nullptr, c.spread, c.vectors, rng);
        w.dst.CreateBins();
        ExpectFormsAgree(w, 2, StirLabels(w));
    }
}

TEST(KernelsTest, PartitionedVectorStorage) {
    // 41,000 rows of 50 values are over the contiguous limit.
    LabelerWorld w(50, 6, 41000);
    ASSERT_EQ(w.vectors.kind(), storage::kPartitioned);
    std::mt19937 rng(9);
    for (Mode mode : {Mode::kEuclidean, Mode::kDiagonal}) {
        SCOPED_TRACE(Name(mode));
        w.vectors.set_in_use(0);
        w.protos.set_in_use(0);
        CovMgr* covars = UseMode(w, mode);
        FillRandom(w, covars, {-3000, 3000, 2500}, 300, rng);
        if (!w.dst.has_bins()) w.dst.CreateBins();
        w.labels.ClearLabels();
        ExpectFormsAgree(w, 2);
    }
}

// ---- crafted cases

TEST(KernelsTest, EuclideanSumsAround2To32) {
    // From the origin, with every component of prototype 1 at a and of 2 at
    // -b: 50 components of 9269 sum to 2^32 + 750,754 and of 9268 to
    // 2^32 - 215,296, so a 32-bit sum would put 1 first; 42 components of
    // 10113 pass 2^32 and of 10112 do not, so a 32-bit sum of the last 42
    // would put 1 first, though 2 is nearer over all 50; 100 components of
    // 6554 pass 2^32 only after the first 64 (2^32 + 524,304), and of 6553
    // do not (2^32 - 786,396).
    struct Case {
        int32_t bands;
        int16_t a, b;
    } cases[] = {{50, 9269, 9268}, {50, 10113, 10112}, {100, 6554, 6553}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        LabelerWorld w(c.bands, 3, 40);
        w.AddProto(std::vector<int16_t>(c.bands, c.a));
        w.AddProto(std::vector<int16_t>(c.bands, static_cast<int16_t>(-c.b)));
        w.AddProto(std::vector<int16_t>(c.bands, 20000));
        for (int i = 0; i < 40; ++i) {
            std::vector<int16_t> v(c.bands, 0);
            v[i % c.bands] = static_cast<int16_t>(i % 2 == 0 ? 1 : -1);  // some nearer one side
            w.AddVector(v);
        }
        w.dst.CreateBins();
        ExpectFormsAgree(w, 2);
        EXPECT_EQ(PlainFirstLabelFromNone(w), 2);
    }
}

TEST(KernelsTest, EuclideanDistancesAtTheTopOf32Bits) {
    // Vectors at the origin, labelled 1, and two prototypes at squared
    // distances next to 2^32 - 1, the largest 32-bit sum: the fast forms
    // keep sums below it in 32 bits and take one that reaches it as unknown.
    // Each row: 46 components of 9268, then four that make up the distance.
    auto row = [](std::vector<int16_t> tail) {
        std::vector<int16_t> r(46, 9268);
        r.insert(r.end(), tail.begin(), tail.end());
        return r;
    };
    const std::vector<int16_t> below = row({9368, 9337, 9194, 9181});  // 2^32 - 2
    const std::vector<int16_t> top = row({9361, 9330, 9301, 9087});    // 2^32 - 1
    const std::vector<int16_t> above = row({9364, 9336, 9220, 9160});  // 2^32
    // Far past 2^32, and more than twice 2^32 - 1 from near: taken as the
    // distance of far, 2^32 - 1 would leave near out.
    const std::vector<int16_t> far(50, 16000), near(50, -3000);
    // 100 components: 8 of 23171 (2^32 + 194,632) in the components that
    // share one 32-bit lane of the rows' sums, the rest 0; and all of 1000.
    std::vector<int16_t> lane(100, 0);
    for (int j : {0, 1, 32, 33, 64, 65, 96, 97}) lane[j] = 23171;
    const std::vector<int16_t> thousands(100, 1000);
    struct Case {
        const std::vector<int16_t>& first;  // prototype 1, where the vectors start
        const std::vector<int16_t>& second;
        int64_t first_distance;
        int16_t nearest;
    } cases[] = {{below, top, 0xfffffffeLL, 1},   {top, below, 0xffffffffLL, 2},
                 {below, above, 0xfffffffeLL, 1}, {above, top, 0x100000000LL, 2},
                 {top, above, 0xffffffffLL, 1},   {above, below, 0x100000000LL, 2},
                 {far, near, 12800000000LL, 2},   {lane, thousands, 0x100000000LL + 194632, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << &c - cases);
        const int32_t bands = static_cast<int32_t>(c.first.size());
        const std::vector<int16_t> origin(bands, 0);
        ASSERT_EQ(EuclideanDistance(origin.data(), c.first.data(), bands), c.first_distance);
        LabelerWorld w(bands, 2, 40);
        w.AddProto(c.first);
        w.AddProto(c.second);
        for (int i = 0; i < 40; ++i) w.AddVector(origin);
        std::fill(w.labels.labels(), w.labels.labels() + 40, int16_t{1});
        w.dst.CreateBins();
        ExpectFormsAgree(w);
        ForcedKernels forced(KernelSet::kPlain);
        w.dst.LabelVectors();
        EXPECT_EQ(w.Labels(), std::vector<int16_t>(40, c.nearest));
    }
}

TEST(KernelsTest, EuclideanTieAtTheTriangleBound) {
    // Prototype 1 at the origin and 2 at 2a on the first axis, a = 1000; the
    // vectors at a are as near to both, and 2 is exactly as far from 1 as
    // twice their distance, the bound at which the triangle inequality no
    // longer shows 2 strictly farther. The vectors name no prototype, so
    // their start label is that of the vector before them, 2: the plain
    // scan keeps 2, where leaving 2 out for the bound would give 1.
    LabelerWorld w(50, 2, 33);
    std::vector<int16_t> second(50, 0), tied(50, 0);
    second[0] = 2000;
    tied[0] = 1000;
    w.AddProto(std::vector<int16_t>(50, 0));
    w.AddProto(second);
    w.AddVector(second);
    for (int i = 1; i < 33; ++i) w.AddVector(tied);
    int16_t* labels = w.labels.labels();
    labels[0] = 2;
    for (int i = 1; i < 33; ++i) labels[i] = i % 3 == 0 ? 0 : i % 3 == 1 ? -3 : 3;
    w.dst.CreateBins();
    ExpectFormsAgree(w);
    ForcedKernels forced(KernelSet::kPlain);
    w.dst.LabelVectors();
    EXPECT_EQ(w.Labels(), std::vector<int16_t>(33, 2));
}

TEST(KernelsTest, TiesAndNearTies) {
    // Prototypes 1 and 2 are the same point; 3 and 4 are the same point with
    // factors one unit in the last place apart. Each vector sits at equal or
    // nearly equal distance from a pair, so the start label and the lowest
    // number decide.
    for (Mode mode : {Mode::kEuclidean, Mode::kDiagonal, Mode::kFull}) {
        SCOPED_TRACE(Name(mode));
        LabelerWorld w(50, 4, 64);
        CovMgr* covars = UseMode(w, mode);
        std::vector<int16_t> a(50, 100), b(50, -100);
        w.AddProto(a);
        w.AddProto(a);
        w.AddProto(b);
        w.AddProto(b);
        for (int32_t k = 0; covars && k < 4; ++k) SetUnit(*covars, k, 7.0f);
        if (covars) covars->factors()[3] = std::nextafter(7.0f, 100.0f);
        std::mt19937 rng(3);
        std::uniform_int_distribution<int> jitter(-1, 1);
        for (int i = 0; i < 64; ++i) {
            std::vector<int16_t> v = i % 2 == 0 ? a : b;
            for (int16_t& x : v) x = static_cast<int16_t>(x + jitter(rng));
            w.AddVector(v);
        }
        w.dst.CreateBins();
        ExpectFormsAgree(w, 3, [&w](int pass) {
            // Start labels all over the pairs.
            for (int32_t i = 0; i < 64; ++i)
                w.labels.labels()[i] = static_cast<int16_t>((i * 7 + pass) % 5);
        });
    }
}

TEST(KernelsTest, ExtendedIntermediatesDecide) {
    // The labeler's own crafted cases of the plain form (kCraftedCases).
    for (const Crafted& c : kCraftedCases) {
        SCOPED_TRACE(Name(c.mode));
        // The crafted pair among others, in every lane of a block.
        LabelerWorld w(2, 2, 40);
        UseCrafted(w, c);
        for (int i = 0; i < 40; ++i) w.AddVector({c.vector, static_cast<int16_t>(7 + i % 3)});
        w.dst.CreateBins();
        ExpectFormsAgree(w, 2);
        EXPECT_EQ(PlainFirstLabelFromNone(w), 2);
    }
}

TEST(KernelsTest, FullStepJustBelowAMidpoint) {
    // Row 1 of the triangle: t = 1 * -2^-70, then t + 1549 * (10831 * 2^-24)
    // = 1 + 3 * 2^-24 - 2^-70. In extended precision that is the midpoint
    // 1 + 3 * 2^-24, which rounds to even, up; rounded once it goes down.
    // Prototype 2 sits at prototype 1's distance, and is the start.
    LabelerWorld w(2, 2, 20);
    CovMgr* covars = UseMode(w, Mode::kFull);
    w.AddProto({0, 0});
    w.AddProto({1, 1549});
    float* row = covars->row(0);
    row[0] = 0.0f;
    row[1] = -0x1p-70f;
    row[2] = 10831 * 0x1p-24f;
    covars->factors()[0] = 0.0f;
    float work[2];
    const std::vector<int16_t> v{1, 1549};
    const float plain = FullGaussianDistance(v.data(), w.protos.row(0), row, 0.0f, 2, work);
    ASSERT_EQ(plain, 1549.0f + 3 * 0x1p-13f);
    SetUnit(*covars, 1, plain);
    for (int i = 0; i < 20; ++i) w.AddVector(v);
    for (int i = 0; i < 20; ++i) w.labels.labels()[i] = 2;
    w.dst.CreateBins();
    ExpectFormsAgree(w);
    ForcedKernels forced(BestKernels());
    w.dst.LabelVectors();
    EXPECT_EQ(w.Labels(), std::vector<int16_t>(20, 2));
}

TEST(KernelsTest, DiagonalWeightsOutsideTheBoundedCase) {
    // A negative weight makes the plain scan's early stop matter: prototype
    // 2 passes the best after its first component, which stops its scan,
    // though its second component would bring it below. Zero, infinite and
    // NaN weights and factors go through the plain form's arithmetic.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float w0, w1, g;
    } cases[] = {{1.0f, -1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {inf, 1.0f, 0.0f},
                 {nan, 1.0f, 0.0f},   {1.0f, 1.0f, inf},  {1.0f, 1.0f, nan}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w0 << " " << c.w1 << " " << c.g);
        LabelerWorld w(2, 2, 20);
        CovMgr* covars = UseMode(w, Mode::kDiagonal);
        w.AddProto({0, 0});
        w.AddProto({4, 30});
        SetUnit(*covars, 0, 5.0f);
        SetUnit(*covars, 1, c.g);
        covars->row(1)[0] = c.w0;
        covars->row(1)[1] = c.w1;
        for (int i = 0; i < 20; ++i) w.AddVector({static_cast<int16_t>(i % 4), 0});
        w.dst.CreateBins();
        ExpectFormsAgree(w, 2, [&w](int) {
            for (int32_t i = 0; i < 20; ++i) w.labels.labels()[i] = static_cast<int16_t>(1 + i % 2);
        });
    }
}

TEST(KernelsTest, FullWeightsThatAreNotFiniteOrSubnormal) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float odd : {inf, -inf, nan, 1e-42f, -3e-39f}) {
        SCOPED_TRACE(odd);
        LabelerWorld w(3, 3, 20);
        CovMgr* covars = UseMode(w, Mode::kFull);
        w.AddProto({0, 0, 0});
        w.AddProto({3, -2, 1});
        w.AddProto({0, 1, 0});
        for (int32_t k = 0; k < 3; ++k) SetUnit(*covars, k, 0.5f * k);
        covars->row(1)[1] = odd;  // an off-diagonal entry of prototype 2
        covars->row(2)[5] = odd;  // the last diagonal entry of prototype 3
        for (int i = 0; i < 20; ++i)
            w.AddVector({static_cast<int16_t>(i % 3), static_cast<int16_t>(-i % 2), 0});
        w.dst.CreateBins();
        ExpectFormsAgree(w, 2);
    }
}

// ---- bounds carried across iterations

// Changes between iterations that break what carried bounds or sums rest on.
enum class Stir { kNone, kNudge, kJump, kSwap, kDrop, kAdd, kRelabel };

const char* StirName(Stir stir) {
    const char* names[] = {"none", "nudge", "jump", "swap", "drop", "add", "relabel"};
    return names[static_cast<int>(stir)];
}

// Before every other iteration from the second: prototypes moved by one unit
// in one component or onto another's place, two prototypes' rows swapped,
// the last prototype dropped or a new one added (a vector's row as its mean),
// or labels set to name none, another or a negative number.
// The same changes before the same iteration in every run (seeded by it).
std::function<void(int)> StirFor(LabelerWorld& w, Stir stir) {
    return [&w, stir](int pass) {
        if (pass == 0 || pass % 2 == 0) return;
        std::mt19937 rng(static_cast<uint32_t>(pass));
        const int32_t protos = w.protos.in_use();
        const int32_t bands = w.protos.bands();
        std::uniform_int_distribution<int32_t> any(0, protos - 1), band(0, bands - 1);
        std::uniform_int_distribution<int32_t> vector(0, w.vectors.in_use() - 1);
        switch (stir) {
            case Stir::kNone:
                break;
            case Stir::kNudge:
                for (int32_t k = 0; k < protos; k += 2) {
                    int16_t& x = w.protos.row(k)[band(rng)];
                    x = static_cast<int16_t>(x < 32767 ? x + 1 : x - 1);
                }
                break;
            case Stir::kJump: {
                const int32_t k = any(rng);
                const std::vector<int16_t> to = w.Mean(any(rng));
                std::copy(to.begin(), to.end(), w.protos.row(k));
                break;
            }
            case Stir::kSwap:
                if (protos >= 2) {
                    std::vector<int16_t> first = w.Mean(0), last = w.Mean(protos - 1);
                    std::copy(last.begin(), last.end(), w.protos.row(0));
                    std::copy(first.begin(), first.end(), w.protos.row(protos - 1));
                }
                break;
            case Stir::kDrop:
                if (protos >= 2) w.protos.set_in_use(protos - 1);
                break;
            case Stir::kAdd:
                if (protos < w.protos.capacity()) {
                    const int16_t* row = w.vectors.row(vector(rng));
                    w.AddProto(std::vector<int16_t>(row, row + bands));
                }
                break;
            case Stir::kRelabel:
                for (int32_t i = 0; i < w.vectors.in_use(); i += 7)
                    w.labels.labels()[i] = static_cast<int16_t>(i % 3 == 0   ? 0
                                                                : i % 3 == 1 ? -2
                                                                             : any(rng) + 1);
                break;
        }
    };
}

TEST(KernelsTest, IterationsWithCarriedBounds) {
    // Clusters some of which start with two prototypes or none, as a phone's
    // iterations from its first means; wide spreads for the wide sums; the
    // fewest and the most prototypes the bounds are carried for, and one
    // more; every change between iterations the bounds must notice.
    struct Case {
        int32_t protos, vectors;
        Spread spread;
        Stir stir;
    } cases[] = {
        {10, 1500, {-8000, 8000, 1500}, Stir::kNone},
        {30, 1500, {-8000, 8000, 1500}, Stir::kNone},
        {10, 1003, {-3000, 3000, 2500}, Stir::kNudge},
        {10, 1003, {-3000, 3000, 2500}, Stir::kJump},
        {10, 1003, {-3000, 3000, 2500}, Stir::kSwap},
        {10, 1003, {-3000, 3000, 2500}, Stir::kDrop},
        {12, 1003, {-3000, 3000, 2500}, Stir::kAdd},
        {10, 1003, {-3000, 3000, 2500}, Stir::kRelabel},
        {8, 517, {-32768, 32767, 65535}, Stir::kNudge},
        {1, 100, {-3000, 3000, 2500}, Stir::kNone},
        {2, 300, {-3000, 3000, 2500}, Stir::kNudge},
        {kMaxCarriedProtos, 2000, {-8000, 8000, 3000}, Stir::kJump},
        {kMaxCarriedProtos + 1, 2000, {-8000, 8000, 3000}, Stir::kNone},
    };
    std::mt19937 rng(2412);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "P " << c.protos << " spread " << c.spread.highest
                                        << " stir " << StirName(c.stir));
        LabelerWorld w(50, c.protos, c.vectors);
        FillRandom(w, nullptr, c.spread, c.vectors, rng);
        if (c.stir == Stir::kAdd) w.protos.set_in_use(c.protos - 4);
        // From no labels, as a phone's first iteration.
        w.labels.ClearLabels();
        w.dst.CreateBins();
        ExpectIterationsAgree(w, 12, StirFor(w, c.stir));
    }
}

TEST(KernelsTest, CarriedBoundsAtTies) {
    // Vector 0 at v, labelled 1 after the first iteration; prototype 2 held
    // by a vector of its own. Between the first and the second iteration the
    // prototypes move from a0, b0 to a1, b1 (the rest of the components 0,
    // or all at `base`): to a tie that keeps label 1, just past it, or with
    // the moves that a bound leaving out one of them would miss; at
    // distances near 2^35 where the square roots round. The third iteration
    // puts them back.
    struct Point {
        int16_t x, y;
    };
    constexpr int16_t F = 30000;
    struct Case {
        const char* name;
        int16_t base;  // every other component of the prototypes
        Point v, a0, b0, a1, b1;
        int16_t label;  // of vector 0 in the second iteration
    } cases[] = {
        {"b moves to a tie", 0, {0, 0}, {3, 4}, {0, 13}, {3, 4}, {0, 5}, 1},
        {"b moves past the tie", 0, {0, 0}, {3, 4}, {5, 12}, {3, 4}, {4, 2}, 2},
        {"a moves away", 0, {0, 0}, {3, 4}, {0, 6}, {3, 6}, {0, 6}, 2},
        {"a moves to a tie", 0, {0, 0}, {3, 4}, {0, 6}, {0, 6}, {0, 6}, 1},
        {"both move by one", 0, {0, 0}, {0, 10}, {0, -12}, {0, 11}, {0, -11}, 1},
        {"both move by one, past", 0, {0, 0}, {0, 10}, {0, -12}, {0, 12}, {0, -11}, 2},
        // b straight towards v, so that the triangle inequality is tight: a
        // bound short by the difference of the roots would keep a.
        {"b nearer by 1/60", 0, {0, 0}, {30, 1}, {0, 40}, {30, 1}, {0, 30}, 2},
        {"b nearer by 1/60000", 0, {0, 0}, {30000, 1}, {0, 32000}, {30000, 1}, {0, 30000}, 2},
        {"far, past by 1", F, {-F, -F}, {F, F}, {F, F + 1}, {F, F}, {F - 1, F}, 2},
        {"far, 2 short", F, {-F, -F}, {F, F}, {F, F + 1}, {F, F}, {F - 1, F + 1}, 1},
        {"far, a tie in squares", F, {-F, -F}, {F, F}, {F + 1, F}, {F, F}, {F, F}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LabelerWorld w(50, 2, 20);
        auto row = [&c](Point p, int16_t base) {
            std::vector<int16_t> r(50, base);
            r[0] = p.x;
            r[1] = p.y;
            return r;
        };
        w.AddProto(row(c.a0, c.base));
        w.AddProto(row(c.b0, c.base));
        for (int32_t i = 0; i < 19; ++i) w.AddVector(row(c.v, c.base == 0 ? 0 : -F));
        w.AddVector(row(c.b0, c.base));
        w.labels.ClearLabels();
        w.dst.CreateBins();
        auto place = [&](Point a, Point b) {
            w.protos.set_in_use(2);
            const std::vector<int16_t> ra = row(a, c.base), rb = row(b, c.base);
            std::copy(ra.begin(), ra.end(), w.protos.row(0));
            std::copy(rb.begin(), rb.end(), w.protos.row(1));
        };
        const auto stir = [&](int pass) {
            if (pass == 1)
                place(c.a1, c.b1);
            else
                place(c.a0, c.b0);
        };
        ExpectIterationsAgree(w, 3, stir);
        const std::vector<IterationResult> plain = Iterations(w, KernelSet::kPlain, 3, false, stir);
        EXPECT_EQ(plain[0].labels[0], 1);
        EXPECT_EQ(plain[1].labels[0], c.label);
    }
}

// ---- what the plain form writes

TEST(KernelsTest, LogAndTraceLinesAreThePlainForms) {
    for (Mode mode : {Mode::kEuclidean, Mode::kDiagonal, Mode::kFull}) {
        SCOPED_TRACE(Name(mode));
        LabelerWorld w(4, 3, 20);
        CovMgr* covars = UseMode(w, mode);
        std::mt19937 rng(17);
        FillRandom(w, covars, {-50, 50, 30}, 20, rng);
        w.dst.CreateBins();
        auto run = [&](KernelSet form, bool log) {
            ForcedKernels forced(form);
            w.labels.ClearLabels();
            if (!log) return Console(2, [&] { w.dst.LabelVectors(); });
            TempDir dir(true);
            TrainingLogCapture capture(DstMgrGTrace.Log, 3);
            w.dst.LabelVectors();
            return capture.text();
        };
        for (bool log : {true, false}) {
            const std::string plain = run(KernelSet::kPlain, log);
            // The full mode writes no log lines.
            if (!log || mode != Mode::kFull) {
                EXPECT_NE(plain, "") << (log ? "log" : "console");
            }
            for (KernelSet form : SupportedForms())
                EXPECT_EQ(run(form, log), plain) << KernelsName(form);
        }
    }
}

// ---- binning

struct Bins {
    std::vector<int64_t> means, products;
    std::vector<int32_t> counts;
    bool operator==(const Bins&) const = default;
};

Bins BinIn(LabelerWorld& w, KernelSet form) {
    ForcedKernels forced(form);
    w.dst.ClearBins();
    w.dst.BinVectors();
    Bins bins;
    const int32_t bands = w.protos.bands();
    const int32_t rows = w.protos.capacity();
    for (int32_t k = 0; k < rows; ++k) {
        bins.means.insert(bins.means.end(), w.dst.mean_bin(k), w.dst.mean_bin(k) + bands);
        if (w.dst.has_covar_bins()) {
            const int64_t* p = w.dst.integer_covar_bin(k);
            bins.products.insert(bins.products.end(), p, p + bands * (bands + 1) / 2);
        }
    }
    bins.counts.assign(w.dst.proto_counts(), w.dst.proto_counts() + rows);
    return bins;
}

void ExpectBinsAgree(LabelerWorld& w) {
    const Bins plain = BinIn(w, KernelSet::kPlain);
    for (KernelSet form : SupportedForms())
        EXPECT_TRUE(BinIn(w, form) == plain) << KernelsName(form);
}

TEST(KernelsTest, BinsOfRandomLabels) {
    // Labels 0, negative, and up to the capacity (above P); values over the
    // whole 16-bit range, the extremes included.
    std::mt19937 rng(31);
    std::uniform_int_distribution<int> value(-32768, 32767);
    std::uniform_int_distribution<int> label(-2, 9);
    for (int full : {0, 1}) {
        for (int32_t bands : {50, 7}) {
            SCOPED_TRACE(testing::Message() << "full " << full << " bands " << bands);
            LabelerWorld w(bands, 9, 1001);
            w.protos.set_in_use(6);
            w.dst.AttachOutputCovars(&w.NewCovars(full));
            w.dst.CreateBins();
            for (int32_t i = 0; i < 1001; ++i) {
                std::vector<int16_t> v(bands);
                for (int16_t& x : v)
                    x = static_cast<int16_t>(i % 7 == 0 ? (i % 2 ? 32767 : -32768) : value(rng));
                w.AddVector(v);
                w.labels.labels()[i] = static_cast<int16_t>(label(rng));
            }
            ExpectBinsAgree(w);
            w.dst.AttachOutputCovars(nullptr);  // component sums and counts only
            ExpectBinsAgree(w);
        }
    }
}

TEST(KernelsTest, BinsOfManyLargeVectorsOfOneLabel) {
    // 70,000 vectors of one label at the extremes: component sums past what
    // 32 bits hold, products at the largest magnitude, and squares whose
    // 32-bit sums reach exactly 2^32 (four of 2^30) or stop just short of it.
    for (int full : {0, 1})
        for (int16_t extreme : {int16_t{32767}, int16_t{-32768}}) {
            SCOPED_TRACE(testing::Message() << "full " << full << " extreme " << extreme);
            LabelerWorld w(3, 2, 70000);
            w.dst.AttachOutputCovars(&w.NewCovars(full));
            w.dst.CreateBins();
            for (int32_t i = 0; i < 70000; ++i) {
                w.AddVector({extreme, static_cast<int16_t>(-extreme - 1), extreme});
                w.labels.labels()[i] = 2;
            }
            ExpectBinsAgree(w);
            ForcedKernels forced(BestKernels());
            w.dst.ClearBins();
            w.dst.BinVectors();
            EXPECT_EQ(w.dst.mean_bin(1)[0], int64_t{extreme} * 70000);
            EXPECT_EQ(w.dst.integer_covar_bin(1)[0], int64_t{extreme} * extreme * 70000);
        }
}

}  // namespace
