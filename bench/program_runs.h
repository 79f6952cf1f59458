// Whole runs of the built program on a generated corpus, for the benchmarks:
// the corpus is written by a child process and the program runs in another,
// so that the peak memory a run reports is the program's alone.
#pragma once

#include <cstdint>
#include <string>

#include "corpus.h"

// The corpus of the whole-run figures: 40 phones of about 22,000 frames
// (1000 sentences of 889 frames, 10 leaves per tree), -x 10 -I 10 -T 0. Its
// clusters overlap as measured speech does (spread 1500, as the peer
// figure's data, centres at least 1.5 spreads apart), so the prototypes keep
// moving and nearly every phone does all ten iterations; with well separated
// clusters the iterations stop after two and the run is mostly reading.
CorpusOptions WholeRunCorpus();

struct RunFigures {
    int status = -1;
    double seconds = 0.0;
    double cpu_seconds = 0.0;  // user and system time of the program's threads
    long peak_kib = 0;
};

// Runs program in dir on threads (RAMULEX_THREADS) with kernels
// (RAMULEX_KERNELS, unset when empty), its standard output discarded.
RunFigures RunProgram(const std::string& program, const std::string& dir, int threads,
                      const std::string& kernels = "");

// The speed-up that a loop with no memory traffic and nothing shared gets on
// threads against itself on one: what the machine gives a perfectly parallel
// program at that moment. On a shared host other guests take cores from
// time to time, and no run can scale past this figure then.
double ParallelLoopSpeedup(int threads);

// Writes the corpus into dir in a child process; false when it failed. clean
// and all: the training frames of the corpus.
bool GenerateApart(const std::string& dir, const CorpusOptions& corpus, int64_t& clean,
                   int64_t& all);
