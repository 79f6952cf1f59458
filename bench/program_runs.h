// Whole runs of the built program on a generated corpus, for the benchmarks:
// the corpus is written by a child process and the program runs in another,
// so that the peak memory a run reports is the program's alone.
#pragma once

#include <cstdint>
#include <string>

#include "corpus.h"
#include "parallel_loops.h"

// The corpus of the whole-run figures: 40 phones of about 22,000 frames
// (1000 sentences of 889 frames, 10 leaves per tree), -x 10 -I 10 -T 0. Its
// clusters overlap as measured speech does (spread 1500, as the phone of
// ramulex-speed, centres at least 1.5 spreads apart), so the prototypes keep
// moving and nearly every phone does all ten iterations; with well separated
// clusters the iterations stop after two and the run is mostly reading.
CorpusOptions WholeRunCorpus();

struct RunFigures {
    int status = -1;
    double seconds = 0.0;
    double cpu_seconds = 0.0;  // user and system time of the program's threads
    long peak_kib = 0;
    // On several threads: the parallel loops just before and just after.
    LoopFigures loops_before;
    LoopFigures loops_after;
};

// Runs program in dir on threads (RAMULEX_THREADS) with kernels
// (RAMULEX_KERNELS, unset when empty), its standard output discarded.
RunFigures RunProgram(const std::string& program, const std::string& dir, int threads,
                      const std::string& kernels = "");

// RunProgram, and on several threads the parallel loops just before and
// just after it.
RunFigures RunBetweenLoops(const std::string& program, const std::string& dir, int threads,
                           const std::string& kernels = "");

// The parallel loops around a run on several threads, as text: "parallel
// loops before / after: scalar 12.9 / 12.8 x, vector 9.1 / 8.7 x".
std::string LoopsText(const RunFigures& figures);

// Writes the corpus into dir in a child process; false when it failed. clean
// and all: the training frames of the corpus.
bool GenerateApart(const std::string& dir, const CorpusOptions& corpus, int64_t& clean,
                   int64_t& all);
