/*
 * Checks how ArgMgr finds the value of an option: in the argument list, then the speaker stanza,
 * then the script stanza, with "NA" when none has it. The fixture enters a temporary directory,
 * writes one stanza file of each kind and sets the environment variables that the expansion cases
 * refer to. A test registers options, parses an argument vector and only then asks for values,
 * their origin or the raw text. The remaining tests cover the ways a parse or a lookup ends the
 * process, or throws when quiet.
 */
#include "stanza/argmgr.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "argument_vector.h"
#include "quit_trap.h"
#include "tempdir.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The directory is entered, so the plain file names in the tests, and the error.log that a failing
// parse writes, stay inside it.
class ArgMgrTest : public ::testing::Test {
  protected:
    // Both files give a Rotated Vector Path, so the value returned tells which file was used. The
    // speaker file also carries a Script stanza with the corpus "wrong", which must not be
    // returned: only the Speaker stanza of that file counts.
    void SetUp() override {
        WriteFileText("speaker.stz",
                      "Speaker:\nRotated Vector Path = /spk/vec\nVersion Name = spk\n\n"
                      "Script:\nTraining Corpus = wrong\n");
        WriteFileText("script.stz",
                      "Script:\nRotated Vector Path = /scr/vec\nTraining Corpus = scr\n"
                      "Metric = D-D\n");
        setenv("RAMULEX_TEST_DIR", "/data", 1);
        // These two must be unset for the expansion cases, whatever environment the tests are
        // started from.
        unsetenv("nosuchvar");
        unsetenv("q1");
        setenv("c", "ENVc", 1);
        setenv("cc", "ENVcc", 1);
    }
    void TearDown() override {
        unsetenv("RAMULEX_TEST_DIR");
        unsetenv("c");
        unsetenv("cc");
    }

    // Registers the test's options and parses the arguments, keeping the
    // banner off the test output.
    void Parse(ArgMgr& args, ArgumentVector& list) {
        // The first two characters are the key and the second argument is the label looked up in
        // the stanza files. -M has no label, so it can only come from the argument list. -q and -m
        // stay unregistered because some cases ask for them.
        args.Register("-n Version Name", "Version Name");
        args.Register("-c Corpus Identifier", "Training Corpus");
        args.Register("-v Path to Vector File Set", "Rotated Vector Path");
        args.Register("-g Path to covars File Set", "Variance Path");
        args.Register("-M Metric", nullptr);
        CaptureStdout();
        args.Parse(list.argc(), list.argv());
        GetCapturedStdout();
    }
    // Builds a new ArgMgr for each call, so no argument of one case carries over to the next.
    std::string Value(std::vector<std::string> texts, const char* key) {
        ArgumentVector list(std::move(texts));
        ArgMgr args(log_);
        Parse(args, list);
        return args.Get(key);
    }

    TempDir dir_{true};
    Logfile log_;
};

// The case with -qignored also shows that an unregistered option is passed over and does not end
// the parse.
TEST_F(ArgMgrTest, ValueSources) {
    struct Case {
        std::vector<std::string> arguments;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {{"-1speaker.stz", "-2script.stz"}, "-v", "/spk/vec"},        // speaker first
        {{"-1speaker.stz", "-2script.stz"}, "-c", "scr"},             // then script
        {{"-2script.stz"}, "-v", "/scr/vec"},                         // script alone
        {{"-1speaker.stz", "-2script.stz", "-v/arg"}, "-v", "/arg"},  // argument list beats both
        {{"-v/one", "-qignored", "-v/two"}, "-v", "/two"},            // the later wins
        {{"-v"}, "-v", ""},                                           // empty is not NA
        {{"-cx"}, "-v", "NA"},                                        // absent
        {{"-1speaker.stz"}, "-g", "NA"},                              // label not in the file
        {{"-2script.stz"}, "-M", "NA"},                               // no label, no default
        {{"-vx"}, "-q", "NA"},                                        // no such option
        {{"-Mx"}, "-m", "NA"},                                        // keys are case-sensitive
    };
    for (const Case& c : cases) {
        std::string where;
        for (const std::string& a : c.arguments) where += a + " ";
        EXPECT_EQ(Value(c.arguments, c.key), c.value) << where << c.key;
    }
}

