#include "output_survey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "corpus.h"
#include "le_coding.h"
#include "member_names.h"
#include "tempdir.h"

namespace fs = std::filesystem;

namespace {

class SurveyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(dir_.file("m"));
        fs::create_directories(dir_.file("g"));
        target_.means_folder = dir_.file("m");
        target_.covars_folder = dir_.file("g");
        target_.corpus = "corpus";
    }
    void Put(const char* folder, int phone, size_t bytes, const std::string& corpus = "corpus") {
        WriteFileText(MemberName(dir_.file(folder), corpus, phone), std::string(bytes, '\0'));
    }
    const PhoneOutput& Phone(const SurveyReport& r, int phone) {
        for (const PhoneOutput& p : r.phones)
            if (p.phone == phone) return p;
        ADD_FAILURE() << "phone " << phone << " not reported";
        return r.phones.front();
    }

    TempDir dir_;
    SurveyTarget target_;
};

TEST_F(SurveyTest, CountsPrototypesAndFlagsSizesThatDoNotFit) {
    target_.entries = 50;
    target_.phones = 7;
    Put("m", 1, 300);
    Put("g", 1, 3 * 208);
    Put("m", 2, 150);  // half a prototype
    Put("g", 2, 208);
    Put("m", 3, 200);
    Put("g", 3, 3 * 208);       // a count that differs
    Put("g", 4, 208);           // no means file
    Put("m", 5, 100);           // no covariance file
    Put("m", 6, 0);             // empty, and no covariance file
    Put("m", 7, 100, "other");  // another corpus: not phone 7's file
    const SurveyReport r = SurveyOutputs(target_);
    ASSERT_EQ(r.phones.size(), 7u);

    struct Expected {
        int phone;
        int prototypes;
        int covariances;
        size_t problems;
    } expected[] = {{1, 3, 3, 0},  {2, -1, 1, 1},  {3, 2, 3, 1},  {4, -1, 1, 1},
                    {5, 1, -1, 1}, {6, -1, -1, 2}, {7, -1, -1, 0}};
    for (const Expected& e : expected) {
        SCOPED_TRACE(testing::Message() << "phone " << e.phone);
        const PhoneOutput& p = Phone(r, e.phone);
        EXPECT_EQ(p.prototypes, e.prototypes);
        EXPECT_EQ(p.covariances, e.covariances);
        EXPECT_EQ(p.problems.size(), e.problems);
    }
    EXPECT_EQ(r.with_output, 6);
    EXPECT_EQ(r.prototypes, 3 + 2 + 1);
    EXPECT_EQ(r.problems, 6);

    const auto problems = [&](int phone) {
        std::string all;
        for (const std::string& p : Phone(r, phone).problems) all += p + "\n";
        return all;
    };
    EXPECT_EQ(problems(2),
              "the means file of 150 bytes is not a whole number of 100-byte prototypes\n");
    EXPECT_EQ(problems(3), "the covariance file holds 3 prototypes, the means file 2\n");
    EXPECT_EQ(problems(4), "a covariance file without a means file\n");
    EXPECT_EQ(problems(5), "no covariance file beside the means file\n");
    EXPECT_EQ(problems(6), "the means file is empty\nno covariance file beside the means file\n");
}

TEST_F(SurveyTest, CovarianceKindFollowsTheMetricOrTheSizes) {
    struct Case {
        int32_t entries;  // of the target
        size_t covars;    // bytes of the covariance file of 2 prototypes
        int32_t kind;     // entries found, 0 none
        size_t problems;
    } cases[] = {
        {1275, 2 * 5108, 1275, 0}, {50, 2 * 5108, 0, 1}, {0, 2 * 5108, 1275, 0},
        {0, 2 * 208, 50, 0},       {0, 2 * 300, 0, 1},   {-1, 2 * 208, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "entries " << c.entries << ", " << c.covars << " bytes");
        target_.entries = c.entries;
        Put("m", 1, 200);
        Put("g", 1, c.covars);
        const SurveyReport r = SurveyOutputs(target_);
        ASSERT_EQ(r.phones.size(), 1u);
        EXPECT_EQ(r.phones[0].prototypes, 2);
        EXPECT_EQ(r.phones[0].entries, c.kind);
        EXPECT_EQ(r.phones[0].covariances, c.kind == 0 ? -1 : 2);
        // A Euclidean run writes no covariance file, so none is looked at.
        EXPECT_EQ(r.phones[0].covars_bytes.has_value(), c.entries != -1);
        EXPECT_EQ(r.phones[0].problems.size(), c.problems);
    }
}

