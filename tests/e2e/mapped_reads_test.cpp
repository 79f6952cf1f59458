// Whole runs whose kept vector files are read from mappings against runs in
// which every mapping fails (the test build's RAMULEX_IO_NO_MAP), so that
// every read goes through the descriptor: the same console, log,
// "error.log", outputs and exit code, on one thread and on several, for a
// corpus with unclean frames, vector files that end in part of a frame, and
// one too short for its frame lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "corpus.h"
#include "harness.h"
#include "member_names.h"
#include "run_bytes.h"

#ifndef RAMULEX_FAULT_BIN
#error "RAMULEX_FAULT_BIN must name the test build of the program"
#endif

namespace {

namespace fs = std::filesystem;
namespace cp = corpus_paths;

enum class Files {
    kWhole,      // as written
    kOddSizes,   // some files end in part of a frame
    kTruncated,  // one file lost its last frames: the run refuses a frame
};

RunBytes RunWith(const Corpus& corpus, Files files, bool mapped, int threads) {
    ProgramRun run;
    WriteCorpus(run.dir(), corpus);
    const int sentences = static_cast<int>(corpus.sentences.size());
    for (int s = 1; s <= sentences && files != Files::kWhole; ++s) {
        const std::string path = run.path(MemberName(cp::kVectors, corpus.options.corpus, s));
        if (files == Files::kTruncated) {
            if (s == sentences / 2) fs::resize_file(path, fs::file_size(path) / 2 + 37);
            continue;
        }
        // 1 to 99 bytes past the last whole frame, and a file of whole pages.
        std::ofstream(path, std::ios::app | std::ios::binary) << std::string(s * 7 % 99 + 1, 'x');
        if (s == 3) fs::resize_file(path, 3 * 4096);
    }
    if (!mapped) {
        run.SetProgram(RAMULEX_FAULT_BIN);
        run.SetEnv("RAMULEX_IO_NO_MAP", "1");
    }
    return RunAndCollect(run, threads, corpus.options.version);
}

TEST(MappedReads, GiveTheBytesOfReadsThroughTheDescriptor) {
    for (const char* metric : {"D-E", "D-D", "D-G"}) {
        CorpusOptions options;
        options.phones = 4;
        options.sentences = 30;
        options.frames = 120;
        options.leaves = 4;
        options.unclean = 0.3;
        options.metric = metric;
        const Corpus corpus = BuildCorpus(options);
        for (Files files : {Files::kWhole, Files::kOddSizes, Files::kTruncated}) {
            for (int threads : {1, 4}) {
                SCOPED_TRACE(testing::Message() << metric << ", files " << static_cast<int>(files)
                                                << ", " << threads << " threads");
                const RunBytes read = RunWith(corpus, files, false, threads);
                const RunBytes mapped = RunWith(corpus, files, true, threads);
                EXPECT_EQ(read.status, files == Files::kTruncated ? 7 : 0) << read.out;
                ExpectSameBytes(read, mapped);
            }
        }
    }
}

}  // namespace
