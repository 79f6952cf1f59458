/*
 * Exercises Get_Parameters, which fills the program-wide Parameters from an argument list and a
 * speaker stanza, and Report_Parameters, which prints such a set to the console and a log. A test
 * hands option lines to Run, which gives back the quit, if one was raised, or to Pass, which
 * expects none and returns the global itself. Parameters, the trace records, the training log and
 * the working directory are shared state, so the fixture prepares them before each test and tidies
 * up after it. Cases looped over inside one test share a single fixture, and Parameters carries
 * over between them unless the test resets it.
 */
#include "driver/parameters.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "argument_vector.h"
#include "driver/program.h"
#include "log_text.h"
#include "quit_trap.h"
#include "system/logfile.h"
#include "system/sysmgr.h"
#include "system/trace.h"
#include "tempdir.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Compared as a whole string, so a change to the program's wording has to be made here too.
const char kMetricList[] = "ERROR: Metric must be E-E, E-D, E-G, D-E, D-D, D-G, G-E, G-D, or G-G";

// Runs Get_Parameters on the program-wide objects in a fresh working
// directory with a logfiles folder, and puts them back afterwards.
class GetParametersTest : public ::testing::Test {
  protected:
    // Runs after dir_ has been constructed, so the relative logfiles folder is made inside the
    // fresh working directory.
    void SetUp() override {
        // Keeps a value inherited from the calling shell from influencing the runs.
        unsetenv("SPCH_RUN");
        std::filesystem::create_directory("logfiles");
        // The global still holds what the previous test in this process left in it.
        Parameters = RunParameters{};
        for (TraceRecord* r : records_) saved_.push_back(*r);
    }
    // Restores by index, which relies on saved_ having been filled in the order of records_. The
    // log is closed here, while the directory it was opened in still exists: dir_ is destroyed
    // only after TearDown.
    void TearDown() override {
        for (size_t i = 0; i < records_.size(); ++i) *records_[i] = saved_[i];
        TrainingLogger().close();
    }
    // Returns the quit that Get_Parameters raised, or an empty optional when it came back
    // normally. Console output is captured only to be dropped; CatchQuit returns in both cases, so
    // the capture is ended before the next one starts. Parameters is not reset here, so a second
    // call in the same test starts on the values of the first.
    std::optional<QuitCalled> Run(std::vector<std::string> lines) {
        ArgumentVector list(std::move(lines));
        CaptureStdout();
        auto quit = CatchQuit([&] { Get_Parameters(list.argc(), list.argv()); });
        GetCapturedStdout();
        return quit;
    }
    // A run that must pass.
    const RunParameters& Pass(std::vector<std::string> lines) {
        auto quit = Run(std::move(lines));
        // The message is streamed only when the expectation fails, that is, when quit holds a
        // value, so the dereference never meets an empty optional.
        EXPECT_FALSE(quit.has_value()) << quit->message;
        // A reference to the global, not a copy: the next run changes what the caller sees through
        // it.
        return Parameters;
    }

    // Declared first, so it is constructed before the other members of this class and destroyed
    // after them.
    TempDir dir_{true};
    // Records whose levels a run or a test may change; one left out of this list would leak its
    // levels into later tests.
    std::vector<TraceRecord*> records_{&PruneTrace,  &SetMgrTrace,  &VecMgrTrace,   &ProMgrTrace,
                                       &CovMgrTrace, &DstMgrGTrace, &EigenMgrTrace, &SysMgrTrace,
                                       &FioMgrTrace, &BitMgrTrace};
    std::vector<TraceRecord> saved_;
};

