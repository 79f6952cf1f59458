// Whole runs on tiny corpora: the outputs of each metric, the phones that
// are skipped or thrown away, the pruning steps, the priors, the iteration
// limits and the deletion of the outputs of a phone that loses every prototype.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "corpus_run.h"
#include "covariance_files.h"
#include "log_text.h"
#include "means_files.h"
#include "tempdir.h"

namespace {

using N = NodeRecord;
using Means = std::vector<std::vector<int16_t>>;
constexpr int kBands = TinyCorpus::kBands;
constexpr int kFullEntries = kBands * (kBands + 1) / 2;

// Per band, the mean and variance of the rotated frames, at extended precision.
struct Moments {
    std::vector<long double> mean, variance;
};
Moments RotatedMoments(const std::vector<Frame>& frames) {
    Moments m{std::vector<long double>(kBands), std::vector<long double>(kBands)};
    for (int b = 0; b < kBands; ++b) {
        long double sum = 0, squares = 0;
        for (const Frame& f : frames) {
            const long double v = TinyCorpus::Rotated(f[b]);
            sum += v;
            squares += v * v;
        }
        m.mean[b] = sum / frames.size();
        m.variance[b] = squares / frames.size() - m.mean[b] * m.mean[b];
    }
    return m;
}
// The prototype of frames: their rotated mean, rounded half away from zero.
std::vector<int16_t> Prototype(const std::vector<Frame>& frames) {
    std::vector<int16_t> mean;
    for (long double m : RotatedMoments(frames).mean)
        mean.push_back(static_cast<int16_t>(std::lround(static_cast<double>(m))));
    return mean;
}
std::vector<Frame> Join(std::vector<Frame> a, const std::vector<Frame>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::vector<Frame> Cloud(int16_t centre, int count, int first = 0) {
    std::vector<Frame> frames;
    for (int i = 0; i < count; ++i) frames.push_back(TinyCorpus::Around(centre, first + i, 3));
    return frames;
}
void AddClean(TinyCorpus& c, int phone, uint16_t distid, const std::vector<Frame>& frames) {
    for (const Frame& f : frames) c.Clean(phone, distid, f);
}

std::string NormalLogEnd() {
    return MaskedSection("Normal Completion") +
           "\n    Started                  TIME\n    Finished                 TIME\n\n";
}
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Phone 1: three leaves of 60 frames far apart, ten unclean frames beside
// leaf 1. Phone 2: two leaves and no unclean frame at all.
struct TwoPhones {
    std::vector<Frame> leaf1 = Cloud(1000, 60), leaf2 = Cloud(-1000, 60, 60),
                       leaf3 = Cloud(3000, 60, 120), unclean = Cloud(1000, 10, 500),
                       leaf4 = Cloud(500, 60, 200), leaf5 = Cloud(-500, 60, 300);
    void Build(TinyCorpus& c) const {
        const int p1 = c.AddPhone(N::Internal(N::Internal(N::Leaf(1), N::Leaf(2)), N::Leaf(3)));
        const int p2 = c.AddPhone(N::Internal(N::Leaf(4), N::Leaf(5)));
        AddClean(c, p1, 1, leaf1);
        AddClean(c, p1, 2, leaf2);
        AddClean(c, p1, 3, leaf3);
        for (const Frame& f : unclean) c.Unclean(p1, f);
        AddClean(c, p2, 4, leaf4);
        AddClean(c, p2, 5, leaf5);
    }
};

TEST(WholeRun, EveryOutputMetricWritesItsFiles) {
    const TwoPhones data;
    struct Case {
        const char* metric;
        int entries;  // per covariance row; 0: no covariance file
    };
    for (const Case& c : {Case{"D-E", 0}, Case{"D-D", kBands}, Case{"D-G", kFullEntries}}) {
        SCOPED_TRACE(c.metric);
        CorpusRun r;
        data.Build(r.corpus);
        r.corpus.options["-M"] = c.metric;
        RunResult result = r.Run();
        ASSERT_EQ(result.status, 0) << result.out;
        EXPECT_EQ(result.out, kArgMgrBanner);
        EXPECT_TRUE(EndsWith(MaskDates(r.run.Log("run")), NormalLogEnd()));

        // Well-separated clusters: each prototype ends as the mean of its
        // leaf's frames, the unclean ones joining the cluster beside them.
        EXPECT_EQ(ReadMeansFile(r.corpus.Member("means", 1), kBands),
                  (Means{Prototype(Join(data.leaf1, data.unclean)), Prototype(data.leaf2),
                         Prototype(data.leaf3)}));
        EXPECT_EQ(ReadMeansFile(r.corpus.Member("means", 2), kBands),
                  (Means{Prototype(data.leaf4), Prototype(data.leaf5)}));
        for (int phone : {1, 2}) {
            const std::string covars = r.corpus.Member("covars", phone);
            if (c.entries == 0) {
                EXPECT_FALSE(FileExists(covars));
                continue;
            }
            const int protos = phone == 1 ? 3 : 2;
            EXPECT_EQ(ReadFileText(covars).size(), protos * (c.entries + 2) * 4u);
        }
    }
}

// Sentences of the -s range without a vector file are reported, whatever the
// levels, and the run goes on.
TEST(WholeRun, MissingSentencesAreReported) {
    const TwoPhones data;
    CorpusRun r;
    data.Build(r.corpus);
    r.corpus.options["-s"] = "1-" + std::to_string(r.corpus.sentences() + 2);
    RunResult result = r.Run();
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.out,
              std::string(kArgMgrBanner) + "  Status: Warning: 2 Vectors sentences are missing\n");
    EXPECT_TRUE(FileExists(r.corpus.Member("means", 2)));
}

// The diagonal output: inverse variances, factors and priors of each cluster.
TEST(WholeRun, DiagonalCovariancesOfTheClusters) {
    const TwoPhones data;
    CorpusRun r;
    data.Build(r.corpus);
    r.corpus.priors = {0.5f, 0.25f};
    ASSERT_EQ(r.Run().status, 0);
    const CovarianceFile file = ReadCovarianceFile(r.corpus.Member("covars", 2), kBands);
    ASSERT_EQ(file.rows.size(), 2u);
    const std::vector<Frame>* leaves[] = {&data.leaf4, &data.leaf5};
    for (int k = 0; k < 2; ++k) {
        const Moments m = RotatedMoments(*leaves[k]);
        long double log_determinant = 0;
        for (int b = 0; b < kBands; ++b) {
            EXPECT_NEAR(file.rows[k][b], 1.0 / static_cast<double>(m.variance[b]),
                        1e-5 / static_cast<double>(m.variance[b]))
                << k << " " << b;
            log_determinant += std::log(m.variance[b]);
        }
        // 60 of the phone's 120 vectors, phone prior 0.25.
        EXPECT_FLOAT_EQ(file.priors[k], 0.125f);
        EXPECT_NEAR(file.factors[k], static_cast<double>(log_determinant) + 2 * std::log(8.0),
                    1e-3);
    }
}

// Phones that get no output keep the files of an earlier run.
TEST(WholeRun, SkippedAndSingularPhonesKeepOldOutputs) {
    const TwoPhones data;
    struct Case {
        const char* name;
        const char* remove;  // a member of phone 2 removed after writing, or none
        bool singular;       // phone 2's frames all equal
    };
    const Case cases[] = {
        {"CleanSnts member missing", "csnt", false},
        {"Alignments member missing", "align", false},
        {"CleanFrms member missing", "cfrm", false},
        {"phone thrown away as singular", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CorpusRun r;
        if (c.singular) {
            TinyCorpus& corpus = r.corpus;
            const int p1 = corpus.AddPhone(N::Internal(N::Leaf(1), N::Leaf(2)));
            const int p2 = corpus.AddPhone(N::Internal(N::Leaf(3), N::Leaf(4)));
            AddClean(corpus, p1, 1, data.leaf1);
            AddClean(corpus, p1, 2, data.leaf2);
            corpus.CleanAround(p2, 3, 20, 700, 0);
            corpus.CleanAround(p2, 4, 20, 700, 0);
        } else {
            data.Build(r.corpus);
        }
        r.corpus.Write();
        if (c.remove) std::filesystem::remove(r.corpus.Member(c.remove, 2));
        WriteFileText(r.corpus.Member("means", 2), "old means");
        WriteFileText(r.corpus.Member("covars", 2), "old covars");
        RunResult result = r.run.Run();
        ASSERT_EQ(result.status, 0) << result.out;
        EXPECT_EQ(result.out, kArgMgrBanner);
        EXPECT_EQ(ReadFileText(r.corpus.Member("means", 2)), "old means");
        EXPECT_EQ(ReadFileText(r.corpus.Member("covars", 2)), "old covars");
        EXPECT_TRUE(FileExists(r.corpus.Member("means", 1)));
    }
}

// Without iterations the means file holds the pruned tree's leaves.
TEST(WholeRun, PruningShapesThePrototypes) {
    struct Case {
        const char* name;
        N tree;
        std::vector<int> counts;                   // frames of distids 1, 2, ...
        const char* minimum;                       // -y
        const char* maximum;                       // -x
        std::vector<std::vector<int>> prototypes;  // distids pooled into each prototype
    };
    const N subtree = N::Internal(N::Leaf(1), N::Internal(N::Leaf(2), N::Leaf(3)));
    const N three = N::Internal(N::Internal(N::Leaf(1), N::Leaf(2)), N::Leaf(3));
    const Case cases[] = {
        {"3 beside 500 merge", N::Internal(N::Leaf(1), N::Leaf(2)), {3, 500}, "10", "10", {{1, 2}}},
        {"4 beside 399 stays", subtree, {4, 200, 199}, "10", "10", {{1}, {2}, {3}}},
        {"4 beside 400 is cancelled", subtree, {4, 200, 200}, "10", "10", {{2}, {3}}},
        {"a leaf without frames goes", three, {30, 0, 30}, "0", "10", {{1}, {3}}},
        {"the cluster limit merges a pair", three, {30, 30, 30}, "0", "2", {{1, 2}, {3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CorpusRun r;
        const int p = r.corpus.AddPhone(c.tree);
        std::vector<std::vector<Frame>> leaves;
        for (size_t d = 0; d < c.counts.size(); ++d) {
            leaves.push_back(Cloud(static_cast<int16_t>(1000 * d), c.counts[d], 1000 * d));
            AddClean(r.corpus, p, static_cast<uint16_t>(d + 1), leaves.back());
        }
        r.corpus.options["-y"] = c.minimum;
        r.corpus.options["-x"] = c.maximum;
        r.corpus.options["-I"] = "0";
        ASSERT_EQ(r.Run().status, 0);
        Means expected;
        for (const auto& distids : c.prototypes) {
            std::vector<Frame> pooled;
            for (int d : distids) pooled = Join(pooled, leaves[d - 1]);
            expected.push_back(Prototype(pooled));
        }
        EXPECT_EQ(ReadMeansFile(r.corpus.Member("means", 1), kBands), expected);
    }
}

// A leaf of equal frames takes the variances of the statistics pooled with
// its sibling; its mean stays its own.
TEST(WholeRun, SingularLeafIsRepaired) {
    CorpusRun r;
    const int p = r.corpus.AddPhone(N::Internal(N::Leaf(1), N::Leaf(2)));
    const std::vector<Frame> equal(20, TinyCorpus::Around(1000, 0, 3));
    const std::vector<Frame> spread = Cloud(1100, 20, 50);
    AddClean(r.corpus, p, 1, equal);
    AddClean(r.corpus, p, 2, spread);
    r.corpus.options["-I"] = "0";
    ASSERT_EQ(r.Run().status, 0);
    EXPECT_EQ(ReadMeansFile(r.corpus.Member("means", 1), kBands),
              (Means{Prototype(equal), Prototype(spread)}));
    const CovarianceFile file = ReadCovarianceFile(r.corpus.Member("covars", 1), kBands);
    ASSERT_EQ(file.rows.size(), 2u);
    const Moments pooled = RotatedMoments(Join(equal, spread));
    const Moments own = RotatedMoments(spread);
    for (int b = 0; b < kBands; ++b) {
        const double repaired = 1.0 / static_cast<double>(pooled.variance[b]);
        const double regular = 1.0 / static_cast<double>(own.variance[b]);
        EXPECT_NEAR(file.rows[0][b], repaired, repaired * 1e-5) << b;
        EXPECT_NEAR(file.rows[1][b], regular, regular * 1e-5) << b;
    }
}

// Leaf 1 of 30 frames and leaf 2 of 10, with 10 unclean frames beside leaf 1:
// A = 40 and T = 50. Without iterations the prior is the leaf's share of A
// times the phone prior; after a re-estimation the cluster's share of T times
// the phone prior, or 1.0 without a prior file.
TEST(WholeRun, PriorsWithAndWithoutAPriorFile) {
    struct Case {
        const char* prior_option;
        const char* iterations;
        std::vector<float> priors;
    };
    const Case cases[] = {
        {"priors.bin", "0", {0.375f, 0.125f}},
        {"", "0", {0.75f, 0.25f}},
        {"priors.bin", "1", {0.4f, 0.1f}},
        {"", "1", {1.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("-i") + c.prior_option + " -I" + c.iterations);
        CorpusRun r;
        const int p = r.corpus.AddPhone(N::Internal(N::Leaf(1), N::Leaf(2)));
        AddClean(r.corpus, p, 1, Cloud(1000, 30));
        AddClean(r.corpus, p, 2, Cloud(-1000, 10, 30));
        for (const Frame& f : Cloud(1000, 10, 40)) r.corpus.Unclean(p, f);
        r.corpus.priors = {0.5f};
        r.corpus.options["-i"] = c.prior_option;
        r.corpus.options["-I"] = c.iterations;
        ASSERT_EQ(r.Run().status, 0);
        const CovarianceFile file = ReadCovarianceFile(r.corpus.Member("covars", 1), kBands);
        EXPECT_EQ(file.priors, c.priors);
    }
}

// Unclean frames that pull leaf 1's prototype away show where the means come from.
TEST(WholeRun, IterationLimitsAndThreshold) {
    const std::vector<Frame> leaf1 = Cloud(1000, 30), leaf2 = Cloud(-1000, 30, 30),
                             unclean = Cloud(1040, 30, 60);
    const Means pruned{Prototype(leaf1), Prototype(leaf2)};
    const Means estimated{Prototype(Join(leaf1, unclean)), Prototype(leaf2)};
    struct Case {
        const char* iterations;
        const char* threshold;
        const Means& means;
    };
    const Case cases[] = {
        {"0", "0", pruned},    {"-3", "0", pruned},    {"5", "100", pruned},
        {"1", "0", estimated}, {"5", "99", estimated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("-I") + c.iterations + " -T" + c.threshold);
        CorpusRun r;
        const int p = r.corpus.AddPhone(N::Internal(N::Leaf(1), N::Leaf(2)));
        AddClean(r.corpus, p, 1, leaf1);
        AddClean(r.corpus, p, 2, leaf2);
        for (const Frame& f : unclean) r.corpus.Unclean(p, f);
        r.corpus.options["-I"] = c.iterations;
        r.corpus.options["-T"] = c.threshold;
        ASSERT_EQ(r.Run().status, 0);
        EXPECT_EQ(ReadMeansFile(r.corpus.Member("means", 1), kBands), c.means);
    }
}

// A tight leaf at 0 and a broad one at 200, and unclean frames at 40: the
// clustering metric gives them to the broad cluster, the Euclidean output
// metric of every later labelling to the tight one.
TEST(WholeRun, FirstLabellingUsesTheClusteringMetricThenTheOutputMetric) {
    const std::vector<Frame> tight = [] {
        std::vector<Frame> frames;
        for (int i = 0; i < 40; ++i) frames.push_back(TinyCorpus::Around(0, i, 1));
        return frames;
    }();
    std::vector<Frame> broad, unclean;
    for (int i = 0; i < 40; ++i) broad.push_back(TinyCorpus::Around(200, 100 + i, 50));
    for (int i = 0; i < 10; ++i) unclean.push_back(TinyCorpus::Around(40, 200 + i, 1));
    struct Case {
        const char* iterations;
        Means means;
    };
    const Case cases[] = {
        {"1", {Prototype(tight), Prototype(Join(broad, unclean))}},
        {"2", {Prototype(Join(tight, unclean)), Prototype(broad)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iterations);
        CorpusRun r;
        const int p = r.corpus.AddPhone(N::Internal(N::Leaf(1), N::Leaf(2)));
        AddClean(r.corpus, p, 1, tight);
        AddClean(r.corpus, p, 2, broad);
        for (const Frame& f : unclean) r.corpus.Unclean(p, f);
        r.corpus.options["-M"] = "D-E";
        r.corpus.options["-I"] = c.iterations;
        ASSERT_EQ(r.Run().status, 0);
        EXPECT_EQ(ReadMeansFile(r.corpus.Member("means", 1), kBands), c.means);
    }
}

// Without an iteration the covariance file holds the prototypes' own
// statistics: for a full output metric on the diagonal of zero rows.
TEST(WholeRun, CovariancesWithoutIterations) {
    const auto run = [](const char* metric, int entries) {
        CorpusRun r;
        const int p = r.corpus.AddPhone(N::Internal(N::Leaf(1), N::Leaf(2)));
        AddClean(r.corpus, p, 1, Cloud(1000, 30));
        AddClean(r.corpus, p, 2, Cloud(-1000, 20, 30));
        r.corpus.options["-M"] = metric;
        r.corpus.options["-I"] = "0";
        r.corpus.priors = {0.5f};
        EXPECT_EQ(r.Run().status, 0);
        return ReadCovarianceFile(r.corpus.Member("covars", 1), entries);
    };
    const CovarianceFile diagonal = run("D-D", kBands);
    const CovarianceFile full = run("D-G", kFullEntries);
    ASSERT_EQ(diagonal.rows.size(), 2u);
    ASSERT_EQ(full.rows.size(), 2u);
    EXPECT_EQ(full.factors, diagonal.factors);
    EXPECT_EQ(full.priors, diagonal.priors);
    EXPECT_EQ(diagonal.priors, (std::vector<float>{0.3f, 0.2f}));
    for (int k = 0; k < 2; ++k) {
        for (int r = 0, at = 0; r < kBands; ++r) {
            for (int col = 0; col <= r; ++col, ++at) {
                EXPECT_EQ(full.rows[k][at], r == col ? diagonal.rows[k][r] : 0.0f) << r << col;
            }
        }
        EXPECT_GT(diagonal.rows[k][0], 0.0f);
    }
}

// A full covariance needs at least 50 vectors: clusters of 20 lose every
// prototype in the first re-estimation, and the phone's outputs go.
TEST(WholeRun, PhoneThatLosesEveryPrototypeLosesItsOutputs) {
    CorpusRun r;
    const int p = r.corpus.AddPhone(N::Internal(N::Leaf(1), N::Leaf(2)));
    AddClean(r.corpus, p, 1, Cloud(1000, 20));
    AddClean(r.corpus, p, 2, Cloud(-1000, 20, 20));
    r.corpus.options["-M"] = "D-G";
    r.corpus.Write();
    WriteFileText(r.corpus.Member("means", 1), "old means");
    WriteFileText(r.corpus.Member("covars", 1), "old covars");
    // A new version that a killed run left goes too.
    WriteFileText(r.corpus.Member("means", 1) + ".tmp", "torn");
    RunResult result = r.run.Run();
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.out, kArgMgrBanner);
    EXPECT_FALSE(FileExists(r.corpus.Member("means", 1)));
    EXPECT_FALSE(FileExists(r.corpus.Member("covars", 1)));
    EXPECT_FALSE(FileExists(r.corpus.Member("means", 1) + ".tmp"));
}

}  // namespace
