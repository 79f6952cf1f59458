#include "program_runs.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

CorpusOptions WholeRunCorpus() {
    CorpusOptions corpus;
    corpus.phones = 40;
    corpus.sentences = 1000;
    corpus.frames = 889;
    corpus.leaves = 10;
    corpus.spread = 1500.0;
    corpus.separation = 1.5;
    corpus.max_clusters = 10;
    corpus.iterations = 10;
    corpus.threshold = 0;  // a phone stops early only when no vector moves
    corpus.seed = 7;
    return corpus;
}

// Runs the program in dir on threads with its output discarded; the child's
// own peak resident memory comes from wait4. The peak a child reports
// includes what it held before its exec, so the benchmark itself must stay
// small: the corpus is generated in a child of its own.
RunFigures RunProgram(const std::string& program, const std::string& dir, int threads,
                      const std::string& kernels) {
    RunFigures figures;
    std::fflush(stdout);
    const std::string count = std::to_string(threads);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (setenv("RAMULEX_THREADS", count.c_str(), 1) != 0) _exit(127);
        if (kernels.empty() ? unsetenv("RAMULEX_KERNELS") != 0
                            : setenv("RAMULEX_KERNELS", kernels.c_str(), 1) != 0)
            _exit(127);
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
    figures.cpu_seconds =
        static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    figures.peak_kib = usage.ru_maxrss;
    return figures;
}

RunFigures RunBetweenLoops(const std::string& program, const std::string& dir, int threads,
                           const std::string& kernels) {
    if (threads <= 1) return RunProgram(program, dir, threads, kernels);
    const LoopFigures before = ParallelLoops(threads);
    RunFigures figures = RunProgram(program, dir, threads, kernels);
    figures.loops_before = before;
    figures.loops_after = ParallelLoops(threads);
    return figures;
}

std::string LoopsText(const RunFigures& figures) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "parallel loops before / after: scalar %.1f / %.1f x, vector %.1f / %.1f x",
                  figures.loops_before.scalar, figures.loops_after.scalar,
                  figures.loops_before.vector, figures.loops_after.vector);
    return text;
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
