// Whole-run benchmark: generates one corpus of realistic size (by default the
// corpus of WholeRunCorpus, program_runs.h), then runs the built program on
// it per metric and per thread count (RAMULEX_THREADS; by default 1 and every
// core) and prints wall time, training frames per second and the program's
// peak resident memory, and then the speed and memory of the last thread
// count as multiples of the first, beside the target speed of 0.8 x cores.
//
// Usage: bench_whole_run [--program PATH] [--dir DIR] [--phones N]
//                        [--sentences S] [--frames F] [--leaves L]
//                        [--clusters X] [--iterations I] [--spread S]
//                        [--separation X] [--metrics D-D,D-G]
//                        [--threads 1,all] [--runs R] [--kernels FORM]
// --spread 100 --separation 12 gives well separated clusters, whose phones
// stop after two iterations.
// With several runs per thread count the fastest gives the multiples. Each
// run on several threads comes between two runs of the perfectly parallel
// loops of parallel_loops.h on as many, whose speed-ups show what the
// machine gave then.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "corpus.h"
#include "program_runs.h"
#include "tempdir.h"
#include "tool_app.h"

namespace {

struct Options {
    std::string program = RAMULEX_BIN;
    std::string dir;
    std::string kernels;
    CorpusOptions corpus = WholeRunCorpus();
    std::vector<std::string> metrics = {"D-D", "D-G"};
    std::vector<int> threads;  // 0: every core
    int runs = 1;
    int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
};

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) parts.push_back(part);
    return parts;
}

// The options, or the exit code of a command line that ends the benchmark
// (--help, --version or a usage error).
std::optional<Options> Parse(int argc, char** argv, int& code) {
    Options o;
    CLI::App app{"Times whole runs of the program on the whole-run corpus.", "bench_whole_run"};
    PrepareToolApp(app);
    app.footer("Exit status: 0 done, 1 a run failed, 2 usage.");
    std::string metrics = "D-D,D-G";
    std::string threads = "1,all";
    app.add_option("--program", o.program, "the program to time");
    app.add_option("--dir", o.dir, "the corpus folder (default: a temporary one)");
    app.add_option("--phones", o.corpus.phones, "phones of the corpus");
    app.add_option("--sentences", o.corpus.sentences, "sentence files");
    app.add_option("--frames", o.corpus.frames, "frames per sentence");
    app.add_option("--leaves", o.corpus.leaves, "leaves per tree");
    app.add_option("--clusters", o.corpus.max_clusters, "-x of the run");
    app.add_option("--iterations", o.corpus.iterations, "-I of the run");
    app.add_option("--separation", o.corpus.separation, "least distance of two centres");
    app.add_option("--spread", o.corpus.spread, "standard deviation of every component");
    app.add_option("--metrics", metrics, "metrics, separated by commas");
    app.add_option("--threads", threads, "thread counts, separated by commas (all: every core)");
    app.add_option("--kernels", o.kernels, "RAMULEX_KERNELS of the runs");
    app.add_option("--runs", o.runs, "runs of each case");
    if (!ParseToolArgs(app, argc, argv, code)) return std::nullopt;
    o.metrics = Split(metrics);
    for (const std::string& t : Split(threads))
        o.threads.push_back(t == "all" ? 0 : std::atoi(t.c_str()));
    if (o.threads.empty()) o.threads = {1, 0};
    for (int& t : o.threads)
        if (t <= 0) t = o.cores;
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    int code = 0;
    const std::optional<Options> parsed = Parse(argc, argv, code);
    if (!parsed) return code;
    const Options& o = *parsed;
    TempDir scratch;
    const std::string dir = o.dir.empty() ? scratch.file("corpus") : o.dir;

    CorpusOptions corpus = o.corpus;
    std::printf(
        "corpus: %d phones, %d sentences of %d frames, %d leaves per tree, spread %.0f, "
        "separation %.1f, -x %d -I %d\n",
        corpus.phones, corpus.sentences, corpus.frames, corpus.leaves, corpus.spread,
        corpus.separation, corpus.max_clusters.value_or(corpus.leaves), corpus.iterations);
    for (const std::string& metric : o.metrics) {
        corpus.metric = metric;
        std::filesystem::remove_all(dir);
        int64_t clean = 0;
        int64_t all = 0;
        if (!GenerateApart(dir, corpus, clean, all)) {
            std::fprintf(stderr, "bench_whole_run: the corpus could not be generated\n");
            return 1;
        }
        std::vector<RunFigures> fastest;
        for (int threads : o.threads) {
            RunFigures best;
            for (int r = 0; r < o.runs; ++r) {
                const RunFigures f = RunBetweenLoops(o.program, dir, threads, o.kernels);
                std::printf(
                    "-M %s, %2d thread%s: exit %d, wall %.2f s, cpu %.2f s, %lld training frames "
                    "(%lld clean), %.0f frames/s, peak RSS %.1f MiB",
                    metric.c_str(), threads, threads == 1 ? " " : "s", f.status, f.seconds,
                    f.cpu_seconds, static_cast<long long>(all), static_cast<long long>(clean),
                    static_cast<double>(all) / f.seconds, static_cast<double>(f.peak_kib) / 1024.0);
                if (threads > 1) std::printf("; %s", LoopsText(f).c_str());
                std::printf("\n");
                if (r == 0 || f.seconds < best.seconds) best = f;
            }
            fastest.push_back(best);
        }
        if (fastest.size() >= 2) {
            const RunFigures& first = fastest.front();
            const RunFigures& last = fastest.back();
            const int base = o.threads.front();
            const int n = o.threads.back();
            std::printf("-M %s: %d threads run %.2f x as fast as %d", metric.c_str(), n,
                        first.seconds / last.seconds, base);
            if (base == 1 && n == o.cores)
                std::printf(" (target: 0.8 x %d cores = %.1f x)", o.cores, 0.8 * o.cores);
            if (base == 1 && n > 1) std::printf(" (%s)", LoopsText(last).c_str());
            std::printf(
                "; peak RSS %.2f x, %.1f MiB more per further thread\n",
                static_cast<double>(last.peak_kib) / static_cast<double>(first.peak_kib),
                n > base ? static_cast<double>(last.peak_kib - first.peak_kib) / 1024.0 / (n - base)
                         : 0.0);
        }
    }
    if (o.dir.empty()) std::filesystem::remove_all(dir);
    return 0;
}