// Two prototypes of each kind. Diagonal rows hold inverse variances; the
// full row of prototype 0 is the inverse of a covariance that is the
// identity but for the block [[2, 1], [1, 2]] of components 0 and 1, its
// off-diagonal value doubled as the files hold it.
TEST_F(SurveyTest, PriorsAndVariancesComeFromTheCovarianceFile) {
    target_.phones = 2;
    auto floats = [](const std::vector<float>& values) {
        std::string bytes;
        for (float v : values) PutFloat32(bytes, v);
        return bytes;
    };
    std::vector<float> diagonal(100, 1.0f);
    diagonal[3] = 0.25f;   // variance 4
    diagonal[60] = 10.0f;  // variance 0.1
    std::vector<float> full(2 * 1275, 0.0f);
    for (int p = 0; p < 2; ++p)
        for (int j = 0; j < 50; ++j) full[static_cast<size_t>(p * 1275 + j * (j + 3) / 2)] = 1.0f;
    full[0] = full[2] = 2.0f / 3;  // (0, 0) and (1, 1)
    full[1] = -2.0f / 3;           // (1, 0), doubled
    full[1275 + 5] = 4.0f;         // prototype 1: (2, 2), variance 0.25
    struct Case {
        int32_t entries;
        std::vector<float> rows;
        double smallest, largest;
    } cases[] = {{50, diagonal, 0.1, 4.0}, {1275, full, 0.25, 2.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        target_.entries = c.entries;
        Put("m", 1, 200);
        WriteFileText(MemberName(dir_.file("g"), "corpus", 1),
                      floats(c.rows) + floats({0.0f, 0.0f, 0.25f, 0.5f}));
        const SurveyReport r = SurveyOutputs(target_);
        const PhoneOutput& p = Phone(r, 1);
        EXPECT_TRUE(p.problems.empty());
        ASSERT_TRUE(p.priors_sum && p.smallest_variance && p.largest_variance);
        EXPECT_DOUBLE_EQ(*p.priors_sum, 0.75);
        EXPECT_NEAR(*p.smallest_variance, c.smallest, 1e-6);
        EXPECT_NEAR(*p.largest_variance, c.largest, 1e-6);
        // Phone 2 has no files: no values.
        EXPECT_FALSE(Phone(r, 2).priors_sum.has_value());
    }
}

// Prototypes at the planted means of phone 1, one moved by 10 in one
// component: the phone's planted distance is that of the moved one.
TEST(SurveyRunFolder, MeasuresPrototypesAgainstPlantedClusters) {
    TempDir dir;
    CorpusOptions o;
    o.phones = 2;
    o.leaves = 3;
    o.sentences = 4;
    o.frames = 100;
    const CorpusSummary s = GenerateCorpus(dir.path(), o);
    std::string means;
    double moved = 0.0;
    for (const PlantedCluster& c : s.clusters) {
        if (c.phone != 1) continue;
        for (int i = 0; i < 50; ++i) {
            const long v = std::lround(c.mean[i]) + (c.distid == 2 && i == 7 ? 10 : 0);
            if (c.distid == 2) moved += (v - c.mean[i]) * (v - c.mean[i]);
            PutLE16(means, static_cast<int32_t>(v));
        }
    }
    WriteFileText(MemberName(dir.file("means"), "synth", 1), means);
    WriteFileText(MemberName(dir.file("covars"), "synth", 1), std::string(3 * 208, '\0'));

    SurveyTarget t;
    t.means_folder = dir.file("means");
    t.covars_folder = dir.file("covars");
    t.corpus = "synth";
    t.entries = 50;
    t.phones = 2;
    t.planted = dir.file("planted.txt");
    const SurveyReport r = SurveyOutputs(t);
    ASSERT_EQ(r.phones.size(), 2u);
    ASSERT_TRUE(r.phones[0].planted_distance.has_value());
    // planted.txt keeps 4 decimals.
    EXPECT_NEAR(*r.phones[0].planted_distance, std::sqrt(moved), 1e-3);
    EXPECT_GT(*r.phones[0].planted_distance, 9.5);
    EXPECT_FALSE(r.phones[1].planted_distance.has_value());
    EXPECT_EQ(r.problems, 0);
    // Without a phone count the phones of planted.txt are listed.
    t.phones = 0;
    EXPECT_EQ(SurveyOutputs(t).phones.size(), 2u);
}

}  // namespace
