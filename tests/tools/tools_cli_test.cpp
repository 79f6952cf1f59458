// The tools as a user runs them: options, exit status and output.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "corpus.h"
#include "member_names.h"
#include "shell_command.h"
#include "tempdir.h"

namespace fs = std::filesystem;

namespace {

using Result = ShellResult;

// The tests rely on out and err staying apart: error messages are looked for in err, and out must
// parse as JSON without other text in it.
Result RunTool(const std::string& command) {
    return RunShell(command);
}

// Paths are taken relative to dir, so two corpora written under different folders compare equal
// when their file names and bytes agree. Empty folders do not show up in the map.
std::map<std::string, std::string> Files(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files[fs::relative(e.path(), dir).string()] = ReadFileText(e.path().string());
    return files;
}

TEST(CorpusTool, WritesWhatTheLibraryWritesForItsOptions) {
    TempDir dir;
    const std::string out = dir.file("corpus");
    // Each option given here has its field set to the same value below, so an option wired to the
    // wrong field can show up as a difference in the files. The two lists have to be changed
    // together.
    const Result r = RunTool(std::string(RAMULEX_CORPUS) + " --out " + out +
                             " --phones 2 --leaves 3 --sentences 3 --first-sentence 7 --frames 45"
                             " --bands 52 --seed 9 --unclean 0.25 --separation 20 --spread 60"
                             " --neighbour-weight 0.0625 --corpus abc --run-version v1 -M D-E -x 2"
                             " -y 3 -I 4 -T 2 --no-priors --sp");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Corpus abc in " + out), std::string::npos) << r.out;

    CorpusOptions o;
    o.phones = 2;
    o.leaves = 3;
    o.sentences = 3;
    o.first_sentence = 7;
    o.frames = 45;
    o.bands = 52;
    o.seed = 9;
    o.unclean = 0.25;
    o.separation = 20;
    o.spread = 60;
    o.neighbour_weight = 0.0625;
    o.corpus = "abc";
    // Set by --run-version, because --version is an option of its own that takes no value.
    o.version = "v1";
    o.metric = "D-E";
    // This field and the three after it are set by -x, -y, -I and -T, in that order.
    o.max_clusters = 2;
    o.min_vectors = 3;
    o.iterations = 4;
    o.threshold = 2;
    o.priors = false;
    o.use_sp = true;
    TempDir same;
    GenerateCorpus(same.path(), o);
    EXPECT_EQ(Files(out), Files(same.path()));
}

TEST(CorpusTool, RefusesBadUsageAndUnusableFolders) {
    TempDir dir;
    // One file makes the folder non-empty, which the case that passes the folder itself to --out
    // needs for its refusal.
    WriteFileText(dir.file("taken"), "x");
    // Status 2 marks a command line that is wrong in itself; status 1 marks one that was
    // understood but whose folder or values are refused.
    struct Case {
        std::string args;
        int status;
        const char* message;
    } cases[] = {
        {"--phones 2", 2, "--out is required"},
        {"--out " + dir.file("a") + " --colour red", 2, "not expected: red --colour"},
        {"--out " + dir.file("a") + " --phones", 2, "--phones: 1 required INT missing"},
        {"--out " + dir.file("a") + " --phones 12x", 2, "Could not convert: --phones = 12x"},
        {"--out " + dir.file("a") + " --unclean much", 2, "Could not convert: --unclean"},
        {"--out " + dir.file("a") + " --seed -1", 2, "--seed: Value -1 not in range"},
        {"--out " + dir.file("a") + " --version v1", 2,
         "--version takes no value and stands alone"},
        {"--out " + dir.path(), 1, "exists and is not empty"},
        {"--out " + dir.file("b") + " --bands 40", 1, "bands must be at least 50"},
        // A metric that the program refuses, with the program's own reason.
        {"--out " + dir.file("a") + " -M E-E", 1,
         "ramulex-corpus: ERROR: Ramulex must start with Diagonal clustering"},
        {"--out " + dir.file("a") + " -M G-D", 1,
         "ramulex-corpus: ERROR: Ramulex must start with Diagonal clustering"},
        {"--out " + dir.file("a") + " -M d-d", 1,
         "ramulex-corpus: ERROR: Metric must be E-E, E-D, E-G, D-E, D-D, D-G, G-E, G-D, or G-G"},
        {"--out " + dir.file("a") + " -M D-DD", 1, "ERROR: Metric must be"},
        {"--out " + dir.file("a") + " -M D-G --sp", 1,
         "ramulex-corpus: ERROR: Can not use SP with output full Gaussian metric"},
    };
    for (const Case& c : cases) {
        const Result r = RunTool(std::string(RAMULEX_CORPUS) + " " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
    // The cases that name this folder must be refused before it is created, whether the fault is
    // in the usage or in the metric.
    EXPECT_FALSE(fs::exists(dir.file("a")));
    // The check for this folder is looser: after the refused band count it may exist, provided
    // that nothing was written into it.
    EXPECT_FALSE(fs::exists(dir.file("b")) && !fs::is_empty(dir.file("b")));
}

// A corpus that no run has been through: every phone is missing and there
// is no log, which the exit status says; usage mistakes give 2.
TEST(ReportTool, ExitStatusTellsWhetherTheRunIsSound) {
    TempDir dir;
    CorpusOptions o;
    o.phones = 2;
    o.sentences = 2;
    o.frames = 40;
    GenerateCorpus(dir.path(), o);
    const std::string report = RAMULEX_REPORT;

    Result r = RunTool(report + " " + dir.path());
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("2 phones: 0 trained, 0 skipped, 0 thrown away, 2 missing"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("no training log at " + dir.file("logfiles/synth.log")), std::string::npos)
        << r.out;

    r = RunTool(report + " --json " + dir.path());
    EXPECT_EQ(r.status, 1);
    // parse throws if out holds anything besides the document, so this also checks that no plain
    // report text is mixed in.
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    // The document repeats the exit status of the command.
    EXPECT_EQ(doc["status"], 1);
    EXPECT_EQ(doc["counts"]["missing"], 2);
    // The array counts from 0, so index 1 is the second of the two phones.
    EXPECT_EQ(doc["phones"][1]["status"], "missing");

    // No folder, a folder that does not exist and an unknown option must all give 2, apart from
    // the 1 of an unsound run.
    for (const std::string& args :
         {std::string(""), dir.file("nothing"), "--no-such " + dir.path()})
        EXPECT_EQ(RunTool(report + " " + args).status, 2) << args;
}

TEST(DumpTool, TheCommandLineReachesTheDump) {
    TempDir dir;
    CorpusOptions o;
    o.phones = 2;
    o.sentences = 4;
    GenerateCorpus(dir.path(), o);
    const std::string dump = RAMULEX_DUMP;

    Result r = RunTool(dump + " " + dir.file("forest.bin") + " --phone 2 --dot");
    EXPECT_EQ(r.status, 0) << r.err;
    // Searching backwards from position 0 can match only at the very beginning, so the output must
    // open with the graph.
    EXPECT_EQ(r.out.rfind("digraph \"phone 2\" {", 0), 0u) << r.out;
    r = RunTool(dump + " " + dir.file("priors.bin") + " --summary --kind priors");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("priors: 2 values"), std::string::npos) << r.out;
    // The input is the corpus folder this time, where the dumps above name a single file.
    r = RunTool(dump + " " + dir.path() + " --rotated 1 --out " + dir.file("one.npy"));
    EXPECT_EQ(r.status, 0) << r.err;
    // An .npy file starts with the byte 0x93 followed by NUMPY, so the comparison skips the first
    // byte.
    EXPECT_EQ(ReadFileText(dir.file("one.npy")).substr(1, 5), "NUMPY");

    // The final s is left out on purpose: a kind has to be spelled in full, and the message lists
    // the choices.
    r = RunTool(dump + " " + dir.file("priors.bin") + " --kind prior");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--kind prior is not one of means, covars,"), std::string::npos) << r.err;
    // Asking for help or the version succeeds with 0, while an empty command line is a usage
    // mistake.
    for (const std::string args : {"", "--help", "--version", "--phone 0 x"})
        EXPECT_EQ(RunTool(dump + " " + args).status,
                  args == "--help" || args == "--version" ? 0 : 2)
            << args;
}

}  // namespace
