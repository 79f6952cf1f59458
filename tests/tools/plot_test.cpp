// tools/ramulex_plot.py on a finished run of a demo-like corpus, run by
// Debian's own Python 3 (which has NumPy and Matplotlib): each picture is a
// PNG of the size asked for; the tree is drawn through Graphviz when dot is
// installed and by Matplotlib without it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "corpus.h"
#include "shell_command.h"
#include "tempdir.h"

namespace {

constexpr const char* kPython = "/usr/bin/python3";

std::string SearchPath() {
    const char* path = std::getenv("PATH");
    return path != nullptr ? path : "";
}

// Width and height from a PNG's IHDR chunk; {0, 0} for a file that is not a PNG.
std::pair<uint32_t, uint32_t> PngSize(const std::string& bytes) {
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        bytes.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    auto be32 = [&](size_t at) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
        return v;
    };
    return {be32(16), be32(20)};
}

class PlotTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (ShellStatus(std::string(kPython) + " -c 'import numpy, matplotlib' 2> /dev/null") != 0)
            GTEST_SKIP() << kPython << " with NumPy and Matplotlib is not installed";
        CorpusOptions o;
        o.phones = 3;
        o.leaves = 4;
        o.max_clusters = 3;  // two leaves of each phone merge
        o.sentences = 20;
        o.frames = 150;
        o.metric = "D-G";
        GenerateCorpus(run_.path(), o);
        ASSERT_EQ(ShellStatus("cd " + run_.path() + " && " + RAMULEX_BIN + " > /dev/null"), 0);
    }

    // Runs the script with args, PATH set to path; its exit status.
    int Plot(const std::string& args, const std::string& path = SearchPath()) {
        return ShellStatus("PATH='" + path + "' " + kPython + " " + RAMULEX_PLOT + " --dump " +
                           RAMULEX_DUMP + " --size 640x480 " + args + " > /dev/null 2> " +
                           out_.file("stderr"));
    }

    TempDir run_;
    TempDir out_;
};

TEST_F(PlotTest, EveryPictureIsAPngOfTheSizeAskedFor) {
    const std::string graphviz = SearchPath();
    const struct {
        std::string args;
        std::string path;
    } cases[] = {
        {"phone " + run_.path() + " 2", graphviz},
        {"phone " + run_.path() + " 1 --components 3 7", graphviz},
        {"means " + run_.path(), graphviz},
        {"tree " + run_.path() + " 3", "/nonexistent"},  // Matplotlib draws it
        {"tree " + run_.path() + " 3", graphviz},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].args + " PATH=" + cases[i].path);
        if (i == 4 && ShellStatus("command -v dot > /dev/null") != 0)
            GTEST_SKIP() << "Graphviz dot is not installed";
        const std::string png = out_.file("picture" + std::to_string(i) + ".png");
        ASSERT_EQ(Plot("-o " + png + " " + cases[i].args, cases[i].path), 0)
            << ReadFileText(out_.file("stderr"));
        EXPECT_EQ(PngSize(ReadFileText(png)), std::make_pair(640u, 480u));
    }
}

TEST_F(PlotTest, AFailureOfTheDumpIsTheScriptsOneLineReason) {
    EXPECT_EQ(Plot("-o " + out_.file("x.png") + " phone " + run_.path() + " 9"), 1);
    EXPECT_EQ(ReadFileText(out_.file("stderr")),
              "ramulex_plot.py: ramulex-dump: phone 9 is not one of the run's 1 to 3\n");
    EXPECT_FALSE(FileExists(out_.file("x.png")));
}

}  // namespace
