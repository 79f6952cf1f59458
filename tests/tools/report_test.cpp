// The run report on real runs of generated corpora: a good run, a run with
// every phone skipped, a run killed part way (its log cut back to the line
// a run writes first, the outputs of its last phones gone), a run whose log
// ends in an error, output files one byte short, a file older than the run,
// and phones thrown away (singular, or every prototype dropped), which are
// no missing phones even when they keep an earlier run's file.
#include "report/run_report.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "corpus.h"
#include "member_names.h"
#include "report/report_format.h"
#include "shell_command.h"
#include "tempdir.h"

namespace fs = std::filesystem;

namespace {

const std::string kProgram = RAMULEX_PROGRAM;

CorpusOptions Options() {
    CorpusOptions o;
    o.phones = 4;
    o.leaves = 3;
    o.sentences = 16;
    o.frames = 150;
    o.seed = 3;
    return o;
}

std::vector<uint16_t> Distids(const Corpus& c, int phone) {
    std::vector<uint16_t> ids;
    for (size_t i = 0; i < c.flp.size(); ++i)
        if (c.flp[i].phone == phone) ids.push_back(static_cast<uint16_t>(i + 1));
    return ids;
}

// Moves a file's time of last writing an hour back.
void MakeOlder(const std::string& path) {
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
}

class RunReportTest : public ::testing::Test {
  protected:
    void SetUp() override { unsetenv("SPCH_RUN"); }

    std::string run() const { return dir_.file("run"); }
    std::string Means(int phone) const { return MemberName(run() + "/means", "synth", phone); }
    std::string Covars(int phone) const { return MemberName(run() + "/covars", "synth", phone); }
    std::string Log() const { return run() + "/logfiles/synth.log"; }

    // Writes the corpus and runs the program on it; its exit status.
    int Run(const Corpus& corpus) {
        WriteCorpus(run(), corpus);
        return Rerun();
    }
    int Rerun() const {
        const std::string command = "cd " + run() + " && env -u SPCH_RUN RAMULEX_THREADS=2 " +
                                    kProgram + " >/dev/null 2>&1";
        return ShellStatus(command);
    }

    static const PhoneReport& Phone(const RunReport& r, int phone) {
        return r.phones.at(static_cast<size_t>(phone - 1));
    }
    // The statuses of phones 1 to N.
    static std::vector<PhoneStatus> Statuses(const RunReport& r) {
        std::vector<PhoneStatus> statuses;
        for (const PhoneReport& p : r.phones) statuses.push_back(p.status);
        return statuses;
    }

