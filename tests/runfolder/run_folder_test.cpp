/*
 * Writes small run folders and checks what ReadRunFolder makes of them: the value of an option,
 * where it came from, and the code and message with which a run would end on bad parameters. Tests
 * that have a real folder read it through ReadQuietly, which also demands that nothing is printed,
 * no error.log appears and the working directory is unchanged. A result can be parsed and still
 * hold a quit, so the two are checked separately.
 */
#include "runfolder/run_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "corpus.h"
#include "tempdir.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

std::string Cwd() {
    return std::filesystem::current_path().string();
}

// Reads the folder and checks that the read showed and wrote nothing and
// left the working directory where it was.
RunFolder ReadQuietly(const TempDir& dir) {
    const std::string before = Cwd();
    // GetCapturedStdout ends this capture. googletest allows one capture of stdout at a time, so
    // nothing in between may start another.
    CaptureStdout();
    RunFolder folder = ReadRunFolder(dir.path());
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(Cwd(), before);
    EXPECT_FALSE(FileExists(dir.file("error.log")));
    return folder;
}

TEST(RunFolder, EveryValueWithWhereItCameFrom) {
    TempDir dir;
    // Both stanza files set Rotated Vector Path. The speaker's value wins, so -v is expected as
    // spk/vec, while -c and -p, which only the script file sets, come from there.
    WriteFileText(dir.file("speaker.stz"), "Speaker:\nRotated Vector Path = spk/vec\n");
    WriteFileText(dir.file("script.stz"),
                  "Script:\nRotated Vector Path = scr/vec\nTraining Corpus = scr\n"
                  "Clean Sentence Path = $c/snt\n");
    WriteFileText(dir.file("train.dat"), std::string(300, '#') +
                                             "\n-1speaker.stz\n-2script.stz\n-nfirst\n"
                                             "-MD-D\n-gcov\n-x3\n-nsecond\n-y$x0\n");
    const RunFolder folder = ReadQuietly(dir);
    ASSERT_TRUE(folder.parsed);
    EXPECT_FALSE(folder.quit.has_value());
    ASSERT_EQ(folder.options.size(), 24u);
    EXPECT_EQ(folder.speaker_file, "speaker.stz");
    EXPECT_EQ(folder.script_file, "script.stz");
    EXPECT_EQ(folder.arguments.size(), 10u);
    EXPECT_EQ(folder.arguments[2].line, 2);  // the 300 characters take two arguments

    struct Case {
        const char* key;
        SettingSource source;
        int32_t line;
        const char* file;
        const char* value;
    };
    const Case cases[] = {
        {"-n", SettingSource::kTrainDat, 8, "", "second"},  // the later line wins
        {"-v", SettingSource::kSpeakerStanza, 0, "speaker.stz", "spk/vec"},
        {"-c", SettingSource::kScriptStanza, 0, "script.stz", "scr"},
        {"-p", SettingSource::kScriptStanza, 0, "script.stz", "scr/snt"},
        {"-y", SettingSource::kTrainDat, 9, "", "30"},
        {"-t", SettingSource::kDefault, 0, "", "NA"},
        {"-M", SettingSource::kTrainDat, 5, "", "D-D"},
    };
    for (const Case& c : cases) {
        // The pointer is null for a key that is not found, hence the ASSERT before it is
        // dereferenced.
        const OptionSetting* s = folder.option(c.key);
        ASSERT_NE(s, nullptr) << c.key;
        EXPECT_EQ(s->source, c.source) << c.key;
        EXPECT_EQ(s->line, c.line) << c.key;
        EXPECT_EQ(s->stanza_file, c.file) << c.key;
        EXPECT_EQ(s->value, c.value) << c.key;
    }
    // raw keeps the text as written, before $c is replaced by scr, while value holds scr/snt. An
    // option left at its default was written nowhere, so its raw is empty although its value is
    // NA.
    EXPECT_EQ(folder.option("-p")->raw, "$c/snt");
    EXPECT_FALSE(folder.option("-t")->raw.has_value());
    EXPECT_EQ(folder.option("-w")->label, "");
    EXPECT_EQ(folder.option("-f")->label, "Fenemic Stanza File Z");

    // The parameters hold the same values in the types the run works with: -n arrives as version,
    // -y as the number 30, and the first letter of -M as the clustering metric.
    EXPECT_STREQ(folder.parameters.version.c_str(), "second");
    EXPECT_EQ(folder.parameters.min_vectors, 30);
    EXPECT_EQ(folder.parameters.clustering_metric, kDiagonalGaussian);
}

