// The built program beside a second one, and the share of reading and
// rotating frames: a run with -T100 does everything but the iterations
// (reading and rotating the frames, the statistics, the pruning and the
// output), which the statistics and pruning take little of.
#include "run_comparison.h"

#include <cstdio>
#include <vector>

#include "program_runs.h"
#include "tempdir.h"

namespace {

struct Runner {
    std::string program;
    std::string dir;
    RunFigures best;
    double spent = 0.0;
    int runs = 0;
};

// The fastest run of each, the runners taking turns; each runs at least
// three times unless a run takes a second or more, and until budget seconds
// are spent on it.
void InTurns(std::vector<Runner>& runners, double budget) {
    for (bool more = true; more;) {
        more = false;
        for (Runner& r : runners) {
            if ((r.runs >= 3 || r.best.seconds >= 1.0) && r.spent >= budget) continue;
            const RunFigures f = RunProgram(r.program, r.dir, 1);
            if (r.runs == 0 || f.seconds < r.best.seconds) r.best = f;
            r.spent += f.seconds;
            ++r.runs;
            more = true;
        }
    }
}

}  // namespace

void CompareWholeRuns(const std::string& built, const std::string& other, double budget) {
    TempDir scratch;
    for (const char* metric : {"D-D", "D-G"}) {
        CorpusOptions corpus = WholeRunCorpus();
        corpus.metric = metric;
        const std::string dir = scratch.file(std::string("corpus-") + metric);
        CorpusOptions reading = corpus;
        reading.threshold = 100;  // no iteration
        const std::string reading_dir = dir + "-T100";
        int64_t clean = 0, all = 0;
        if (!GenerateApart(dir, corpus, clean, all) ||
            !GenerateApart(reading_dir, reading, clean, all)) {
            std::printf("  -M %s: the corpus could not be generated\n", metric);
            continue;
        }
        std::vector<Runner> runners{{built, dir, {}}, {built, reading_dir, {}}};
        if (!other.empty()) runners.push_back({other, dir, {}});
        InTurns(runners, budget);
        const RunFigures& whole = runners[0].best;
        const RunFigures& before = runners[1].best;
        std::printf(
            "  -M %s 1 thread: built %8.3f s (exit %d); reading and rotating frames "
            "(a run with -T100) %7.3f s, %4.1f%% of the run\n",
            metric, whole.seconds, whole.status, before.seconds,
            100.0 * before.seconds / whole.seconds);
        // Beside the times, the processor time of the same runs: what the
        // program computes, without its waits for the device (the outputs
        // are flushed to it) or for a busy machine.
        std::printf(
            "  -M %s 1 thread: processor time built %7.3f s; -T100 %7.3f s, %4.1f%% of the run\n",
            metric, whole.cpu_seconds, before.cpu_seconds,
            100.0 * before.cpu_seconds / whole.cpu_seconds);
        if (!other.empty()) {
            const RunFigures& beside = runners[2].best;
            std::printf(
                "  -M %s 1 thread: %s %8.3f s (exit %d): the built program %5.2fx as fast\n",
                metric, other.c_str(), beside.seconds, beside.status,
                beside.seconds / whole.seconds);
            std::printf("  -M %s 1 thread: processor time %s %7.3f s: the built program %5.2fx\n",
                        metric, other.c_str(), beside.cpu_seconds,
                        beside.cpu_seconds / whole.cpu_seconds);
        }
        std::fflush(stdout);
    }
}
