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

    const std::string text = FormatReport(target_, r);
    for (const char* line :
         {"     1           3            3\n",
          "       ! the means file of 150 bytes is not a whole number of "
          "100-byte prototypes\n",
          "       ! the covariance file holds 3 prototypes, the means file 2\n",
          "       ! a covariance file without a means file\n",
          "       ! no covariance file beside the means file\n",
          "       ! the means file is empty\n", "     7           -            -  no output\n",
          "7 phones, 6 with output files, 6 prototypes, 6 problems\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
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

TEST(SurveyRunFolder, ReadsTrainDatAsARunDoes) {
    TempDir dir;
    CorpusOptions o;
    o.phones = 2;
    o.leaves = 2;
    o.sentences = 2;
    o.frames = 40;
    o.metric = "D-G";
    GenerateCorpus(dir.path(), o);
    // A later line wins, as in a run.
    WriteFileText(dir.file("train.dat"), ReadFileText(dir.file("train.dat")) + "-kout\n");
    const SurveyTarget t = RunFolderTarget(dir.path());
    EXPECT_EQ(t.means_folder, dir.file("out"));
    EXPECT_EQ(t.covars_folder, dir.file("covars"));
    EXPECT_EQ(t.corpus, "synth");
    EXPECT_EQ(t.entries, 1275);
    EXPECT_EQ(t.phones, 2);
    EXPECT_EQ(t.planted, dir.file("planted.txt"));

    for (const char* text : {"-k$HOME/means\n", "-ccorpus\n"}) {
        WriteFileText(dir.file("train.dat"), text);
        EXPECT_THROW(RunFolderTarget(dir.path()), std::runtime_error) << text;
    }
    fs::remove(dir.file("train.dat"));
    EXPECT_THROW(RunFolderTarget(dir.path()), std::runtime_error);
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

    const SurveyTarget t = RunFolderTarget(dir.path());
    const SurveyReport r = SurveyOutputs(t);
    ASSERT_EQ(r.phones.size(), 2u);
    ASSERT_TRUE(r.phones[0].planted_distance.has_value());
    // planted.txt keeps 4 decimals.
    EXPECT_NEAR(*r.phones[0].planted_distance, std::sqrt(moved), 1e-3);
    EXPECT_GT(*r.phones[0].planted_distance, 9.5);
    EXPECT_FALSE(r.phones[1].planted_distance.has_value());
    EXPECT_EQ(r.problems, 0);
    const std::string text = FormatReport(t, r);
    char line[64];
    std::snprintf(line, sizeof line, "     1           3            3%18.2f\n", std::sqrt(moved));
    EXPECT_NE(text.find(line), std::string::npos) << text;

    // Without the phone stanza file the phones of planted.txt are listed.
    fs::remove(dir.file("phones.stz"));
    const SurveyTarget bare = RunFolderTarget(dir.path());
    EXPECT_EQ(bare.phones, 0);
    EXPECT_EQ(SurveyOutputs(bare).phones.size(), 2u);
}

}  // namespace