// A "$" first tries the longest name of letters and digits as an environment variable, then a
// single letter as an option. With nosuchvar unset, "$nosuchvar/x" uses up only "$n", which gives
// "run", and the rest "osuchvar/x" is copied behind it.
TEST_F(ArgMgrTest, DollarExpansion) {
    struct Case {
        std::vector<std::string> arguments;
        const char* value;  // of -v
    };
    const Case cases[] = {
        {{"-v$RAMULEX_TEST_DIR/rest"}, "/data/rest"},
        {{"-nrun", "-v$nosuchvar/x"}, "runosuchvar/x"},  // unset: first letter is an option
        {{"-nrun", "-ccorp", "-v$n-$c"}, "run-corp"},
        {{"-vpath$"}, "path$"},
        {{"-v$q1"}, "$q1"},                      // no variable, no option -q: copied
        {{"-n$c", "-ccorp", "-v<$n>"}, "<$c>"},  // an option's value goes in unexpanded
        {{"-v$g/x"}, "NA/x"},                    // an option without value gives NA
        // A one-letter variable is no environment reference: "$" needs two
        // letters or digits after it, so $c stays the option.
        {{"-ccorp", "-v$c/x"}, "corp/x"},
        {{"-ccorp", "-v$cc/x"}, "ENVcc/x"},
    };
    for (const Case& c : cases) EXPECT_EQ(Value(c.arguments, "-v"), c.value) << c.arguments.back();
}

TEST_F(ArgMgrTest, TooLongValuesAreRefused) {
    // 95 letters and "/abcd" make 100 characters, one too many; "/abc" makes 99, which passes.
    setenv("RAMULEX_TEST_DIR", std::string(95, 'd').c_str(), 1);
    struct Case {
        std::string argument;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"-v" + std::string(87, 'p'), 2,
         "ERROR: Value of -v is 87 characters long, at most 63 are allowed"},
        {"-v$RAMULEX_TEST_DIR/abcd", 2,
         "ERROR: Value of -v expands to 100 characters, at most 99 are allowed"},
        {"-v" + std::string(63, 'p'), 0, ""},
    };
    for (const Case& c : cases) {
        ArgumentVector list({c.argument});
        ArgMgr args(log_);
        Parse(args, list);
        // The limit of 63 comes from this field of 64, which leaves one place for the terminator.
        // The Get that returns the text has only the limit of 99 on the expansion, so the last
        // check can receive all 99 characters.
        FixedText<64> field;
        CaptureStdout();
        auto quit = CatchQuit([&] { args.Get("-v", field); });
        GetCapturedStdout();
        if (c.code == 0) {
            EXPECT_FALSE(quit.has_value());
            // Dropping the two characters of "-v" leaves the value itself.
            EXPECT_EQ(field.c_str(), c.argument.substr(2));
        } else {
            ASSERT_TRUE(quit.has_value()) << c.argument;
            EXPECT_EQ(quit->code, c.code);
            EXPECT_EQ(quit->message, c.message);
        }
    }
    // An expansion of exactly 99 characters is allowed.
    EXPECT_EQ(Value({"-v$RAMULEX_TEST_DIR/abc"}, "-v").size(), 99u);
}

TEST_F(ArgMgrTest, ParsePrintsBannerAndStanzaFiles) {
    ArgumentVector list({"-2script.stz", "-1speaker.stz"});
    ArgMgr args(log_);
    args.Register("-v Path", "Rotated Vector Path");
    CaptureStdout();
    args.Parse(list.argc(), list.argv());
    EXPECT_EQ(GetCapturedStdout(), std::string(kArgMgrBanner) +
                                       "Using script.stz as Script Stanza\n"
                                       "Using speaker.stz as Speaker Stanza\n");
    // The speaker file counts two because its unused Script stanza is included.
    EXPECT_EQ(args.speaker().stanza_count(), 2);
    EXPECT_EQ(args.script().stanza_count(), 1);
}

