// The progress line of the phone loop: drawn on standard error when it is a
// terminal (a pseudo-terminal of the test's own), erased when the loop ends
// and before the lines of a quit, on one thread and on several. With standard
// error on a file or a pipe, or with RAMULEX_PROGRESS=0, every byte the run
// leaves is that of a run without the line.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "corpus.h"
#include "harness.h"
#include "run_bytes.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPhones = 5;
constexpr int kThreadCounts[] = {1, 4};

// A run that ends normally, or one that quits in its third phone: the
// vector file of a sentence it needs is missing.
RunBytes RunCorpus(bool fails, int threads, ErrorStream stream, bool progress) {
    CorpusOptions options;
    options.phones = kPhones;
    options.sentences = 30;
    ProgramRun run;
    Corpus corpus = BuildCorpus(options);
    if (fails) {
        for (FrameLabel& label : corpus.sentences[7].labels)
            if (label.phone != 3) label.phone = 0;
    }
    WriteCorpus(run.dir(), corpus);
    if (fails) fs::remove(run.path("vectors/synth.008"));
    run.SetErrorStream(stream);
    if (!progress) run.SetEnv("RAMULEX_PROGRESS", "0");
    return RunAndCollect(run, threads, options.version);
}

// What a terminal shows on its last line after text: carriage returns go
// back to the first column, later characters overwrite earlier ones.
std::string LastVisibleLine(const std::string& text) {
    std::string line;
    size_t column = 0;
    for (char c : text) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            line.clear();
            column = 0;
        } else {
            if (column == line.size()) line += c;
            line[column++] = c;
        }
    }
    return line.substr(0, line.find_last_not_of(' ') + 1);
}

TEST(Progress, ATerminalShowsTheLineUntilTheLoopEndsOrTheRunQuits) {
    for (bool fails : {false, true}) {
        for (int threads : kThreadCounts) {
            SCOPED_TRACE(std::string(fails ? "quit" : "normal") + ", threads " +
                         std::to_string(threads));
            const RunBytes plain = RunCorpus(fails, threads, ErrorStream::kFile, false);
            EXPECT_EQ(plain.status, fails ? 5 : 0);
            RunBytes shown = RunCorpus(fails, threads, ErrorStream::kTerminal, true);
            ASSERT_FALSE(shown.err.empty());
            EXPECT_NE(shown.err.find("/" + std::to_string(kPhones) + " phones, "),
                      std::string::npos)
                << shown.err;
            for (const char* part : {" frames, ", " frames/s, ", " elapsed, ", " left"})
                EXPECT_NE(shown.err.find(part), std::string::npos) << part;
            // Phones done only grow, up to every phone, whatever the threads.
            int last = 0;
            const std::regex done("(\\d+)/" + std::to_string(kPhones) + " phones");
            for (std::sregex_iterator m(shown.err.begin(), shown.err.end(), done), end; m != end;
                 ++m) {
                const int phones = std::stoi((*m)[1]);
                EXPECT_GE(phones, last);
                EXPECT_LE(phones, kPhones);
                last = phones;
            }
            // Drawn in place: no line feed, and nothing left when it is erased.
            EXPECT_EQ(shown.err.find('\n'), std::string::npos);
            EXPECT_EQ(LastVisibleLine(shown.err), "");
            EXPECT_EQ(shown.err.back(), '\r');
            shown.err.clear();
            ExpectSameBytes(plain, shown);
        }
    }
}

TEST(Progress, NotAByteOfItOnAFileOrAPipeOrWhenTurnedOff) {
    struct Case {
        const char* name;
        ErrorStream stream;
        bool progress;
    };
    const Case cases[] = {
        {"file", ErrorStream::kFile, true},
        {"pipe", ErrorStream::kPipe, true},
        {"terminal, RAMULEX_PROGRESS=0", ErrorStream::kTerminal, false},
    };
    for (bool fails : {false, true}) {
        for (int threads : kThreadCounts) {
            const RunBytes plain = RunCorpus(fails, threads, ErrorStream::kFile, false);
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + (fails ? ", quit" : ", normal") + ", threads " +
                             std::to_string(threads));
                ExpectSameBytes(plain, RunCorpus(fails, threads, c.stream, c.progress));
            }
        }
    }
}

}  // namespace
