// The run up to its parameters: help requests, stanza files, where option
// values come from, and the checks that end the run before the log opens.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "check_agreement.h"
#include "harness.h"
#include "log_text.h"
#include "stanza/argmgr.h"
#include "stanza_scrambler.h"

namespace {

// Held as a std::string so that literals and other strings can be joined to it with +.
const std::string kBanner = kArgMgrBanner;

// The logfiles folder must exist, since the iterator throws otherwise; the tests create it before
// the run. The order of the names is unspecified, which does no harm while at most one log is
// expected.
std::vector<std::string> LogNames(const ProgramRun& run) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(run.path("logfiles")))
        names.push_back(entry.path().filename().string());
    return names;
}

// A run whose options pass every check goes on to the input files; with no
// phone stanza file (-f absent) it ends there.
const std::string kNoStanzaFile = "ERROR: Can't open stanza file NA";

// The whole log expected from a run that quits, as it reads after MaskDates. Message and code
// stand in two separate SEVERE ERROR sections, and the comparison is for equality, so an extra
// line anywhere fails the test.
std::string QuitLog(const std::string& message, int code) {
    const std::string rule(72, '*');
    return "Prune\n" + MaskedSection("Quitting - Error Detected") +
           "\n    Started                  TIME\n    Finished                 TIME\n\n" + rule +
           "\n\n" + MaskedSection("SEVERE ERROR") + "\n    Error Condition          " + message +
           "\n\n" + MaskedSection("SEVERE ERROR") + "\n    Return Code              " +
           std::to_string(code) + "\n" + rule + "\n";
}

// The console's form of the same quit, which follows the banner. With code 9 it ends in " -- RC =
// 9".
std::string QuitStatus(const std::string& message, int code) {
    return "Sequence: SysMgr_Quit\n  Status: " + message + " -- RC = " + std::to_string(code) +
           "\n";
}

// The form in "error.log": message and code each come under a dated rule of their own. The tests
// compare the whole file, so a second report would show.
std::string QuitErrorLog(const std::string& message, int code) {
    return "\n  ===================================  [DATE]\n    Error Condition          " +
           message +
           "\n\n  ===================================  [DATE]\n    Return Code              " +
           std::to_string(code) + "\n";
}

TEST(Options, HelpRequestsPrintBannerAndEndWithOne) {
    // The last two cases put the request after another option, so help must win wherever it
    // stands. An empty train.dat counts as a request too.
    for (const char* train :
         {"", "?\n", "-h\n", "-help me\n", "-ccorp\n-?\n", "-ccorp\n?anything\n"}) {
        ProgramRun run;
        run.WriteTrainDat(train);
        RunResult result = run.Run();
        EXPECT_EQ(result.status, 1) << train;
        // Here a newline precedes the banner; in the other tests the output begins with the banner
        // itself.
        EXPECT_EQ(result.out, "\n" + kBanner) << train;
        EXPECT_FALSE(run.Exists("error.log")) << train;
        ExpectCheckAgrees(run, 1, "");
    }
}

TEST(Options, MissingStanzaFileEndsWithHundred) {
    // The two spellings differ because the console line says "Speaker" or "Script", while the
    // error message uses lower case.
    struct Case {
        const char* argument;
        const char* role;
        const char* name;
    };
    for (const Case& c : {Case{"-1", "Speaker", "speaker"}, Case{"-2", "Script", "script"}}) {
        ProgramRun run;
        std::filesystem::create_directory(run.path("logfiles"));
        // The other options would pass the parameter checks, so the missing stanza file alone
        // accounts for the 100.
        run.WriteTrainDat("-nrun\n" + std::string(c.argument) + "nofile.stz\n-MD-D\n-gcov\n-x1\n");
        RunResult result = run.Run();
        const std::string message =
            "ERROR: Unable to open " + std::string(c.name) + " stanza file nofile.stz";
        EXPECT_EQ(result.status, 100);
        // This ending prints the bare message, without the "Sequence" and "Status" lines that
        // QuitStatus builds, and "error.log" likewise gets no return code section.
        EXPECT_EQ(result.out,
                  kBanner + "Using nofile.stz as " + c.role + " Stanza\n" + message + "\n");
        EXPECT_EQ(MaskDates(run.Read("error.log")),
                  "\n  ===================================  [DATE]\n    " + message + "\n");
        // The folder was created above, so an empty one means that no log was opened, not that
        // there was nowhere to put it.
        EXPECT_TRUE(LogNames(run).empty());
        ExpectCheckAgrees(run, 100, message);
    }
}

