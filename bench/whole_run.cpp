// Whole-run benchmark: generates one corpus of realistic size (by default 40
// phones of about 20,000 clean frames each), then runs the built program on
// it per metric and per thread count (RAMULEX_THREADS; by default 1 and every
// core) and prints wall time, training frames per second and the program's
// peak resident memory, and then the speed and memory of the last thread
// count as multiples of the first, beside the target speed of 0.8 x cores.
//
// Usage: bench_whole_run [--program PATH] [--dir DIR] [--phones N]
//                        [--sentences S] [--frames F] [--leaves L]
//                        [--clusters X] [--iterations I] [--metrics D-D,D-G]
//                        [--threads 1,all] [--runs R]
// With several runs per thread count the fastest gives the multiples.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "corpus.h"
#include "tempdir.h"

namespace {

struct Options {
    std::string program = RAMULEX_BIN;
    std::string dir;
    int32_t phones = 40;
    int32_t sentences = 1000;
    int32_t frames = 889;
    int32_t leaves = 10;
    int32_t clusters = 10;
    int32_t iterations = 10;
    double separation = 12.0;
    double spread = 100.0;
    std::vector<std::string> metrics = {"D-D", "D-G"};
    std::vector<int> threads;  // 0: every core
    int runs = 1;
    int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
};

struct RunFigures {
    int status = -1;
    double seconds = 0.0;
    long peak_kib = 0;
};

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) parts.push_back(part);
    return parts;
}

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--program")
            o.program = value;
        else if (key == "--dir")
            o.dir = value;
        else if (key == "--phones")
            o.phones = std::atoi(value.c_str());
        else if (key == "--sentences")
            o.sentences = std::atoi(value.c_str());
        else if (key == "--frames")
            o.frames = std::atoi(value.c_str());
        else if (key == "--leaves")
            o.leaves = std::atoi(value.c_str());
        else if (key == "--clusters")
            o.clusters = std::atoi(value.c_str());
        else if (key == "--iterations")
            o.iterations = std::atoi(value.c_str());
        else if (key == "--separation")
            o.separation = std::atof(value.c_str());
        else if (key == "--spread")
            o.spread = std::atof(value.c_str());
        else if (key == "--metrics")
            o.metrics = Split(value);
        else if (key == "--threads")
            for (const std::string& t : Split(value))
                o.threads.push_back(t == "all" ? 0 : std::atoi(t.c_str()));
        else if (key == "--runs")
            o.runs = std::atoi(value.c_str());
        else {
            std::fprintf(stderr, "bench_whole_run: unknown option %s\n", key.c_str());
            std::exit(2);
        }
    }
    if (o.threads.empty()) o.threads = {1, 0};
    for (int& t : o.threads)
        if (t <= 0) t = o.cores;
    return o;
}

// Runs the program in dir on threads with its output discarded; the child's
// own peak resident memory comes from wait4. The peak a child reports
// includes what it held before its exec, so the benchmark itself must stay
// small: the corpus is generated in a child of its own.
RunFigures RunProgram(const std::string& program, const std::string& dir, int threads) {
    RunFigures figures;
    std::fflush(stdout);
    const std::string count = std::to_string(threads);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (setenv("RAMULEX_THREADS", count.c_str(), 1) != 0) _exit(127);
        std::FILE* null_out = std::freopen("/dev/null", "w", stdout);
        (void)null_out;
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int wstatus = 0;
    struct rusage usage {};
    if (pid > 0 && wait4(pid, &wstatus, 0, &usage) == pid && WIFEXITED(wstatus))
        figures.status = WEXITSTATUS(wstatus);
    figures.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.peak_kib = usage.ru_maxrss;
    return figures;
}

// Writes the corpus in a child process and returns its frame counts (clean,
// all), so that the corpus never lives in this process.
bool GenerateApart(const std::string& dir, const CorpusOptions& corpus, int64_t& clean,
                   int64_t& all) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return false;
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(pipe_ends[0]);
        const CorpusSummary summary = GenerateCorpus(dir, corpus);
        int64_t counts[2] = {0, 0};
        for (const PhoneCounts& p : summary.phones) {
            counts[0] += p.clean;
            counts[1] += p.clean + p.unclean;
        }
        const bool sent = write(pipe_ends[1], counts, sizeof counts) == sizeof counts;
        _exit(sent ? 0 : 1);
    }
    close(pipe_ends[1]);
    int64_t counts[2] = {0, 0};
    const bool got = pid > 0 && read(pipe_ends[0], counts, sizeof counts) == sizeof counts;
    close(pipe_ends[0]);
    int wstatus = 0;
    const bool ended = pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus) &&
                       WEXITSTATUS(wstatus) == 0;
    clean = counts[0];
    all = counts[1];
    return got && ended;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = Parse(argc, argv);
    TempDir scratch;
    const std::string dir = o.dir.empty() ? scratch.file("corpus") : o.dir;

    CorpusOptions corpus;
    corpus.phones = o.phones;
    corpus.sentences = o.sentences;
    corpus.frames = o.frames;
    corpus.leaves = o.leaves;
    corpus.max_clusters = o.clusters;
    corpus.iterations = o.iterations;
    corpus.separation = o.separation;
    corpus.spread = o.spread;
    corpus.threshold = 0;  // every run does all its iterations
    corpus.seed = 7;

    std::printf("corpus: %d phones, %d sentences of %d frames, %d leaves per tree, -x %d -I %d\n",
                o.phones, o.sentences, o.frames, o.leaves, o.clusters, o.iterations);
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
                const RunFigures f = RunProgram(o.program, dir, threads);
                std::printf(
                    "-M %s, %2d thread%s: exit %d, wall %.2f s, %lld training frames (%lld clean), "
                    "%.0f frames/s, peak RSS %.1f MiB\n",
                    metric.c_str(), threads, threads == 1 ? " " : "s", f.status, f.seconds,
                    static_cast<long long>(all), static_cast<long long>(clean),
                    static_cast<double>(all) / f.seconds, static_cast<double>(f.peak_kib) / 1024.0);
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
