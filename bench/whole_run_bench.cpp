// Whole-run benchmark: a generated corpus of 40 phones of about 20,000 clean
// frames each (16 planted clusters a phone, one in ten frames unclean), run
// with -x 10 -I 10 under -M D-D and D-G. For each run it prints the wall
// time, the frames of the corpus per second and the peak resident memory of
// the program. Usage: whole_run_bench [FOLDER] (a new folder under /tmp by
// default; it is kept).
//
// The corpus is generated in a child process, so that the program is started
// from a small process: the peak it reports is the program's own (its
// starting image included, a few MB).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "corpus.h"

#ifndef RAMULEX_BIN
#error "RAMULEX_BIN must name the built program"
#endif

namespace {

struct Measure {
    int status = -1;
    double seconds = 0;
    long peak_kb = 0;
};

struct Generated {
    int64_t frames = 0;
    int64_t clean = 0;
    double seconds = 0;
};

// Generates the corpus in a child process that hands back its counts.
Generated Generate(const std::string& dir, const CorpusOptions& o) {
    int fds[2];
    if (pipe(fds) != 0) std::exit(1);
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const auto start = std::chrono::steady_clock::now();
        const CorpusSummary summary = GenerateCorpus(dir, o);
        Generated g;
        g.frames = summary.frames;
        for (const PhoneCounts& p : summary.phones) g.clean += p.clean;
        g.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const bool sent = write(fds[1], &g, sizeof g) == static_cast<ssize_t>(sizeof g);
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    Generated g;
    const bool got = read(fds[0], &g, sizeof g) == static_cast<ssize_t>(sizeof g);
    close(fds[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (!got || !WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) std::exit(1);
    return g;
}

// Runs the program in dir; its output goes to dir/console.txt.
Measure RunProgram(const std::string& dir) {
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (std::freopen("console.txt", "w", stdout) == nullptr) _exit(127);
        char program[] = RAMULEX_BIN;
        char* argv[] = {program, nullptr};
        execv(program, argv);
        _exit(127);
    }
    Measure m;
    int wstatus = 0;
    rusage usage{};
    if (pid > 0 && wait4(pid, &wstatus, 0, &usage) == pid && WIFEXITED(wstatus))
        m.status = WEXITSTATUS(wstatus);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peak_kb = usage.ru_maxrss;
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    std::string base = argc > 1 ? argv[1] : "";
    if (base.empty()) {
        char pattern[] = "/tmp/ramulex-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return 1;
        base = pattern;
    }
    for (const char* metric : {"D-D", "D-G"}) {
        CorpusOptions o;
        o.phones = 40;
        o.leaves = 16;
        o.sentences = 3000;
        o.frames = 300;  // 900,000 frames: about 20,250 clean ones a phone
        o.metric = metric;
        o.max_clusters = 10;
        o.iterations = 10;
        o.threshold = 0;
        o.version = "bench";
        const std::string dir = base + "/" + (metric[2] == 'D' ? "diagonal" : "full");
        std::filesystem::create_directories(dir);
        const Generated g = Generate(dir, o);
        std::printf("-M %s: %ld frames (%ld clean, %ld a phone), generated in %.1f s\n", metric,
                    static_cast<long>(g.frames), static_cast<long>(g.clean),
                    static_cast<long>(g.clean / o.phones), g.seconds);
        const Measure m = RunProgram(dir);
        std::printf("  exit %d, wall %.2f s, %.0f frames/s, peak resident %.1f MB\n", m.status,
                    m.seconds, g.frames / m.seconds, m.peak_kb / 1024.0);
        if (m.status != 0) return m.status;
    }
    std::printf("corpora in %s\n", base.c_str());
    return 0;
}
