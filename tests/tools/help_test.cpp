// The program and every tool answer --help and --version with exit 0, on
// standard output, without touching the folder they run in.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "corpus.h"
#include "ramulex_version.h"
#include "shell_command.h"
#include "tempdir.h"

namespace fs = std::filesystem;

namespace {

using Answer = ShellResult;

// dir is joined into the command unquoted, so it must be a path the shell reads as a single word.
// The && keeps the command from running in the caller's folder when cd fails.
Answer RunIn(const std::string& dir, const std::string& command) {
    return RunShell("cd " + dir + " && " + command);
}

// Maps each path relative to dir to its full contents, with folders marked by a fixed string.
// Comparing two such maps therefore shows an added, removed or rewritten entry, but not a changed
// timestamp.
std::map<std::string, std::string> Files(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        files[fs::relative(e.path(), dir).string()] =
            e.is_regular_file() ? ReadFileText(e.path().string()) : "(folder)";
    return files;
}

TEST(Help, EveryProgramAnswersHelpAndVersion) {
    // A run folder whose train.dat would run: the answers must not start it.
    TempDir run;
    CorpusOptions o;
    o.phones = 1;
    o.sentences = 2;
    o.frames = 30;
    GenerateCorpus(run.path(), o);
    // Taken after the corpus is generated and before the first program starts, so the corpus files
    // themselves do not count as a change.
    const auto before = Files(run.path());

    const struct {
        const char* name;
        const char* path;
    } programs[] = {
        {"ramulex", RAMULEX_BIN},
        {"ramulex-corpus", RAMULEX_CORPUS},
        {"ramulex-scramble", RAMULEX_SCRAMBLE},
        {"ramulex-check", RAMULEX_CHECK},
        {"ramulex-report", RAMULEX_REPORT},
        {"ramulex-dump", RAMULEX_DUMP},
        {"ramulex-shard", RAMULEX_SHARD},
    };
    for (const auto& p : programs) {
        SCOPED_TRACE(p.name);
        const Answer help = RunIn(run.path(), std::string(p.path) + " --help");
        EXPECT_EQ(help.status, 0);
        // Leaving out the first letter accepts both "Usage: " and "usage: ".
        EXPECT_NE(help.out.find("sage: " + std::string(p.name)), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("Exit status: 0 "), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "");
        const Answer version = RunIn(run.path(), std::string(p.path) + " --version");
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, std::string(p.name) + " " + RAMULEX_VERSION + "\n");
        EXPECT_EQ(version.err, "");
    }
    // Compared once after the loop, outside SCOPED_TRACE, so a failure here does not say which
    // program touched the folder.
    EXPECT_EQ(Files(run.path()), before);
}

// The program's usage names what a user needs beyond train.dat.
TEST(Help, ProgramUsageNamesTheEnvironmentAndTheManual) {
    // The folder stays empty, so the usage has to come without a train.dat.
    TempDir dir;
    const std::string usage = RunIn(dir.path(), std::string(RAMULEX_BIN) + " --help").out;
    for (const char* word :
         {"train.dat", "error.log", "logfiles", "SPCH_RUN", "RAMULEX_THREADS", "RAMULEX_KERNELS",
          "PMD", "RAMULEX_SP_PROFILE", "docs/manual.md", "man ramulex"})
        EXPECT_NE(usage.find(word), std::string::npos) << word;
}

}  // namespace