// Numbers are read up to the first character that doesn't fit: 12abc gives 12, blanks before -7
// are skipped, and abc gives 0. Values beyond 32 bits stop at the limits, so 99999999999 becomes
// INT32_MAX. A bare -w or any text such as yes turns use_sp on, while NA leaves it off.
TEST_F(GetParametersTest, NumericConversions) {
    struct Case {
        std::vector<std::string> lines;
        int32_t max_clusters, min_vectors, bands, iterations, threshold;
        bool use_sp;
    };
    // The zeros have a second use: the first case sets -y to -7 and -b to 40, and the second,
    // which gives neither, must find 0 rather than those leftovers.
    const Case cases[] = {
        {{"-x12abc", "-y  -7", "-b40", "-I3", "-T25", "-w"}, 12, -7, 40, 3, 25, true},
        {{"-x1", "-wNA"}, 1, 0, 0, 0, 0, false},
        {{"-x+2", "-Tabc", "-wyes"}, 2, 0, 0, 0, 0, true},
        {{"-x99999999999", "-y-99999999999"}, INT32_MAX, INT32_MIN, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        // The least that gets past the metric checks: D-D is refused without a covariance path.
        // Each case brings its own -x of at least 1, since 0 would quit as well.
        std::vector<std::string> lines = {"-nrun", "-MD-D", "-gcov"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        const RunParameters& p = Pass(lines);
        EXPECT_EQ(p.max_clusters, c.max_clusters) << c.lines[0];
        EXPECT_EQ(p.min_vectors, c.min_vectors) << c.lines[0];
        EXPECT_EQ(p.bands, c.bands) << c.lines[0];
        EXPECT_EQ(p.iterations, c.iterations) << c.lines[0];
        EXPECT_EQ(p.percent_threshold, c.threshold) << c.lines[0];
        EXPECT_EQ(p.use_sp, c.use_sp) << c.lines[0];
    }
}

// The letter before the dash selects the clustering metric and the one after it the output metric,
// so G-E clusters with full Gaussians and writes Euclidean output.
TEST_F(GetParametersTest, MetricChecks) {
    struct Case {
        std::vector<std::string> lines;
        const char* message;  // none: passes
        // Compared only when message is null, so the refused cases leave them at -1.
        int clustering = -1, output = -1;
    };
    // An absent metric and NA share one message, whereas an empty -M counts as malformed, like
    // lower case, a missing dash or an extra letter. A covariance path is needed as soon as either
    // side is not Euclidean, and -w rules out G on either side.
    const Case cases[] = {
        {{"-MD-D", "-gcov"}, nullptr, kDiagonalGaussian, kDiagonalGaussian},
        {{"-ME-E"}, nullptr, kEuclidean, kEuclidean},
        {{"-MG-E", "-gcov"}, nullptr, kFullGaussian, kEuclidean},
        {{"-MD-D", "-gcov", "-w"}, nullptr, kDiagonalGaussian, kDiagonalGaussian},
        {{}, "ERROR: Must specify metric"},
        {{"-MNA"}, "ERROR: Must specify metric"},
        {{"-Md-d", "-gcov"}, kMetricList},
        {{"-MDD", "-gcov"}, kMetricList},
        {{"-MD-DD", "-gcov"}, kMetricList},
        {{"-MD+D", "-gcov"}, kMetricList},
        {{"-MX-D", "-gcov"}, kMetricList},
        {{"-MD-X", "-gcov"}, kMetricList},
        {{"-M", "-gcov"}, kMetricList},
        {{"-MD-E"}, "ERROR: Must specify covariance path if non_Euclidean is used"},
        {{"-ME-G"}, "ERROR: Must specify covariance path if non_Euclidean is used"},
        {{"-MG-D", "-gcov", "-w"}, "ERROR: Can not use SP with input full Gaussian metric"},
        {{"-MD-G", "-gcov", "-w"}, "ERROR: Can not use SP with output full Gaussian metric"},
    };
    for (const Case& c : cases) {
        // Without -x1 the cases meant to pass would quit over the cluster count instead.
        std::vector<std::string> lines = {"-nrun", "-x1"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        // Starts each case from the defaults, so a metric check can't succeed on a value stored by
        // the case before.
        Parameters = RunParameters{};
        auto quit = Run(lines);
        // Index 2 is the case's first own option, after the two fixed ones; the case with no
        // options has only those two.
        std::string where = lines.size() > 2 ? lines[2] : "no -M";
        if (c.message == nullptr) {
            EXPECT_FALSE(quit.has_value()) << where;
            EXPECT_EQ(Parameters.clustering_metric, c.clustering) << where;
            EXPECT_EQ(Parameters.output_metric, c.output) << where;
        } else {
            // Ends the test at once, because the next checks dereference quit.
            ASSERT_TRUE(quit.has_value()) << where;
            EXPECT_EQ(quit->code, 2) << where;
            EXPECT_EQ(quit->message, c.message) << where;
        }
    }
}

// The length limits count the value without its option letter: D-D-D-D-D is 9 characters, over the
// 7 allowed for -M. That case gets the length message rather than the list of metrics, so the
// length takes precedence over the form.
TEST_F(GetParametersTest, RefusedValues) {
    // Expected both for -x0 and for no -x at all, since an absent count reads as 0.
    const char kNoCluster[] =
        "ERROR: Maximum clusters per prototype (-x) is 0, at least 1 is required";
    struct Case {
        std::vector<std::string> lines;
        const char* message;  // none: passes
    };
    // The two -n cases sit on either side of the limit: 9 characters pass, 10 are refused.
    const Case cases[] = {
        {{"-MD-D", "-gcov"}, kNoCluster},
        {{"-MD-D", "-gcov", "-x0"}, kNoCluster},
        {{"-MD-D", "-gcov", "-x-3"},
         "ERROR: Maximum clusters per prototype (-x) is -3, at least 1 is required"},
        {{"-MD-D", "-gcov", "-x1", "-n" + std::string(9, 'n')}, nullptr},
        {{"-MD-D", "-gcov", "-x1", "-n" + std::string(10, 'n')},
         "ERROR: Value of -n is 10 characters long, at most 9 are allowed"},
        {{"-MD-D-D-D-D", "-gcov", "-x1"},
         "ERROR: Value of -M is 9 characters long, at most 7 are allowed"},
        {{"-MD-D", "-gcov", "-x1", "-v" + std::string(87, 'v')},
         "ERROR: Value of -v is 87 characters long, at most 63 are allowed"},
    };
    // The option under test is last in each list, so back() names the failing case.
    for (const Case& c : cases) {
        auto quit = Run(c.lines);
        if (c.message == nullptr) {
            EXPECT_FALSE(quit.has_value()) << c.lines.back();
            continue;
        }
        ASSERT_TRUE(quit.has_value()) << c.lines.back();
        EXPECT_EQ(quit->code, 2);
        EXPECT_EQ(quit->message, c.message);
    }
}

// Every option with a stanza key takes its default from the speaker stanza.
TEST_F(GetParametersTest, EveryStanzaKeyIsLookedUp) {
    struct Case {
        const char* key;
        const char* value;
        // Turns a parameter into text, so that names and numbers can be compared with value in the
        // same way. The std::string result is a copy and doesn't depend on the parameter's own
        // storage.
        std::function<std::string(const RunParameters&)> field;
    };
    const Case cases[] = {
        {"Version Name", "spk", [](auto& p) { return p.version.c_str(); }},
        {"Training Corpus", "corp", [](auto& p) { return p.corpus.c_str(); }},
        {"Rotated Vector Path", "/vec", [](auto& p) { return p.vector_path.c_str(); }},
        {"Clean Alignment Path", "/ali", [](auto& p) { return p.alignment_path.c_str(); }},
        {"Distid-to-FLP Map", "map.dat", [](auto& p) { return p.flp_map_file.c_str(); }},
        {"Fenemic Stanza File Z", "phones.stz", [](auto& p) { return p.phone_file.c_str(); }},
        {"Reduced Forest", "forest.dat", [](auto& p) { return p.forest_file.c_str(); }},
        {"Mean Path", "/means", [](auto& p) { return p.mean_path.c_str(); }},
        {"Variance Path", "/covars", [](auto& p) { return p.covar_path.c_str(); }},
        {"Clusters Per Prototype", "5", [](auto& p) { return std::to_string(p.max_clusters); }},
        {"Minimum Vectors Per Cluster", "20",
         [](auto& p) { return std::to_string(p.min_vectors); }},
        {"Priors", "prior.dat", [](auto& p) { return p.prior_file.c_str(); }},
        {"Training Range", "1-10", [](auto& p) { return p.sentence_range.c_str(); }},
        {"Clean Sentence Path", "/csnt", [](auto& p) { return p.clean_snt_path.c_str(); }},
        {"Clean Frame Path", "/cfrm", [](auto& p) { return p.clean_frm_path.c_str(); }},
        {"Prototype Bands", "3", [](auto& p) { return std::to_string(p.bands); }},
        {"Output Rotation Matrix 2", "rot2.mat", [](auto& p) { return p.rotation2_file.c_str(); }},
        {"Output Rotation Matrix 1", "rot1.mat", [](auto& p) { return p.rotation1_file.c_str(); }},
        {"Unclean Sentence Path", "/usnt", [](auto& p) { return p.unclean_snt_path.c_str(); }},
        {"Unclean Frame Path", "/ufrm", [](auto& p) { return p.unclean_frm_path.c_str(); }},
    };
    // The stanza is built from the same table that is checked below, one line per key, such as
    // "Clusters Per Prototype = 5".
    std::string speaker = "Speaker:\n";
    for (const Case& c : cases) speaker += std::string(c.key) + " = " + c.value + "\n";
    WriteFileText("speaker.stz", speaker);
    // Neither -g nor -x is given: the run passes only because the covariance path and the cluster
    // count come from the stanza.
    const RunParameters& p = Pass({"-1speaker.stz", "-MD-D"});
    // The values all differ, so a key stored in the wrong field shows up.
    for (const Case& c : cases) EXPECT_EQ(c.field(p), c.value) << c.key;
}

// An option that isn't given reads as NA, but one given without a value, like -v here, stays an
// empty text.
TEST_F(GetParametersTest, AbsentTextsAreNA) {
    const RunParameters& p = Pass({"-MD-D", "-gcov", "-x1", "-v"});
    EXPECT_STREQ(p.version.c_str(), "NA");
    EXPECT_STREQ(p.prior_file.c_str(), "NA");
    EXPECT_STREQ(p.unclean_frm_path.c_str(), "NA");
    EXPECT_STREQ(p.vector_path.c_str(), "");
}

TEST_F(GetParametersTest, StartsTheSystemServices) {
    // The system manager is shared by the whole process, and runs in earlier tests may already
    // have registered routines, so only the increase can be checked.
    int before = TheSysMgr().routine_count();
    Pass({"-nrun1", "-ccorp", "-MD-D", "-gcov", "-x1"});
    EXPECT_STREQ(TheSysMgr().version(), "run1");
    EXPECT_STREQ(TheSysMgr().corpus(), "corp");
    // A run adds seven routines until the table is full; the min keeps the expectation right when
    // earlier tests have nearly filled it.
    EXPECT_EQ(TheSysMgr().routine_count(), std::min(before + 7, SysMgr::kMaxRoutines));
    EXPECT_EQ(PruneTrace.Display + PruneTrace.Log + SetMgrTrace.Debug, 0);
    ASSERT_TRUE(TrainingLogger().is_open());
    // Closed before reading, so that buffered text has reached the file. The file takes its name
    // from -n: run1 gives logfiles/run1.log.
    TrainingLogger().close();
    EXPECT_EQ(ReadFileText("logfiles/run1.log"), "Prune\n");
}

// Builds on the other fixture for its working directory and for the restoring of PruneTrace, whose
// levels Report changes.
class ReportTest : public GetParametersTest {
  protected:
    // Gives the fields distinct values, so that two swapped report lines can't go unnoticed. They
    // are assigned directly and bypass the checks of Get_Parameters, which would refuse this set:
    // use_sp together with a full Gaussian output metric.
    static RunParameters Sample() {
        RunParameters p;
        p.version.Assign("v1");
        p.corpus.Assign("corp");
        p.sentence_range.Assign("1-10");
        p.vector_path.Assign("/vec");
        p.alignment_path.Assign("/ali");
        p.flp_map_file.Assign("map.dat");
        p.phone_file.Assign("phones.stz");
        p.forest_file.Assign("forest.dat");
        p.prior_file.Assign("prior.dat");
        p.mean_path.Assign("/means");
        p.covar_path.Assign("NA");
        p.rotation2_file.Assign("rot2.mat");
        p.clean_snt_path.Assign("/csnt");
        p.clean_frm_path.Assign("/cfrm");
        p.rotation1_file.Assign("rot1.mat");
        p.unclean_snt_path.Assign("/usnt");
        p.unclean_frm_path.Assign("/ufrm");
        p.max_clusters = 5;
        p.min_vectors = 20;
        p.bands = 3;
        p.clustering_metric = kDiagonalGaussian;
        p.output_metric = kFullGaussian;
        p.iterations = 7;
        p.percent_threshold = 2;
        p.use_sp = true;
        return p;
    }
    // Opens the two gates of the report separately, display for the console and log_level for the
    // log file. The log text is returned with its dates masked, and the console text is left in
    // console_ until the next call replaces it.
    std::string Report(int display, int log_level) {
        PruneTrace.Display = static_cast<int16_t>(display);
        PruneTrace.Log = static_cast<int16_t>(log_level);
        // The log is opened for appending, so a second call in one test would otherwise return the
        // first call's text too.
        std::filesystem::remove("report.log");
        Logfile log;
        EXPECT_EQ(log.open("report.log", "a"), 0);
        CaptureStdout();
        Report_Parameters(Sample(), log);
        console_ = GetCapturedStdout();
        // Has to come before the file is read back, or text still buffered could be missing.
        log.close();
        return MaskDates(ReadFileText("report.log"));
    }
    std::string console_;
};

// With only the display gate open, the log file must stay empty.
TEST_F(ReportTest, ConsoleReport) {
    EXPECT_EQ(Report(1, 0), "");
    // The separator lines hold a single blank rather than nothing, and the version, unlike in the
    // log, isn't printed.
    EXPECT_EQ(console_,
              "Corpus.............. corp\n"
              "Sentence set........ 1-10\n"
              " \n"
              "Rotated Vector Path. /vec\n"
              "Alignment path...... /ali\n"
              " \n"
              "FLP Map file........ map.dat\n"
              "Fenemic Stanza File. phones.stz\n"
              "Input FLP Tree File. forest.dat\n"
              "Prior File.......... prior.dat\n"
              " \n"
              "Output Mean Path.... /means\n"
              "Output Covar Path... NA\n"
              " \n"
              "max cluster/proto... 5\n"
              "min vec/cluster..... 20\n"
              " \n"
              "proto_bands......... 3\n"
              "2nd Rot Matrix...... rot2.mat\n"
              "CleanSnt Path....... /csnt\n"
              "CleanFrm Path....... /cfrm\n"
              "Clustering.......... Diagonal Gaussian\n"
              "Final Format........ Full Gaussian\n"
              "Iterations.......... 7\n"
              "Percent Threshold... 2\n"
              "Use SP.............. YES\n"
              "1st Rot Matrix...... rot1.mat\n"
              "UncleanSnt Path.... /usnt\n"
              "UncleanFrm Path.... /ufrm\n");
}

// With only the log gate open, the same values go to the file, each under its option letter.
// MaskedSection supplies the section heading in the masked form that Report returns.
TEST_F(ReportTest, LogReport) {
    EXPECT_EQ(Report(0, 1), MaskedSection("Input Parameters") +
                                "\n"
                                "    -n Version               v1\n"
                                "    -c Corpus                corp\n"
                                "    -s Sentence Set          1-10\n"
                                "    -v Rotated Vector Path   /vec\n"
                                "    -a Alignment Path        /ali\n"
                                "    -m FLP Map File          map.dat\n"
                                "    -t Input FLP Trees       forest.dat\n"
                                "    -i Prior File            prior.dat\n"
                                "    -f Stanza File           phones.stz\n"
                                "    -k Means Path            /means\n"
                                "    -g Covar Path            NA\n"
                                "    -x Max clusters/proto    5\n"
                                "    -y Min vecs/cluster      20\n"
                                "    -b Bands                 3\n"
                                "    -r 2nd Rot Matrix        rot2.mat\n"
                                "    -p CleanSnt Path         /csnt\n"
                                "    -o CleanFrm Path         /cfrm\n"
                                "    -M Clustering            Diagonal Gaussian\n"
                                "    -M Output Format         Full Gaussian\n"
                                "    -I Iterations            7\n"
                                "    -T Percent Threshold     2\n"
                                "    -w Use SP                YES\n"
                                "    -e 1st Rot Matrix        rot1.mat\n"
                                "    -P UncleanSnt Path       /usnt\n"
                                "    -E UncleanFrm Path       /ufrm\n"
                                "\n");
    EXPECT_EQ(console_, "");
    // Both gates closed (as after the trace starts in a run): no report at all.
    EXPECT_EQ(Report(0, 0), "");
    // Refers to the second call, which has overwritten console_.
    EXPECT_EQ(console_, "");
}

}  // namespace
