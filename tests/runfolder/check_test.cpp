// The dry run in-process: warnings for what the run accepts but is nearly
// always a mistake, the report's two forms and its exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "corpus.h"
#include "member_names.h"
#include "prior_files.h"
#include "runfolder/check_report.h"
#include "runfolder/dry_run.h"
#include "tempdir.h"

namespace fs = std::filesystem;
namespace cp = corpus_paths;

namespace {

// The expected texts below depend on these sizes: three phones give "1 to 3" and "1 of the 3
// priors", and two leaves give the leaf counts. Changing a number here means changing those texts
// too.
CorpusOptions Small() {
    CorpusOptions o;
    o.phones = 3;
    o.sentences = 4;
    o.frames = 50;
    o.leaves = 2;
    return o;
}

void Append(const TempDir& dir, const std::string& name, const std::string& text) {
    WriteFileText(dir.file(name), ReadFileText(dir.file(name)) + text);
}

// Joins all findings into one string, so that a failed expectation shows everything the check
// reported and not just the entry that was missing.
std::string Findings(const CheckReport& report) {
    std::string all;
    for (const Finding& f : report.findings)
        all += (f.kind == FindingKind::kFailure ? "failure " : "warning ") + f.subject + ": " +
               f.message + " / " + f.advice + "\n";
    return all;
}

TEST(Check, WarningsForWhatTheRunAcceptsButIsNearlyAlwaysAMistake) {
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> make;
        int code;             // the run's return code
        const char* warning;  // part of a warning's message
    };
    // Each case starts from a fresh corpus that has no finding by itself, so the warning looked
    // for comes from the one change that make applies.
    const Case cases[] = {
        {"a value ending in a blank", [](const TempDir& d) { Append(d, cp::kTrainDat, "-T1 \n"); },
         0, "line 24 of train.dat ends with a blank"},
        {"a line that is no option", [](const TempDir& d) { Append(d, cp::kTrainDat, "x1\n"); }, 0,
         "\"x1\" is no option"},
        {"an option given twice", [](const TempDir& d) { Append(d, cp::kTrainDat, "-I3\n"); }, 0,
         "-I is given on lines 19, 24"},
        {"no unclean lists while clean lists exist",
         [](const TempDir& d) { fs::remove_all(d.file(cp::kUncleanSnts)); }, 0,
         "no phone has an unclean sentence list in uncleansnt while clean lists exist"},
        {"lists numbered for no phone of the inventory",
         [](const TempDir& d) {
             // Lists 1 to 3 become 11 to 13, which leaves no list under a number of the inventory.
             for (int p = 1; p <= 3; ++p)
                 fs::rename(MemberName(d.file(cp::kCleanFrms), "synth", p),
                            MemberName(d.file(cp::kCleanFrms), "synth", p + 10));
         },
         0, "numbered outside 1 to 3"},
        {"a skipped phone's prior that is not a probability",
         [](const TempDir& d) {
             // Without its clean sentence list phone 3 is skipped. The run then has no use for its
             // prior of 5, so the bad value gives a warning and the code stays 0.
             fs::remove(MemberName(d.file(cp::kCleanSnts), "synth", 3));
             WritePriorFile(d.file(cp::kPriors), {0.5f, 0.25f, 5.0f});
         },
         0, "1 of the 3 priors in priors.bin are not probabilities (5 for phone 3)"},
        {"a forest cut inside the tree of a phone that is skipped",
         [](const TempDir& d) {
             // Phone 3 is skipped here too. Its tree is the last in the forest, so cutting 8 bytes
             // off the end damages that tree and leaves those of phones 1 and 2 whole.
             fs::remove(MemberName(d.file(cp::kCleanSnts), "synth", 3));
             const std::string forest = ReadFileText(d.file(cp::kForest));
             WriteFileText(d.file(cp::kForest), forest.substr(0, forest.size() - 8));
         },
         0, "the forest cannot be read to its end"},
        {"a stanza tag no option reads",
         [](const TempDir& d) {
             // The stanza itself is one that option -1 reads; only the tag Colour matches no
             // option's key.
             WriteFileText(d.file("speaker.stz"), "Speaker:\nColour = red\n");
             Append(d, cp::kTrainDat, "-1speaker.stz\n");
         },
         0, "tag \"Colour\" of stanza Speaker in speaker.stz is no option's key"},
        {"a binary file given as a stanza file",
         [](const TempDir& d) { Append(d, cp::kTrainDat, "-2" + std::string(cp::kForest) + "\n"); },
         100, "forest.bin holds binary data, not a stanza file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        GenerateCorpus(dir.path(), Small());
        c.make(dir);
        const CheckReport report = CheckRunFolder(dir.path());
        EXPECT_EQ(report.ExitStatus(false), c.code) << Findings(report);
        bool found = false;
        // A change may bring other findings along, so the expected one can stand anywhere in the
        // list. It has to be a warning and carry advice; a failure with the same text does not
        // count.
        for (const Finding& f : report.findings)
            found = found || (f.kind == FindingKind::kWarning &&
                              f.message.find(c.warning) != std::string::npos && !f.advice.empty());
        EXPECT_TRUE(found) << Findings(report);
        if (c.code == 0) {
            // ExitStatus(true) lets warnings count, which turns the 0 of a run that would succeed
            // into kWarningsStatus. The case that ends with 100 is left out, since there the run's
            // own code is what matters.
            EXPECT_EQ(report.ExitStatus(true), kWarningsStatus);
        }
    }
}

// The baseline for the table above: with no finding, the status stays 0 even when warnings count.
TEST(Check, AFolderWithoutMistakesHasNoFinding) {
    TempDir dir;
    GenerateCorpus(dir.path(), Small());
    const CheckReport report = CheckRunFolder(dir.path());
    EXPECT_TRUE(report.findings.empty()) << Findings(report);
    EXPECT_EQ(report.ExitStatus(true), 0);
    ASSERT_EQ(report.phones.size(), 3u);
    for (const PhoneCheck& p : report.phones) {
        EXPECT_TRUE(p.trained);
        EXPECT_EQ(p.leaves, 2);
        EXPECT_GT(p.clean_frames, 0);
    }
}

// Phones skipped for one list or another, and a frame that lies beyond its
// vector file: found without rotating it, with the run's message.
TEST(Check, EveryPhoneTrainedOrSkippedAndWhy) {
    TempDir dir;
    CorpusOptions o = Small();
    o.phones = 4;
    GenerateCorpus(dir.path(), o);
    // Phones 1 and 2 are put out for different reasons, a list that is missing and an alignment
    // that is there but empty, so that each gets its own explanation.
    fs::remove(MemberName(dir.file(cp::kCleanSnts), "synth", 1));
    WriteFileText(MemberName(dir.file(cp::kAlignments), "synth", 2), "");
    // The first sentence's vector file keeps only its first 10 frames.
    const std::string vectors = MemberName(dir.file(cp::kVectors), "synth", 1);
    // A frame takes 100 bytes, so the first 1000 bytes are frames 1 to 10, and a request for a
    // later frame of this sentence runs past the end.
    WriteFileText(vectors, ReadFileText(vectors).substr(0, 10 * 100));

    const CheckReport report = CheckRunFolder(dir.path());
    ASSERT_EQ(report.phones.size(), 4u);
    EXPECT_FALSE(report.phones[0].trained);
    EXPECT_EQ(report.phones[0].skipped_because,
              "it has no clean sentence list cleansnt/synth.001 (-p)");
    EXPECT_FALSE(report.phones[1].trained);
    EXPECT_EQ(report.phones[1].skipped_because,
              "its alignment align/synth.002 (-a) holds no record");
    EXPECT_EQ(report.phones[1].leaves, 2);  // its tree is read on the way to phone 3
    EXPECT_TRUE(report.phones[2].trained);
    ASSERT_NE(report.first_failure(), nullptr) << Findings(report);
    EXPECT_EQ(report.first_failure()->code, 7);
    // Phones 1 and 2 are skipped, so the failure can arise only at phone 3 or 4. Which of them
    // first asks for a lost frame depends on the generated corpus, and so does the frame number,
    // which the message check below leaves open.
    EXPECT_GE(report.first_failure()->phone, 3);
    EXPECT_NE(report.first_failure()->message.find(" of vector file vectors/synth.001 is beyond "
                                                   "its 10 frames"),
              std::string::npos)
        << report.first_failure()->message;
    EXPECT_EQ(report.first_failure()->subject, "-o");
}

TEST(Check, TheReportAsTextAndAsJson) {
    TempDir dir;
    GenerateCorpus(dir.path(), Small());
    Append(dir, cp::kTrainDat, "-ipriors.bin\n");  // given twice: a warning
    std::string text;
    // The first flag selects JSON over text, the second makes warnings count. The same folder
    // therefore gives 0 here and kWarningsStatus in the JSON call further down.
    EXPECT_EQ(RunCheck(dir.path(), false, false, text), 0);
    EXPECT_NE(text.find("  -c Corpus Identifier" + std::string(24, ' ') +
                        "\"synth\"                  train.dat line 2\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Phones: 3, 3 trained, 0 skipped\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Warnings (1):\n  ! -i is given on lines 12, 24 of train.dat\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("The run would meet none of the failures checked; see the warnings\n"),
              std::string::npos);

    std::string json;
    // The report replaces what the string held. That matters for the second report, written into
    // the same string: two documents in a row would not parse.
    EXPECT_EQ(RunCheck(dir.path(), true, true, json), kWarningsStatus);
    const nlohmann::json doc = nlohmann::json::parse(json);
    EXPECT_EQ(doc["exit_status"], kWarningsStatus);
    EXPECT_EQ(doc["warnings"], 1);
    // All 24 options are listed, those left at their default included, and in a fixed order. The
    // positions used below rely on it: 1 is -c, 17 is -M and 20 is -w.
    EXPECT_EQ(doc["settings"].size(), 24u);
    EXPECT_EQ(doc["settings"][1]["key"], "-c");
    EXPECT_EQ(doc["settings"][1]["source"], "train.dat");
    EXPECT_EQ(doc["settings"][1]["line"], 2);
    EXPECT_EQ(doc["settings"][20]["source"], "default");  // -w
    EXPECT_EQ(doc["phones"][0]["leaves"], 2);
    EXPECT_EQ(doc["findings"][0]["kind"], "warning");
    EXPECT_TRUE(doc["first_failure"].is_null());

    // Only the line feed ends a line, so the carriage return stays in the value and "D-D\r"
    // matches none of the metrics.
    WriteFileText(dir.file(cp::kTrainDat), "-MD-D\r\n");
    EXPECT_EQ(RunCheck(dir.path(), true, false, json), 2);
    const nlohmann::json failed = nlohmann::json::parse(json);
    EXPECT_EQ(failed["exit_status"], 2);
    EXPECT_EQ(failed["first_failure"]["message"],
              "ERROR: Metric must be E-E, E-D, E-G, D-E, D-D, D-G, G-E, G-D, or G-G");
    int codes = 0;
    // The key is tested first because not every finding need have a code, and operator[] of a
    // const json object must not be given a missing key. Exactly one finding may carry the run's
    // code 2.
    for (const auto& f : failed["findings"]) codes += f.contains("code") && f["code"] == 2;
    EXPECT_EQ(codes, 1);
    EXPECT_EQ(failed["settings"][17]["value"], "D-D\r");
}

}  // namespace
