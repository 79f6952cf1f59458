// ramulex-check on the whole-run corpus (WholeRunCorpus, program_runs.h):
// generates it once, then times the dry run of its folder in-process, the
// work of ramulex-check, several times, and prints each time, the fastest,
// and what the check found.
//
// Usage: bench_check [--runs R] [--dir DIR]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corpus.h"
#include "inspect/dry_run.h"
#include "program_runs.h"
#include "tempdir.h"

int main(int argc, char** argv) {
    int runs = 5;
    std::string dir;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
    }
    TempDir temp;
    if (dir.empty()) dir = temp.file("corpus");
    const CorpusOptions corpus = WholeRunCorpus();
    std::printf("whole-run corpus: %d phones, %d sentences of %d frames, %d leaves, in %s\n",
                corpus.phones, corpus.sentences, corpus.frames, corpus.leaves, dir.c_str());
    GenerateCorpus(dir, corpus);
    double fastest = 1e30;
    CheckReport report;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        report = CheckRunFolder(dir);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        fastest = std::min(fastest, seconds);
        std::printf("check %d: %.3f s\n", r + 1, seconds);
    }
    int trained = 0;
    for (const PhoneCheck& p : report.phones) trained += p.trained ? 1 : 0;
    std::printf(
        "fastest %.3f s; %zu phones, %d trained, %d failures, %d warnings, exit status %d\n",
        fastest, report.phones.size(), trained, report.failures(), report.warnings(),
        report.ExitStatus(false));
    return report.ExitStatus(false);
}
