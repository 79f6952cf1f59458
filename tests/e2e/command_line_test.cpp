// The program's command line: every option comes from train.dat, so any
// command line but a lone --help or --version leaves a run as it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "corpus.h"
#include "harness.h"
#include "log_text.h"

namespace fs = std::filesystem;

namespace {

struct RunBytes {
    RunResult result;
    std::map<std::string, std::string> files;  // every file of the run folder, dates masked
};

RunBytes RunWith(const std::vector<std::string>& arguments) {
    CorpusOptions o;
    o.phones = 2;
    o.leaves = 2;
    o.sentences = 3;
    o.frames = 40;
    ProgramRun run;
    GenerateCorpus(run.dir(), o);
    RunBytes bytes{run.Run(arguments), {}};
    for (const auto& entry : fs::recursive_directory_iterator(run.dir()))
        if (entry.is_regular_file())
            bytes.files[fs::relative(entry.path(), run.dir()).string()] =
                MaskDates(ReadFileText(entry.path().string()));
    return bytes;
}

TEST(CommandLine, AnyOtherCommandLineIsIgnored) {
    const RunBytes plain = RunWith({});
    ASSERT_EQ(plain.result.status, 0) << plain.result.out;
    ASSERT_TRUE(plain.files.count("logfiles/synth.log"));
    const std::vector<std::string> command_lines[] = {
        {"foo"},
        {"--help", "--version"},
        {"--version", "x"},
        {"--help=1"},
        {"--HELP"},
        {"-h"},
        {"-?"},
        {""},
    };
    for (const auto& arguments : command_lines) {
        SCOPED_TRACE(arguments.front() + " (" + std::to_string(arguments.size()) + " arguments)");
        const RunBytes other = RunWith(arguments);
        EXPECT_EQ(other.result.status, plain.result.status);
        EXPECT_EQ(other.result.out, plain.result.out);
        EXPECT_EQ(other.result.err, plain.result.err);
        EXPECT_EQ(other.files, plain.files);
    }
}

// Help and version are answered without train.dat, and nothing is written.
TEST(CommandLine, HelpAndVersionNeedNoRunFolder) {
    for (const char* argument : {"--help", "--version"}) {
        SCOPED_TRACE(argument);
        ProgramRun run;
        const RunResult result = run.Run({argument});
        EXPECT_EQ(result.status, 0);
        EXPECT_NE(result.out, "");
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(fs::is_empty(run.dir()));
    }
}

}  // namespace