TEST_F(ArgMgrTest, MoreThanFiftyOptionsIsAnInternalError) {
    ArgMgr args(log_);
    // Registering the same key again takes up another place, so fifty copies of -a fill the table
    // and -b is the one too many.
    for (int i = 0; i < ArgMgr::kMaxOptions; ++i) args.Register("-a", nullptr);
    CaptureStdout();
    auto quit = CatchQuit([&] { args.Register("-b", nullptr); });
    GetCapturedStdout();
    ASSERT_TRUE(quit.has_value());
    EXPECT_EQ(quit->code, 7);
}

// Argument numbers count from the program name at 0, so -Mtwo is number 4. A value from a stanza,
// or no value, reports 0.
TEST_F(ArgMgrTest, OriginOfEveryValue) {
    ArgumentVector list({"-1speaker.stz", "-2script.stz", "-Mone", "-Mtwo"});
    ArgMgr args(log_);
    Parse(args, list);
    struct Case {
        const char* key;
        ValueSource source;
        int argument;
    };
    const Case cases[] = {
        {"-M", ValueSource::kArgument, 4},  // the later argument
        {"-v", ValueSource::kSpeakerStanza, 0},
        {"-c", ValueSource::kScriptStanza, 0},
        {"-g", ValueSource::kNone, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(args.Origin(c.key).source, c.source) << c.key;
        EXPECT_EQ(args.Origin(c.key).argument, c.argument) << c.key;
    }
    EXPECT_STREQ(args.Raw("-M"), "two");
    // Raw marks a missing value with a null pointer, where Get returns the text "NA".
    EXPECT_EQ(args.Raw("-g"), nullptr);
}

// Where a parse ends the process, a quiet one throws, showing and writing
// nothing.
TEST_F(ArgMgrTest, QuietParseThrowsWhereAParseEnds) {
    struct Case {
        std::vector<std::string> arguments;
        bool digit;  // a digit option registered
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{}, false, 1, ""},
        {{"-cx", "-help"}, false, 1, ""},
        {{"-2none.stz"}, false, 100, "ERROR: Unable to open script stanza file none.stz"},
        {{"-cx"}, true, 100, "ERROR: Cannot use a digit as parameter, reserved for stanzas"},
    };
    for (const Case& c : cases) {
        ArgumentVector list(c.arguments);
        ArgMgr args(log_);
        args.set_quiet(true);
        // Register accepts the digit; it is Parse that refuses it, since -1 and -2 name the stanza
        // files.
        if (c.digit) args.Register("-3 Digit", nullptr);
        CaptureStdout();
        try {
            args.Parse(list.argc(), list.argv());
            // Without this a parse that returned normally would pass the case unnoticed.
            ADD_FAILURE() << "the parse went on";
        } catch (const ArgMgrEnd& end) {
            EXPECT_EQ(end.status, c.status);
            EXPECT_EQ(end.message, c.message);
        }
        // Not even the banner is shown, which an ordinary parse prints first.
        EXPECT_EQ(GetCapturedStdout(), "");
        EXPECT_FALSE(FileExists("error.log"));
    }
}

using ArgMgrDeathTest = ArgMgrTest;

// The statement runs in a child process, so redirecting descriptor 1 leaves the test's own output
// alone. EXPECT_EXIT matches only the error stream, here against an empty pattern, so the console
// text has to be read back from a file.
TEST_F(ArgMgrDeathTest, DigitOptionEndsWithHundred) {
    EXPECT_EXIT(
        {
            // The console goes to a file that the test reads afterwards.
            std::fflush(stdout);
            const int console = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(console, 1);
            ArgumentVector list({"-1speaker.stz"});
            ArgMgr args(log_);
            args.Register("-v Path", nullptr);
            args.Register("-3 Digit", nullptr);
            args.Parse(list.argc(), list.argv());
        },
        testing::ExitedWithCode(100), "");
    const std::string console = ReadFileText("console.txt");
    const std::string tail =
        "Using speaker.stz as Speaker Stanza\n"
        "ERROR: Cannot use a digit as parameter, reserved for stanzas\n";
    // A shorter console would make the subtraction below wrap around, as sizes are unsigned.
    ASSERT_GE(console.size(), tail.size());
    EXPECT_EQ(console.substr(console.size() - tail.size()), tail);
    EXPECT_NE(ReadFileText("error.log")
                  .find("\n    ERROR: Cannot use a digit as parameter, reserved for stanzas\n"),
              std::string::npos);
}

}  // namespace
