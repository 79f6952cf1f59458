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
#include "program_runs.h"
#include "runfolder/dry_run.h"
#include "tempdir.h"
#include "tool_app.h"

int main(int argc, char** argv) {
    int runs = 5;
    std::string dir;
    CLI::App app{"Times ramulex-check's dry run of the whole-run corpus, in-process.",
                 "bench_check"};
    PrepareToolApp(app);
    app.footer("Exit status: 0 done, 2 usage.");
    app.add_option("--runs", runs, "dry runs to time")->check(CLI::PositiveNumber);
    app.add_option("--dir", dir, "the corpus folder (default: a temporary one)");
    int code = 0;
    if (!ParseToolArgs(app, argc, argv, code)) return code;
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