// The version name (-n) names the log, which shows where a value came from.
TEST(Options, ValueSourcesNameTheLog) {
    std::string scrambled;
    // The last case needs this image, so the test stops here if it cannot be made.
    ASSERT_TRUE(ScrambleStanzaImage("Speaker:\nVersion Name = secret\n", scrambled));
    struct Case {
        const char* train;
        const char* log;
    };
    // Each source holds a different name, so the log's name tells which one won: with both stanza
    // files given, spk.log means the speaker's value was taken. In the "$" case, $c becomes the
    // value of -c and the rest stays, so "$c-x" with -ccorp gives corp-x.
    const Case cases[] = {
        {"-1speaker.stz\n-2script.stz\n", "spk.log"},           // speaker beats script
        {"-1empty.stz\n-2script.stz\n", "scr.log"},             // script when speaker lacks it
        {"-1speaker.stz\n-2script.stz\n-nargs\n", "args.log"},  // argument list beats both
        {"-nfirst\n-nsecond\n", "second.log"},                  // the later wins
        {"-n\n", ".log"},                                       // empty is not NA
        {"", "NA.log"},                                         // absent
        {"-ccorp\n-n$c-x\n", "corp-x.log"},                     // "$" expansion
        {"-1secret.stz\n", "secret.log"},                       // scrambled stanza file
    };
    for (const Case& c : cases) {
        ProgramRun run;
        std::filesystem::create_directory(run.path("logfiles"));
        // All four stanza files are written for every case; the -1 and -2 lines choose among them.
        run.Write("speaker.stz", "Speaker:\nVersion Name = spk\n");
        run.Write("empty.stz", "# nothing here\n");
        run.Write("script.stz", "Script:\nVersion Name = scr\n");
        run.Write("secret.stz", scrambled);
        // The added options satisfy the parameter checks, so the run gets as far as opening its
        // log before it ends for want of a phone stanza file. Each train text must be empty or end
        // in a newline, or -M would join its last line.
        run.WriteTrainDat(std::string(c.train) + "-MD-D\n-gcov\n-x1\n");
        RunResult result = run.Run();
        EXPECT_EQ(result.status, 9) << c.train << result.out;
        // Comparing the full list also rules out a second log under another source's name.
        EXPECT_EQ(LogNames(run), std::vector<std::string>{c.log}) << c.train;
        EXPECT_EQ(MaskDates(run.Read(std::string("logfiles/") + c.log)), QuitLog(kNoStanzaFile, 9));
        ExpectCheckAgrees(run, 9, kNoStanzaFile);
    }
}

TEST(Options, ParameterChecks) {
    const std::string kList =
        "ERROR: Metric must be E-E, E-D, E-G, D-E, D-D, D-G, G-E, G-D, or G-G";
    struct Case {
        std::string lines;
        std::string message;  // empty: the checks pass
    };
    // The first two cases pass: E-E needs no covariance path, while D-E without -g is refused. The
    // metric is matched exactly, so lower case, a missing or extra letter and a wrong separator
    // all get the same message. The -v value of 87 characters is over the limit of 63.
    const Case cases[] = {
        {"-MD-D\n-gcov\n", ""},
        {"-ME-E\n", ""},
        {"-gcov\n", "ERROR: Must specify metric"},
        {"-Md-d\n-gcov\n", kList},
        {"-MD-\n-gcov\n", kList},
        {"-MD-DD\n-gcov\n", kList},
        {"-MD_D\n-gcov\n", kList},
        {"-MD-E\n", "ERROR: Must specify covariance path if non_Euclidean is used"},
        {"-MG-D\n-gcov\n-w\n", "ERROR: Can not use SP with input full Gaussian metric"},
        {"-MD-D\n-gcov\n-x0\n",
         "ERROR: Maximum clusters per prototype (-x) is 0, at least 1 is required"},
        {"-MD-D\n-gcov\n-v" + std::string(87, 'v') + "\n",
         "ERROR: Value of -v is 87 characters long, at most 63 are allowed"},
    };
    for (const Case& c : cases) {
        ProgramRun run;
        std::filesystem::create_directory(run.path("logfiles"));
        // The case's lines come after -x1, and the later value wins, so "-x0" replaces the valid
        // one and every other case keeps it.
        run.WriteTrainDat("-nrun\n-x1\n" + c.lines);
        RunResult result = run.Run();
        // A passing case cannot end with 0 here, because no phone stanza file is given. Ending
        // with 9 and that file's message, in a log that did open, shows that the checks let it
        // through.
        if (c.message.empty()) {
            EXPECT_EQ(result.status, 9) << c.lines;
            EXPECT_EQ(result.out, kBanner + QuitStatus(kNoStanzaFile, 9));
            EXPECT_EQ(MaskDates(run.Log("run")), QuitLog(kNoStanzaFile, 9));
            EXPECT_EQ(MaskDates(run.Read("error.log")), QuitErrorLog(kNoStanzaFile, 9));
            ExpectCheckAgrees(run, 9, kNoStanzaFile);
            continue;
        }
        EXPECT_EQ(result.status, 2) << c.lines;
        EXPECT_EQ(result.out, kBanner + QuitStatus(c.message, 2));
        // The checks run before the log opens: only "error.log" gets the report.
        EXPECT_EQ(MaskDates(run.Read("error.log")), QuitErrorLog(c.message, 2));
        EXPECT_TRUE(LogNames(run).empty()) << c.lines;
        ExpectCheckAgrees(run, 2, c.message);
    }
}

}  // namespace
