// docs/manual.md holds what runs: its worked example (the corpus command and
// the annotated train.dat, each the fenced block after its marker line) runs
// as written, and its option table gives each option's width and stanza key
// as the program reads them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "member_names.h"
#include "tempdir.h"

namespace {

const std::string kManual = std::string(RAMULEX_SOURCE_DIR) + "/docs/manual.md";

// The lines of the first fenced block after the line holding marker.
std::string FencedBlockAfter(const std::string& text, const std::string& marker) {
    // Works as two flags over one pass: found turns true on the marker line, inside on the next
    // fence. The marker line itself is skipped by the continue, so fences before or on it do not
    // count.
    std::istringstream in(text);
    std::string line, block;
    bool found = false, inside = false;
    while (std::getline(in, line)) {
        if (!found) {
            found = line.find(marker) != std::string::npos;
            continue;
        }
        // rfind with position 0 only matches at the start of the line, so an opening fence with a
        // language name after it counts too.
        if (line.rfind("```", 0) == 0) {
            if (inside) return block;
            inside = true;
            continue;
        }
        if (inside) block += line + "\n";
    }
    // Reached when the marker is missing, no fence follows it, or the block is never closed.
    // ADD_FAILURE does not stop the test, so the caller goes on with an empty string.
    ADD_FAILURE() << "no fenced block after \"" << marker << "\" in " << kManual;
    return "";
}

// The search resumes behind the inserted text, so a replacement that contains from is not replaced
// again. from must not be empty: an empty string is found at every position and the loop would not
// end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The redirection is appended as text and so binds to the last command only: in "cd X && prog" it
// captures prog, not cd. It is also opened after the cd, so capture should be an absolute path.
// Each call overwrites the capture file. The result is -1 when the shell did not exit normally.
int Shell(const std::string& command, const std::string& capture) {
    const int raw = std::system((command + " >" + capture + " 2>&1").c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(Manual, DemoTrainDatRunsAsWritten) {
    const std::string manual = ReadFileText(kManual);
    const std::string command = FencedBlockAfter(manual, "<!-- demo-corpus -->");
    const std::string train_dat = FencedBlockAfter(manual, "<!-- demo-train.dat -->");
    // Replace leaves text without a match unchanged and reports nothing, so the wording it relies
    // on is checked first.
    ASSERT_NE(command.find("build/ramulex-corpus --out DEMO"), std::string::npos) << command;
    // The paths below are built with the corpus name demo, which this line of train.dat sets.
    ASSERT_NE(train_dat.find("-cdemo\n"), std::string::npos) << train_dat;

    TempDir dir;
    const std::string demo = dir.file("demo");
    std::string generate = Replace(command, "build/ramulex-corpus", RAMULEX_CORPUS);
    generate = Replace(Replace(generate, "DEMO", demo), "\\\n", " ");
    // The block ends in a newline. Left in place, it would put the redirection that Shell appends
    // on a line of its own, so the output would not be captured and the status would be that of
    // the bare redirection. The cast is needed because isspace is undefined for negative char
    // values.
    while (!generate.empty() && std::isspace(static_cast<unsigned char>(generate.back())))
        generate.pop_back();
    ASSERT_EQ(Shell(generate, dir.file("corpus.out")), 0) << ReadFileText(dir.file("corpus.out"));

    // Written after the corpus command, which has to have made the demo folder by then.
    WriteFileText(demo + "/train.dat", train_dat);
    const int status = Shell("cd " + demo + " && " + RAMULEX_BIN, dir.file("run.out"));
    const std::string console = ReadFileText(dir.file("run.out"));
    ASSERT_EQ(status, 0) << console;
    EXPECT_FALSE(FileExists(demo + "/error.log")) << ReadFileText(demo + "/error.log");
    // -n$c names the log after the corpus.
    EXPECT_NE(ReadFileText(demo + "/logfiles/demo.log").find("Normal Completion"),
              std::string::npos);
    for (int phone = 1; phone <= 6; ++phone) {
        const std::string means = ReadFileText(demo + "/" + MemberName("means", "demo", phone));
        const std::string covars = ReadFileText(demo + "/" + MemberName("covars", "demo", phone));
        // An empty file would pass the remainder check below, since 0 % 100 is 0.
        ASSERT_GT(means.size(), 0u) << "phone " << phone;
        ASSERT_EQ(means.size() % 100, 0u) << "phone " << phone;
        // The number of prototypes comes from the size of means and then predicts the size of
        // covars: 500 bytes of means give 5 prototypes, so covars must hold 5 * 52 * 4 = 1040
        // bytes.
        const size_t prototypes = means.size() / 100;
        EXPECT_LE(prototypes, 5u) << "phone " << phone;                      // -x5
        EXPECT_EQ(covars.size(), prototypes * 52 * 4) << "phone " << phone;  // -MD-D
    }
}

struct OptionRow {
    char letter;
    size_t width;
    std::string key;  // empty: none
};

// The rows of the option table of section 3: | `-x` | meaning | kind, width | ... | key | ...
std::vector<OptionRow> OptionTable(const std::string& manual) {
    // Group 1 is the letter, 2 the width and 4 the key without its backticks; group 3 is the whole
    // cell. For "none" group 4 takes no part in the match and its str() is empty, which gives the
    // empty key. A row such as "| `-c` | name | text, 8 | x | `corpus` |" becomes {'c', 8,
    // "corpus"}.
    static const std::regex row(
        R"(^\| `-(.)` \|[^|]*\| [^|]*, ([0-9]+) \|[^|]*\| (`([^`]+)`|none) \|)");
    std::vector<OptionRow> rows;
    std::istringstream in(manual);
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, row))
            rows.push_back({m[1].str()[0], std::stoul(m[2].str()), m[4].str()});
    return rows;
}

TEST(Manual, OptionTableGivesTheWidthsAndStanzaKeysTheProgramReads) {
    const std::vector<OptionRow> rows = OptionTable(ReadFileText(kManual));
    // A table row that does not fit the pattern is dropped silently, so this count is what notices
    // it. It must change when an option is added to or removed from the table.
    ASSERT_EQ(rows.size(), 24u);
    TempDir dir;
    // Each call replaces train.dat, so a run sees only the one line it is given.
    auto run = [&](const std::string& train_dat) {
        WriteFileText(dir.file("train.dat"), train_dat);
        const int status = Shell("cd " + dir.path() + " && " + RAMULEX_BIN, dir.file("out"));
        return std::make_pair(status, ReadFileText(dir.file("out")));
    };
    for (const OptionRow& o : rows) {
        SCOPED_TRACE(std::string("-") + o.letter);
        const std::string key = std::string("-") + o.letter;
        // For a width of 8 this expects "is 9 characters long, at most 8 are allowed", so the
        // width in the table must equal the program's limit exactly.
        const std::string refusal = "ERROR: Value of " + key + " is " +
                                    std::to_string(o.width + 1) + " characters long, at most " +
                                    std::to_string(o.width) + " are allowed";
        const std::string fits(o.width, 'a'), too_long(o.width + 1, 'a');
        auto [status, out] = run(key + too_long + "\n");
        EXPECT_EQ(status, 2);
        EXPECT_NE(out.find(refusal), std::string::npos) << out;
        // Only the absence of the width message is checked, not the status, because a train.dat
        // with a single option may be refused for another reason.
        std::tie(status, out) = run(key + fits + "\n");
        EXPECT_EQ(out.find("ERROR: Value of " + key), std::string::npos) << out;
        if (o.key.empty()) continue;
        // The stanza key supplies the option from either stanza file.
        for (const auto& [argument, stanza] :
             {std::pair{"-1", "Speaker"}, std::pair{"-2", "Script"}}) {
            // The value is too long on purpose: the refusal names the option letter although
            // train.dat never sets it, which proves that the key feeds that option.
            WriteFileText(dir.file("defaults.stz"),
                          std::string(stanza) + ":\n    " + o.key + " = " + too_long + "\n");
            std::tie(status, out) = run(std::string(argument) + "defaults.stz\n");
            EXPECT_EQ(status, 2) << stanza;
            EXPECT_NE(out.find(refusal), std::string::npos) << stanza << "\n" << out;
        }
    }
}

TEST(Manual, OptionTableAgreesWithThePythonTrainDatWriter) {
    TempDir dir;
    // Prints one "letter width key" line per option. A missing key prints as an empty string,
    // which leaves a space at the end of the line, just as the expected text below has.
    const std::string program = "import sys; sys.path.insert(0, '" +
                                std::string(RAMULEX_SOURCE_DIR) +
                                "/tools')\n"
                                "import ramulex_formats as rf\n"
                                "for letter, (width, key) in rf.OPTIONS.items():\n"
                                "    print(letter, width, key or '')\n";
    WriteFileText(dir.file("options.py"), program);
    if (Shell("/usr/bin/python3 -c 'import numpy'", dir.file("probe")) != 0)
        GTEST_SKIP() << "/usr/bin/python3 cannot import numpy: tools/ramulex_formats.py not tested";
    ASSERT_EQ(Shell("/usr/bin/python3 " + dir.file("options.py"), dir.file("out")), 0)
        << ReadFileText(dir.file("out"));
    // The texts are compared whole, so the rows must also come in the same order as the entries of
    // rf.OPTIONS.
    std::string expected;
    for (const OptionRow& o : OptionTable(ReadFileText(kManual)))
        expected += std::string(1, o.letter) + " " + std::to_string(o.width) + " " + o.key + "\n";
    EXPECT_EQ(ReadFileText(dir.file("out")), expected);
}

TEST(ManPage, ListsEveryOptionOfTheManualAndRendersWithoutWarnings) {
    const std::string page = ReadFileText(std::string(RAMULEX_SOURCE_DIR) + "/docs/ramulex.1");
    ASSERT_FALSE(page.empty());
    for (const OptionRow& o : OptionTable(ReadFileText(kManual)))
        EXPECT_NE(page.find(std::string(".BI \\-") + o.letter), std::string::npos)
            << "-" << o.letter << " is missing from docs/ramulex.1";
    TempDir dir;
    // The skip comes after the option loop, so the letters are checked even where groff is
    // missing.
    if (Shell("command -v groff", dir.file("probe")) != 0)
        GTEST_SKIP() << "groff is not installed: the man page is not rendered";
    // -z suppresses the formatted page and -ww turns on all warnings, so whatever is captured is a
    // diagnostic. The status alone is not enough, as groff can warn and still exit with 0.
    EXPECT_EQ(Shell("groff -man -ww -z " + std::string(RAMULEX_SOURCE_DIR) + "/docs/ramulex.1",
                    dir.file("warnings")),
              0);
    EXPECT_EQ(ReadFileText(dir.file("warnings")), "");
}

}  // namespace
