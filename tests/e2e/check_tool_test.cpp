// ramulex-check as a user runs it: its command line, and with -w the
// adapter's profile and program file beside what the run does with them.
#include <gtest/gtest.h>

#include <string>

#include "check_agreement.h"
#include "corpus.h"
#include "harness.h"

namespace {

TEST(CheckTool, CommandLine) {
    ProgramRun run;
    GenerateCorpus(run.dir(), CorpusOptions{});
    RunResult r = run.Check({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--json"), std::string::npos) << r.out;
    r = run.Check({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("ramulex-check ", 0), 0u) << r.out;
    EXPECT_EQ(run.Check({"--colour"}).status, 2);
    // The folder given, or the working directory: the same report but for
    // the folder's name on its first line.
    const auto body = [](const std::string& out) { return out.substr(out.find('\n')); };
    EXPECT_EQ(body(run.Check({run.dir()}).out), body(run.Check().out));
    EXPECT_NE(run.Check({"/nonexistent"}).out.find(CheckOutcome(5, "")), std::string::npos);
}

// The environment of the run: the check reads it as the run does.
TEST(CheckTool, TheThreadsTheEnvironmentAsksFor) {
    for (const char* threads : {"0", "many", "1025"}) {
        SCOPED_TRACE(threads);
        ProgramRun run;
        CorpusOptions o;
        o.phones = 2;
        o.sentences = 2;
        o.frames = 40;
        GenerateCorpus(run.dir(), o);
        run.SetEnv("RAMULEX_THREADS", threads);
        const std::string message =
            std::string("ERROR: RAMULEX_THREADS must be a whole number from 1 to 1024, not ") +
            threads;
        const RunResult program = run.Run();
        EXPECT_EQ(program.status, 2);
        EXPECT_NE(program.out.find(message + " -- RC = 2"), std::string::npos) << program.out;
        ExpectCheckAgrees(run, 2, message);
    }
}

struct AdapterCase {
    const char* name;
    const char* profile;  // none: RAMULEX_SP_PROFILE unset
    const char* program;  // the content of pmd/tarvov.pmd
    int code;
    std::string message;                // the run's, for a failure
    std::vector<std::string> warnings;  // parts of the check's report
};

TEST(CheckTool, TheAdapterOfARunWithW) {
    const std::string kProgram = "ramulex emulated adapter program 1\n";
    const AdapterCase cases[] = {
        {"a usable adapter", "sp 1 1 1 999999 16384\n", kProgram.c_str(), 0, "", {}},
        {"no profile", nullptr, kProgram.c_str(), 0, "", {"RAMULEX_SP_PROFILE is not set"}},
        {"profile lines that cannot be read",
         "# two bad lines\nsp 17 1 1 999999 16384\nsp 1 1 1 999999 16384\nfoo\n",
         kProgram.c_str(),
         0,
         "",
         {"line 2 of the profile", "its SP number is missing or outside 1 to 16",
          "line 4 of the profile", "it is not an sp line"}},
        {"not the adapter program",
         "sp 1 1 1 999999 16384\n",
         "something else\n",
         3,
         "Error 7 loading pmd/tarvov.pmd",
         {"is not the adapter program"}},
    };
    for (const AdapterCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run;
        CorpusOptions o;
        o.phones = 2;
        o.sentences = 3;
        o.frames = 60;
        o.use_sp = true;
        GenerateCorpus(run.dir(), o);
        if (c.profile != nullptr) {
            run.Write("sp.profile", c.profile);
            run.SetEnv("RAMULEX_SP_PROFILE", run.path("sp.profile"));
        }
        run.Write("pmd/tarvov.pmd", c.program);
        run.SetEnv("PMD", "pmd/");
        const RunResult check = run.Check();
        for (const std::string& w : c.warnings)
            EXPECT_NE(check.out.find(w), std::string::npos) << w << "\n" << check.out;
        const RunResult program = run.Run();
        EXPECT_EQ(program.status, c.code) << program.out;
        EXPECT_EQ(check.status, c.code) << check.out;
        if (c.code != 0) {
            EXPECT_NE(check.out.find(CheckOutcome(c.code, c.message)), std::string::npos);
        }
    }
}

}  // namespace
