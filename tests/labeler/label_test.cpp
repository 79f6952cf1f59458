// Labelling: the three distances, the start label, the tie-break, the moves
// and the log lines, against a naive reference written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "labeler_testing.h"
#include "labeler_world.h"
#include "log_capture.h"
#include "tempdir.h"

namespace {

// ---- the naive reference: every distance in full, then the labelling rule

int64_t ReferenceEuclidean(const int16_t* v, const int16_t* mean, int32_t bands) {
    int64_t sum = 0;
    for (int32_t j = 0; j < bands; ++j) {
        const int64_t d = int64_t{v[j]} - int64_t{mean[j]};
        sum += d * d;
    }
    return sum;
}

// Wide is the type each product and sum is formed in before it is rounded
// to float: long double as the labeler does, double to show that it matters.
template <class Wide>
float ReferenceDiagonal(const int16_t* v, const int16_t* mean, const float* w, float g,
                        int32_t bands) {
    float s = g;
    for (int32_t j = 0; j < bands; ++j) {
        const int64_t d = int64_t{v[j]} - int64_t{mean[j]};
        const float square = static_cast<float>(d * d);
        const Wide product = static_cast<Wide>(square) * static_cast<Wide>(w[j]);
        s = static_cast<float>(static_cast<Wide>(s) + product);
    }
    return s;
}

template <class Wide>
float ReferenceFull(const int16_t* v, const int16_t* mean, const float* w, float g, int32_t bands) {
    std::vector<float> d(bands);
    for (int32_t j = 0; j < bands; ++j) d[j] = static_cast<float>(v[j] - mean[j]);
    float e = g;
    int32_t idx = 0;
    for (int32_t j = 0; j < bands; ++j) {
        float t = 0.0f;
        for (int32_t c = 0; c <= j; ++c) {
            const Wide product = static_cast<Wide>(d[c]) * static_cast<Wide>(w[idx++]);
            t = static_cast<float>(static_cast<Wide>(t) + product);
        }
        const Wide product = static_cast<Wide>(d[j]) * static_cast<Wide>(t);
        e = static_cast<float>(static_cast<Wide>(e) + product);
    }
    return e;
}

struct Pass {
    std::vector<int16_t> labels;
    int32_t moves = 0;
};

// One labelling pass over the world's vectors from the labels they hold.
template <class Wide = long double>
Pass ReferencePass(const LabelerWorld& w, Mode mode) {
    const int32_t protos = w.protos.in_use();
    const int32_t bands = w.protos.bands();
    const CovMgr* covars = w.dst.labelling_covars();
    auto distance = [&](int32_t i, int32_t k) -> long double {
        const int16_t* v = w.vectors.row(i);
        const int16_t* mean = w.protos.row(k - 1);
        switch (mode) {
            case Mode::kEuclidean:
                return static_cast<long double>(ReferenceEuclidean(v, mean, bands));
            case Mode::kDiagonal:
                return ReferenceDiagonal<Wide>(v, mean, covars->row(k - 1),
                                               covars->factors()[k - 1], bands);
            case Mode::kFull:
                return ReferenceFull<Wide>(v, mean, covars->row(k - 1), covars->factors()[k - 1],
                                           bands);
        }
        return 0;
    };
    Pass pass{w.Labels(), 0};
    for (int32_t i = 0; i < w.vectors.in_use(); ++i) {
        int32_t a = pass.labels[i];
        if (a < 1 || a > protos) a = i > 0 ? pass.labels[i - 1] : protos;
        long double best = distance(i, a);
        for (int32_t k = 1; k <= protos; ++k) {
            const long double s = distance(i, k);
            if (s < best) {
                best = s;
                a = k;
            }
        }
        if (pass.labels[i] != a) {
            ++pass.moves;
            pass.labels[i] = static_cast<int16_t>(a);
        }
    }
    return pass;
}

// ---- worlds

// Links labelling covariances of the mode (none for Euclidean).

void SetLabels(LabelerWorld& w, const std::vector<int16_t>& labels) {
    std::copy(labels.begin(), labels.end(), w.labels.labels());
}

// ---- cases of the design

TEST(LabelTest, EqualDistancesKeepTheStartLabel) {
    // (0, 0) is at 25 from both (3, 4) and (0, 5).
    for (Mode mode : {Mode::kEuclidean, Mode::kDiagonal, Mode::kFull}) {
        for (int16_t start : {1, 2}) {
            SCOPED_TRACE(testing::Message() << Name(mode) << " start " << start);
            LabelerWorld w(2, 2, 1);
            CovMgr* covars = UseMode(w, mode);
            w.AddProto({3, 4});
            w.AddProto({0, 5});
            for (int32_t k = 0; covars && k < 2; ++k) SetUnit(*covars, k, 1.5f);
            w.AddVector({0, 0});
            w.dst.CreateBins();
            SetLabels(w, {start});
            w.dst.LabelVectors();
            EXPECT_EQ(w.Labels(), std::vector<int16_t>{start});
            EXPECT_EQ(w.dst.moves(), 0);
        }
    }
}

TEST(LabelTest, StartLabels) {
    // Three prototypes at the same distance from every vector: each vector
    // keeps the prototype its scan starts from.
    for (Mode mode : {Mode::kEuclidean, Mode::kDiagonal, Mode::kFull}) {
        SCOPED_TRACE(Name(mode));
        LabelerWorld w(2, 4, 6);
        CovMgr* covars = UseMode(w, mode);
        w.AddProto({10, 0});
        w.AddProto({0, 10});
        w.AddProto({-10, 0});
        for (int32_t k = 0; covars && k < 3; ++k) SetUnit(*covars, k, 0.0f);
        for (int i = 0; i < 6; ++i) w.AddVector({0, 0});
        w.dst.CreateBins();
        // 0: none, so the last prototype; then the label just given to the
        // vector before; 4 and -1 name no prototype and count like 0.
        SetLabels(w, {0, 0, 4, 2, 0, -1});
        w.dst.LabelVectors();
        EXPECT_EQ(w.Labels(), (std::vector<int16_t>{3, 3, 3, 2, 2, 2}));
        EXPECT_EQ(w.dst.moves(), 5);
    }
}

TEST(LabelTest, NoPrototypesLabelNothing) {
    LabelerWorld w(2, 2, 2);
    w.AddProto({0, 0});
    w.AddVector({1, 1});
    w.AddVector({2, 2});
    w.dst.CreateBins();
    w.dst.LabelVectors();
    EXPECT_EQ(w.dst.moves(), 2);
    w.protos.set_in_use(0);
    SetLabels(w, {0, 7});
    w.dst.LabelVectors();
    EXPECT_EQ(w.dst.moves(), 0);
    EXPECT_EQ(w.Labels(), (std::vector<int16_t>{0, 7}));
}

// The log lines show the partial sum at which each scan stopped: Euclidean
// scans stop once the sum reaches the best, diagonal ones once it exceeds it.
TEST(LabelTest, LogLinesShowWhereScansStopped) {
    struct Case {
        Mode mode;
        const char* text;
    } cases[] = {
        {Mode::kEuclidean,
         "    For vector 0, initial best label = 1, distance = 1.000000E+01\n"
         "    For vector 0, proto 1, distance = 1.000000E+01\n"
         "    For vector 0, proto 2, distance = 9.000000E+00\n"
         "    For vector 0, proto 3, distance = 9.000000E+00\n"
         "    For vector 0, proto 4, distance = 1.200000E+01\n"
         "    Vector 0 given label 2\n"
         "    For vector 1, initial best label = 2, distance = 0.000000E+00\n"
         "    For vector 1, proto 1, distance = 1.000000E+00\n"
         "    For vector 1, proto 2, distance = 0.000000E+00\n"
         "    For vector 1, proto 3, distance = 1.000000E+00\n"
         "    For vector 1, proto 4, distance = 0.000000E+00\n"
         "    Vector 1 given label 2\n"},
        {Mode::kDiagonal,
         "    For vector 0, initial best label = 1, distance = 1.000000E+01\n"
         "    For vector 0, proto 1, distance = 1.000000E+01\n"
         "    For vector 0, proto 2, distance = 9.000000E+00\n"
         "    For vector 0, proto 3, distance = 1.000000E+01\n"
         "    For vector 0, proto 4, distance = 1.200000E+01\n"
         "    Vector 0 given label 2\n"
         "    For vector 1, initial best label = 2, distance = 0.000000E+00\n"
         "    For vector 1, proto 1, distance = 1.000000E+00\n"
         "    For vector 1, proto 2, distance = 0.000000E+00\n"
         "    For vector 1, proto 3, distance = 1.000000E+00\n"
         "    For vector 1, proto 4, distance = 1.000000E+00\n"
         "    Vector 1 given label 2\n"},
        {Mode::kFull, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Name(c.mode));
        TempDir dir(true);
        LabelerWorld w(4, 4, 2);
        CovMgr* covars = UseMode(w, c.mode);
        w.AddProto({1, 1, 2, 2});  // 10 from (0, 0, 0, 0)
        w.AddProto({2, 2, 1, 0});  // 9
        w.AddProto({3, 0, 0, 1});  // 9 after one component, 10 in all
        w.AddProto({2, 2, 2, 2});  // 12 after three components, 16 in all
        for (int32_t k = 0; covars && k < 4; ++k) SetUnit(*covars, k, 0.0f);
        w.AddVector({0, 0, 0, 0});
        w.AddVector({2, 2, 1, 0});
        w.dst.CreateBins();
        SetLabels(w, {1, 0});
        TrainingLogCapture log(DstMgrGTrace.Log, 3);
        w.dst.LabelVectors();
        EXPECT_EQ(log.text(), c.text);
        EXPECT_EQ(w.Labels(), (std::vector<int16_t>{2, 2}));
    }
}

TEST(LabelTest, DiagonalWithUnitWeightsLabelsLikeEuclidean) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> value(-60, 60);
    LabelerWorld euclidean(6, 9, 300);
    LabelerWorld diagonal(6, 9, 300);
    CovMgr* covars = UseMode(diagonal, Mode::kDiagonal);
    for (int32_t k = 0; k < 9; ++k) {
        std::vector<int16_t> mean(6);
        for (int16_t& m : mean) m = static_cast<int16_t>(value(rng));
        euclidean.AddProto(mean);
        diagonal.AddProto(mean);
        SetUnit(*covars, k, 2.5f);
    }
    for (int i = 0; i < 300; ++i) {
        std::vector<int16_t> v(6);
        for (int16_t& x : v) x = static_cast<int16_t>(value(rng));
        euclidean.AddVector(v);
        diagonal.AddVector(v);
    }
    euclidean.dst.CreateBins();
    diagonal.dst.CreateBins();
    for (int pass = 0; pass < 2; ++pass) {
        euclidean.dst.LabelVectors();
        diagonal.dst.LabelVectors();
        EXPECT_EQ(diagonal.Labels(), euclidean.Labels());
        EXPECT_EQ(diagonal.dst.moves(), euclidean.dst.moves());
    }