    TempDir dir_;
};

using S = PhoneStatus;

TEST_F(RunReportTest, AGoodRunIsSoundWithEveryPhoneAndItsModels) {
    ASSERT_EQ(Run(BuildCorpus(Options())), 0);
    const RunReport r = ReportRun(run());
    EXPECT_EQ(r.ExitStatus(), 0) << FormatReportText(r);
    EXPECT_EQ(Statuses(r), std::vector<S>(4, S::kTrained));
    ASSERT_EQ(r.logs.size(), 1u);
    EXPECT_EQ(r.logs[0].path, Log());
    EXPECT_EQ(r.logs[0].StatusLine().rfind("Normal Completion: started ", 0), 0u)
        << r.logs[0].StatusLine();
    for (const PhoneReport& p : r.phones) {
        SCOPED_TRACE(p.phone);
        EXPECT_GT(p.clean_frames, 0);
        EXPECT_EQ(p.output.prototypes, static_cast<int32_t>(fs::file_size(Means(p.phone)) / 100));
        ASSERT_TRUE(p.prior && p.output.priors_sum);
        // The re-estimation shares the phone's prior among its prototypes.
        EXPECT_NEAR(*p.output.priors_sum, *p.prior, 1e-5);
        ASSERT_TRUE(p.output.smallest_variance && p.output.largest_variance);
        EXPECT_GT(*p.output.smallest_variance, 0.0);
        EXPECT_LE(*p.output.smallest_variance, *p.output.largest_variance);
        // The generator's clusters have a spread of about 90 rotated units.
        EXPECT_LT(*p.output.planted_distance, 20.0);
    }

    const std::string text = FormatReportText(r);
    EXPECT_NE(text.find("4 phones: 4 trained, 0 skipped, 0 thrown away, 0 missing, 0 older than "
                        "the run, 0 damaged; 0 problems"),
              std::string::npos)
        << text;
    const nlohmann::json doc = nlohmann::json::parse(FormatReportJson(r));
    EXPECT_EQ(doc["status"], 0);
    EXPECT_EQ(doc["counts"]["trained"], 4);
    EXPECT_EQ(doc["logs"][0]["normal"], true);
    EXPECT_EQ(doc["phones"][2]["prototypes"], r.phones[2].output.prototypes);
}

TEST_F(RunReportTest, ARunWithEveryPhoneSkippedSaysWhichListEachLacks) {
    WriteCorpus(run(), BuildCorpus(Options()));
    fs::remove_all(run() + "/cleansnt");
    fs::create_directories(run() + "/cleansnt");
    // Phone 4 keeps its list, but empty.
    WriteFileText(MemberName(run() + "/cleansnt", "synth", 4), "");
    ASSERT_EQ(Rerun(), 0);
    const RunReport r = ReportRun(run());
    EXPECT_EQ(Statuses(r), std::vector<S>(4, S::kSkipped));
    EXPECT_EQ(Phone(r, 1).why, "it has no clean sentence list cleansnt/synth.001 (-p)");
    EXPECT_EQ(Phone(r, 4).why, "its clean sentence list cleansnt/synth.004 (-p) holds no record");
    // No phone with data lacks its files: the run did what it was asked.
    EXPECT_EQ(r.ExitStatus(), 0);
    EXPECT_NE(FormatReportText(r).find("No phone was trained"), std::string::npos);
}

TEST_F(RunReportTest, ARunKilledPartWayNamesThePhonesItNeverWrote) {
    ASSERT_EQ(Run(BuildCorpus(Options())), 0);
    // What a run killed after two phones leaves: the log's first line only.
    WriteFileText(Log(), "Prune\n");
    for (int phone : {3, 4}) {
        fs::remove(Means(phone));
        fs::remove(Covars(phone));
    }
    const RunReport r = ReportRun(run());
    EXPECT_EQ(r.ExitStatus(), 1);
    EXPECT_EQ(Statuses(r), (std::vector<S>{S::kTrained, S::kTrained, S::kMissing, S::kMissing}));
    EXPECT_EQ(Phone(r, 3).why.rfind("no means file; the run makes ", 0), 0u) << Phone(r, 3).why;
    EXPECT_NE(r.logs[0].StatusLine().find("the run was killed or is still running"),
              std::string::npos);
}

TEST_F(RunReportTest, ARunThatQuitsGivesItsErrorAndThePhoneItEndsAt) {
    Corpus c = BuildCorpus(Options());
    WriteCorpus(run(), c);
    // Phone 3's alignment loses its second half: the run quits there.
    const std::string align = MemberName(run() + "/align", "synth", 3);
    const std::string whole = ReadFileText(align);
    WriteFileText(align, whole.substr(0, whole.size() / 2));
    const int status = Rerun();
    ASSERT_NE(status, 0);

    const RunReport r = ReportRun(run());
    EXPECT_EQ(r.ExitStatus(), 1);
    EXPECT_EQ(Statuses(r), (std::vector<S>{S::kTrained, S::kTrained, S::kMissing, S::kMissing}));
    const RunLogStatus& log = r.logs[0].status;
    ASSERT_TRUE(log.rc.has_value());
    EXPECT_EQ(*log.rc, status);
    EXPECT_EQ(r.logs[0].StatusLine(), "Quitting - Error Detected: " + log.error + " (return code " +
                                          std::to_string(status) + ")");
    // The phone the run ends at gives the run's own message.
    EXPECT_EQ(Phone(r, 3).why, "the run ends at this phone: " + log.error + " (return code " +
                                   std::to_string(status) + ")");
    EXPECT_EQ(Phone(r, 4).why.rfind("no means file; the run makes ", 0), 0u);
}

TEST_F(RunReportTest, AFileOneByteShortOrOlderThanTheRunIsAProblemOfItsPhone) {
    ASSERT_EQ(Run(BuildCorpus(Options())), 0);
    const std::string means2 = ReadFileText(Means(2));
    const std::string covars3 = ReadFileText(Covars(3));
    WriteFileText(Means(2), means2.substr(0, means2.size() - 1));
    WriteFileText(Covars(3), covars3.substr(0, covars3.size() - 1));
    MakeOlder(Means(4));
    const RunReport r = ReportRun(run());
    EXPECT_EQ(r.ExitStatus(), 1);
    EXPECT_EQ(Statuses(r), (std::vector<S>{S::kTrained, S::kDamaged, S::kDamaged, S::kOlder}));
    EXPECT_EQ(Phone(r, 2).why, "the means file of " + std::to_string(means2.size() - 1) +
                                   " bytes is not a whole number of 100-byte prototypes");
    EXPECT_EQ(Phone(r, 3).why, "the covariance file of " + std::to_string(covars3.size() - 1) +
                                   " bytes is not a whole number of 208-byte records");
    EXPECT_EQ(Phone(r, 4).why.rfind("its means file was written before the run started", 0), 0u)
        << Phone(r, 4).why;
    EXPECT_EQ(r.Problems(), 3);
    const std::string text = FormatReportText(r);
    EXPECT_NE(text.find("    ! " + Phone(r, 2).why + "\n"), std::string::npos) << text;
}

// Phone 2's frames are all the same (singular); phone 4 has 8 clean frames a
// cluster, too few for a full covariance: the re-estimation drops them all.
TEST_F(RunReportTest, ThrownAwayPhonesAreNoMissingOnesEvenWithAnEarlierFile) {
    CorpusOptions o = Options();
    o.metric = "D-G";
    o.phones = 6;
    o.leaves = 4;
    o.sentences = 24;
    o.frames = 200;
    Corpus c = BuildCorpus(o);
    const Frame same = c.sentences[0].frames[0];
    for (uint16_t d : Distids(c, 2)) SetClusterFrames(c, d, same);
    for (uint16_t d : Distids(c, 4)) LimitCleanFrames(c, d, 8);
    WriteCorpus(run(), c);
    // An earlier run's file of the singular phone stays where it is.
    WriteFileText(Means(2), std::string(100, '\0'));
    MakeOlder(Means(2));
    ASSERT_EQ(Rerun(), 0);
    ASSERT_FALSE(fs::exists(Means(4)));

    const RunReport r = ReportRun(run());
    EXPECT_EQ(r.ExitStatus(), 0) << FormatReportText(r);
    EXPECT_EQ(Statuses(r), (std::vector<S>{S::kTrained, S::kThrownAway, S::kTrained, S::kThrownAway,
                                           S::kTrained, S::kTrained}));
    EXPECT_EQ(Phone(r, 2).why,
              "singular: the pruning throws its distribution away; it keeps the files of an "
              "earlier run");
    EXPECT_EQ(Phone(r, 4).why, "every prototype dropped by the re-estimation");
    // Nothing in the folder changed.
    EXPECT_EQ(ReadFileText(Means(2)), std::string(100, '\0'));
    EXPECT_FALSE(fs::exists(Means(4)));
    // A full covariance row gives its variances through its inverse.
    ASSERT_TRUE(Phone(r, 1).output.smallest_variance.has_value());
    EXPECT_GT(*Phone(r, 1).output.smallest_variance, 0.0);
}

// The outputs are looked for where the run puts them: train.dat read by the
// program's own code, the later of two lines winning, "$" values expanded.
TEST(RunReportTarget, TheOutputsAreWhereTrainDatPutsThem) {
    TempDir dir;
    CorpusOptions o = Options();
    o.phones = 2;
    o.metric = "D-G";
    GenerateCorpus(dir.path(), o);
    setenv("REPORT_TEST_OUT", dir.file("elsewhere").c_str(), 1);
    WriteFileText(dir.file("train.dat"),
                  ReadFileText(dir.file("train.dat")) + "-kout\n-g$REPORT_TEST_OUT/cv\n");
    const RunReport r = ReportRun(dir.path());
    unsetenv("REPORT_TEST_OUT");
    EXPECT_EQ(r.target.means_folder, dir.file("out"));
    EXPECT_EQ(r.target.covars_folder, dir.file("elsewhere/cv"));
    EXPECT_EQ(r.target.corpus, "synth");
    EXPECT_EQ(r.target.entries, 1275);
    EXPECT_EQ(r.target.phones, 2);
    EXPECT_EQ(r.target.planted, dir.file("planted.txt"));

    // A folder whose train.dat the run cannot use is reported as such.
    WriteFileText(dir.file("train.dat"), "-Mx\n");
    const RunReport refused = ReportRun(dir.path());
    ASSERT_TRUE(refused.quit.has_value());
    EXPECT_EQ(refused.ExitStatus(), 2);
    EXPECT_NE(FormatReportText(refused).find("ends before its first phone"), std::string::npos);
}

TEST(RunLog, OnlyTheLastRunOfAnAppendedLogCounts) {
    TempDir dir;
    const std::string rule(72, '*');
    const std::string done =
        "Prune\nNormal Completion ------------------------------------------ "
        "[Dec 21 10:00:00 2026]\n    Started                  Mon Dec 21 10:00:00 2026\n"
        "    Finished                 Mon Dec 21 10:00:05 2026\n\n";
    const std::string quit =
        "Prune\nQuitting - Error Detected ---------------------------------- "
        "[Dec 21 11:00:00 2026]\n    Started                  Mon Dec 21 11:00:00 2026\n"
        "    Finished                 Mon Dec 21 11:00:01 2026\n\n" +
        rule +
        "\n\nSEVERE ERROR ----------------------------------------------- "
        "[Dec 21 11:00:01 2026]\n    Error Condition          ERROR: it broke\n\n"
        "SEVERE ERROR ----------------------------------------------- "
        "[Dec 21 11:00:01 2026]\n    Return Code              7\n" +
        rule + "\n";
    struct Case {
        std::string log;
        bool normal, quit;
        std::string started, error;
    } cases[] = {
        {done, true, false, "Mon Dec 21 10:00:00 2026", ""},
        {quit + done, true, false, "Mon Dec 21 10:00:00 2026", ""},
        {done + quit, false, true, "Mon Dec 21 11:00:00 2026", "ERROR: it broke"},
        // A run killed after an earlier good one: nothing of the earlier one counts.
        {done + "Prune\n", false, false, "", ""},
        {quit + "Prune\n", false, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        WriteFileText(dir.file("log"), c.log);
        const RunLogStatus s = ReadRunLog(dir.file("log"));
        EXPECT_TRUE(s.found);
        EXPECT_EQ(s.normal(), c.normal);
        EXPECT_EQ(s.quit, c.quit);
        EXPECT_EQ(s.started, c.started);
        EXPECT_EQ(s.error, c.error);
        EXPECT_EQ(s.rc.has_value(), !c.error.empty());
    }
}

TEST(RunLog, TheRunsLogIsUnderSpchRunOrTheFolder) {
    RunFolder folder;
    folder.dir = "/runs/a";
    folder.parameters.version.Assign("v1");
    unsetenv("SPCH_RUN");
    EXPECT_EQ(RunLogPath(folder), "/runs/a/logfiles/v1.log");
    setenv("SPCH_RUN", "logs", 1);
    EXPECT_EQ(RunLogPath(folder), "/runs/a/logs/logfiles/v1.log");
    setenv("SPCH_RUN", "/elsewhere", 1);
    EXPECT_EQ(RunLogPath(folder), "/elsewhere/logfiles/v1.log");
    unsetenv("SPCH_RUN");
}

}  // namespace
