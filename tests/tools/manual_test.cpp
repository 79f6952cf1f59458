// The worked example of docs/manual.md runs as written: the corpus command
// and the annotated train.dat are taken from the manual itself, each the
// fenced block after its marker line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "member_names.h"
#include "tempdir.h"

namespace {

const std::string kManual = std::string(RAMULEX_SOURCE_DIR) + "/docs/manual.md";

// The lines of the first fenced block after the line holding marker.
std::string FencedBlockAfter(const std::string& text, const std::string& marker) {
    std::istringstream in(text);
    std::string line, block;
    bool found = false, inside = false;
    while (std::getline(in, line)) {
        if (!found) {
            found = line.find(marker) != std::string::npos;
            continue;
        }
        if (line.rfind("```", 0) == 0) {
            if (inside) return block;
            inside = true;
            continue;
        }
        if (inside) block += line + "\n";
    }
    ADD_FAILURE() << "no fenced block after \"" << marker << "\" in " << kManual;
    return "";
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

int Shell(const std::string& command, const std::string& capture) {
    const int raw = std::system((command + " >" + capture + " 2>&1").c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(Manual, DemoTrainDatRunsAsWritten) {
    const std::string manual = ReadFileText(kManual);
    const std::string command = FencedBlockAfter(manual, "<!-- demo-corpus -->");
    const std::string train_dat = FencedBlockAfter(manual, "<!-- demo-train.dat -->");
    ASSERT_NE(command.find("build/ramulex-corpus --out DEMO"), std::string::npos) << command;
    ASSERT_NE(train_dat.find("-cdemo\n"), std::string::npos) << train_dat;

    TempDir dir;
    const std::string demo = dir.file("demo");
    std::string generate = Replace(command, "build/ramulex-corpus", RAMULEX_CORPUS);
    generate = Replace(Replace(generate, "DEMO", demo), "\\\n", " ");
    ASSERT_EQ(Shell(generate, dir.file("corpus.out")), 0) << ReadFileText(dir.file("corpus.out"));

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
        ASSERT_GT(means.size(), 0u) << "phone " << phone;
        ASSERT_EQ(means.size() % 100, 0u) << "phone " << phone;
        const size_t prototypes = means.size() / 100;
        EXPECT_LE(prototypes, 5u) << "phone " << phone;                      // -x5
        EXPECT_EQ(covars.size(), prototypes * 52 * 4) << "phone " << phone;  // -MD-D
    }
}

}  // namespace