    // Beyond 2^24 single precision rounds 2^24 + 1 and 2^24 + 2 alike: the
    // Euclidean mode tells them apart, the diagonal mode keeps its start.
    LabelerWorld far(3, 2, 1);
    CovMgr* unit = UseMode(far, Mode::kDiagonal);
    far.AddProto({4096, 1, 0});
    far.AddProto({4096, 1, 1});
    SetUnit(*unit, 0, 0.0f);
    SetUnit(*unit, 1, 0.0f);
    far.AddVector({0, 0, 0});
    far.dst.CreateBins();
    far.dst.LabelVectors();
    EXPECT_EQ(far.Labels(), std::vector<int16_t>{2});
    far.dst.AttachLabellingCovars(nullptr);
    far.dst.LabelVectors();
    EXPECT_EQ(far.Labels(), std::vector<int16_t>{1});
}

// ---- random comparisons with the reference

struct RandomCase {
    Mode mode;
    int16_t lowest, highest;  // range of the prototype means
    int noise;                // spread of the vectors around them
};

TEST(LabelTest, MatchesTheNaiveReferenceOnRandomData) {
    const RandomCase cases[] = {
        {Mode::kEuclidean, -3000, 3000, 2500},
        {Mode::kEuclidean, -32768, 32767, 65535},  // differences up to 65535
        {Mode::kDiagonal, -3000, 3000, 2500},
        {Mode::kDiagonal, -32768, 32767, 65535},
        {Mode::kFull, -3000, 3000, 2500},
        {Mode::kFull, -32768, 32767, 65535},
    };
    std::mt19937 rng(20240611);
    for (const RandomCase& c : cases) {
        SCOPED_TRACE(testing::Message() << Name(c.mode) << " " << c.highest);
        LabelerWorld w(12, 8, 400);
        CovMgr* covars = UseMode(w, c.mode);
        FillRandom(w, covars, {c.lowest, c.highest, c.noise}, w.vectors.capacity(), rng);
        w.dst.CreateBins();
        for (int pass = 0; pass < 3; ++pass) {
            // Before the last pass some labels name prototypes that are gone.
            if (pass == 2)
                for (int32_t i = 0; i < 400; i += 7) w.labels.labels()[i] = 9;
            const Pass expected = ReferencePass(w, c.mode);
            w.dst.LabelVectors();
            EXPECT_EQ(w.Labels(), expected.labels) << "pass " << pass;
            EXPECT_EQ(w.dst.moves(), expected.moves) << "pass " << pass;
            // The vectors are spread over the prototypes, not all given one.
            if (pass == 0) {
                EXPECT_GE(std::set<int16_t>(expected.labels.begin(), expected.labels.end()).size(),
                          3u);
            }
        }
    }
}

// ---- inputs whose label depends on the extended intermediates (kCraftedCases)

TEST(LabelTest, ExtendedIntermediatesDecideTheLabel) {
    for (const Crafted& c : kCraftedCases) {
        SCOPED_TRACE(Name(c.mode));
        LabelerWorld w(2, 2, 1);
        UseCrafted(w, c);
        w.AddVector({c.vector, 7});
        w.dst.CreateBins();

        const Pass extended = ReferencePass<long double>(w, c.mode);
        const Pass doubles = ReferencePass<double>(w, c.mode);
        ASSERT_EQ(extended.labels, std::vector<int16_t>{2});
        ASSERT_EQ(doubles.labels, std::vector<int16_t>{1});
        w.dst.LabelVectors();
        EXPECT_EQ(w.Labels(), extended.labels);
        EXPECT_EQ(w.dst.moves(), 1);
    }
}

}  // namespace