// The ends a run meets while it reads its parameters: the code and message
// it would end with, and, once parsed, the values all the same.
TEST(RunFolder, TheRunsEndWhileReadingItsParameters) {
    struct Case {
        const char* name;
        std::optional<std::string> train;  // none: no train.dat
        int code;
        std::string message;
        bool parsed;
    };
    // The last three cases are parsed first and refused afterwards, for a missing metric, a metric
    // with a stray character or a value that is too long. The ones before them end before there is
    // a set of options.
    const Case cases[] = {
        {"no train.dat", std::nullopt, 5, "", false},
        {"empty train.dat", "", 1, "", false},
        {"help request", "-ccorp\n?\n", 1, "", false},
        {"missing stanza file", "-2none.stz\n", 100,
         "ERROR: Unable to open script stanza file none.stz", false},
        {"no metric", "-gcov\n-x1\n", 2, "ERROR: Must specify metric", true},
        {"metric with a carriage return", "-MD-D\r\n-gcov\n-x1\n", 2,
         "ERROR: Metric must be E-E, E-D, E-G, D-E, D-D, D-G, G-E, G-D, or G-G", true},
        {"value too long", "-MD-D\n-gcov\n-x1\n-c" + std::string(12, 'c') + "\n", 2,
         "ERROR: Value of -c is 12 characters long, at most 9 are allowed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.train) WriteFileText(dir.file("train.dat"), *c.train);
        const RunFolder folder = ReadQuietly(dir);
        ASSERT_TRUE(folder.quit.has_value());
        EXPECT_EQ(folder.quit->code, c.code);
        EXPECT_EQ(folder.quit->message, c.message);
        EXPECT_EQ(folder.parsed, c.parsed);
        // A folder that was not parsed has no options at all, not a list of defaults; a parsed one
        // has all 24 even though the run would end.
        EXPECT_EQ(folder.options.size(), c.parsed ? 24u : 0u);
    }
    TempDir dir;
    WriteFileText(dir.file("train.dat"), "-MD-D\r\n-gcov\n-x1\n");
    // The refused value is kept as it was read, carriage return included.
    EXPECT_EQ(ReadQuietly(dir).option("-M")->value, "D-D\r");
}

TEST(RunFolder, AGeneratedCorpusReadsAsItsOptionsSay) {
    TempDir dir;
    CorpusOptions o;
    o.phones = 2;
    o.sentences = 2;
    o.frames = 30;
    // The second letter sets the output metric, so D-G must arrive as kFullGaussian.
    o.metric = "D-G";
    o.iterations = 7;
    GenerateCorpus(dir.path(), o);
    const RunFolder folder = ReadQuietly(dir);
    EXPECT_FALSE(folder.quit.has_value());
    EXPECT_STREQ(folder.parameters.corpus.c_str(), "synth");
    EXPECT_EQ(folder.parameters.output_metric, kFullGaussian);
    EXPECT_EQ(folder.parameters.iterations, 7);
    EXPECT_STREQ(folder.parameters.forest_file.c_str(), corpus_paths::kForest);
}

TEST(RunFolder, AFolderThatCannotBeEnteredHasNoTrainDat) {
    // Read directly, because ReadQuietly needs a TempDir that exists. The code is the same 5 as
    // for a folder without train.dat.
    const RunFolder folder = ReadRunFolder("/nonexistent/run/folder");
    ASSERT_TRUE(folder.quit.has_value());
    EXPECT_EQ(folder.quit->code, 5);
}

}  // namespace
