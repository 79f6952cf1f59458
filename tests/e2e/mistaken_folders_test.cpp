// Run folders with one mistake each, from a generated corpus: ramulex-check
// names the option or file and what to do, exits with the return code the
// program gives on the same folder, and leaves the folder as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "corpus.h"
#include "harness.h"

namespace fs = std::filesystem;
namespace cp = corpus_paths;

namespace {

// Every file and folder under dir, with the bytes of the files.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(e.path(), dir).string();
        // The "file " prefix keeps an empty file apart from a folder, and a file whose bytes
        // happen to be "folder" as well. Only names and bytes are kept, so a file rewritten with
        // the same content counts as unchanged.
        entries[name] = e.is_regular_file() ? "file " + ReadFileText(e.path().string()) : "folder";
    }
    return entries;
}

// Replaces the line of option key in train.dat by key and value, or drops it.
void SetOption(const ProgramRun& run, const std::string& key, std::optional<std::string> value) {
    std::istringstream in(run.Read(cp::kTrainDat));
    std::string out;
    for (std::string line; std::getline(in, line);) {
        // Just the first two characters are compared, so key must be exactly two characters long,
        // and "-p" does not touch a "-P" line. If no line starts with key, a given value is not
        // added either.
        if (line.compare(0, 2, key) != 0) {
            out += line + "\n";
        } else if (value) {
            out += key + *value + "\n";
        }
    }
    run.WriteTrainDat(out);
}

void AddLines(const ProgramRun& run, const std::string& lines) {
    // The text goes straight after the file's last byte, so train.dat must end in a newline or the
    // first new line would join the last option. The callers run SetOption first, which ends every
    // line it writes with one.
    run.WriteTrainDat(run.Read(cp::kTrainDat) + lines);
}

// One table entry: make turns a correct run folder into the mistaken one, and name only labels the
// trace.
struct Mistake {
    const char* name;
    std::function<void(const ProgramRun&)> make;
    // Looked up as a plain substring of one finding's joined text (see Text), so it may stand in
    // the subject, the message or the advice.
    const char* named;  // what the check's finding must name
};

// Each entry gets a corpus of its own, so mistakes do not add up. The text to find is not always
// the option that was changed: a mistyped -o must bring up the right name "cleanfrm", and a
// missing clean-list folder must lead to -p.
const Mistake kMistakes[] = {
    {"the -p and -o lines left out",
     [](const ProgramRun& r) {
         SetOption(r, "-p", std::nullopt);
         SetOption(r, "-o", std::nullopt);
     },
     "-p"},
    {"-o mistyped", [](const ProgramRun& r) { SetOption(r, "-o", "cleanfrn"); }, "cleanfrm"},
    {"the clean-list folder missing",
     [](const ProgramRun& r) { fs::remove_all(r.path(cp::kCleanSnts)); }, "-p"},
    {"-P mistyped", [](const ProgramRun& r) { SetOption(r, "-P", "uncleansnx"); }, "-P"},
    {"a rotation file given to -i",
     [](const ProgramRun& r) { SetOption(r, "-i", cp::kFirstRotation); }, "-i"},
    {"a byte-order mark before the first line",
     [](const ProgramRun& r) { r.WriteTrainDat("\xEF\xBB\xBF" + r.Read(cp::kTrainDat)); },
     "its option -n is not read"},
    {"-M with a Windows line end", [](const ProgramRun& r) { SetOption(r, "-M", "D-D\r"); },
     "\"D-D\\r\""},
    {"a missing -b", [](const ProgramRun& r) { SetOption(r, "-b", std::nullopt); }, "-b"},
    {"-s out of the vector set's range", [](const ProgramRun& r) { SetOption(r, "-s", "2-7"); },
     "-s"},
    {"a typo in the corpus name", [](const ProgramRun& r) { SetOption(r, "-c", "synht"); },
     "is -c mistyped?"},
    {"the speaker and script stanza files swapped",
     [](const ProgramRun& r) {
         r.Write("speaker.stz", "Speaker:\nRotated Vector Path = vectors\n");
         r.Write("script.stz", "Script:\nClean Alignment Path = align\n");
         // Values in the argument list beat those of the stanza files, so -v and -a must go for
         // the swapped files to matter.
         SetOption(r, "-v", std::nullopt);
         SetOption(r, "-a", std::nullopt);
         AddLines(r, "-1script.stz\n-2speaker.stz\n");
     },
     "swapped"},
    {"a stanza key in the wrong case",
     [](const ProgramRun& r) {
         r.Write("speaker.stz", "Speaker:\nrotated vector path = vectors\n");
         // With -v still present the misspelled key would have no effect on the run.
         SetOption(r, "-v", std::nullopt);
         AddLines(r, "-1speaker.stz\n");
     },
     "\"Rotated Vector Path\""},
    {"the forest given to -m", [](const ProgramRun& r) { SetOption(r, "-m", cp::kForest); }, "-m"},
    {"a damaged FLP map",
     [](const ProgramRun& r) {
         const std::string map = r.Read(cp::kFlpMap);
         // Cuts the last three bytes and leaves the rest intact, so the map is damaged only by its
         // length.
         r.Write(cp::kFlpMap, map.substr(0, map.size() - 3));
     },
     "-m"},
};

// The newlines between the parts keep a search from matching across two of them. Every finding
// must hold all three keys as strings.
std::string Text(const nlohmann::json& finding) {
    return finding["subject"].get<std::string>() + "\n" + finding["message"].get<std::string>() +
           "\n" + finding["advice"].get<std::string>();
}

// The order matters: both checks run on the mistaken folder and are compared with the snapshot
// before the program runs, because the program itself may write there, for example "error.log".
TEST(MistakenFolders, TheCheckNamesTheMistakeAndGivesTheRunsCode) {
    CorpusOptions options;
    options.phones = 3;
    options.sentences = 6;
    options.frames = 60;
    options.leaves = 3;
    for (const Mistake& m : kMistakes) {
        SCOPED_TRACE(m.name);
        ProgramRun run;
        GenerateCorpus(run.dir(), options);
        m.make(run);
        // Taken after the mistake is made, so that the comparison shows what the checks changed
        // and not what make did.
        const auto before = Snapshot(run.dir());
        const RunResult text = run.Check();
        const RunResult json = run.Check({"--json"});
        EXPECT_EQ(Snapshot(run.dir()), before);

        const nlohmann::json report = nlohmann::json::parse(json.out);
        EXPECT_EQ(json.status, text.status);
        EXPECT_EQ(report["exit_status"], text.status);
        bool named = false;
        // One finding must both name the mistake and carry advice; a match in one finding and
        // advice in another do not count. Further findings are allowed.
        for (const auto& f : report["findings"])
            named = named || (Text(f).find(m.named) != std::string::npos &&
                              !f["advice"].get<std::string>().empty());
        EXPECT_TRUE(named) << "no finding names " << m.named << "\n" << text.out;

        const RunResult program = run.Run();
        EXPECT_EQ(text.status, program.status) << text.out << program.out;
        for (const auto& f : report["findings"]) {
            // Only the first failure is compared, as the run ends at the first one it meets.
            // Findings of other kinds are passed over, and the return code itself was compared
            // above.
            if (f["kind"] != "failure") continue;
            EXPECT_NE(program.out.find("Status: " + f["message"].get<std::string>() + " -- RC = "),
                      std::string::npos)
                << program.out;
            break;
        }
    }
}

}  // namespace
