// A run of the built program on a tiny corpus written into its folder, and
// the console output of a run that ends through SysMgr_Quit.
#pragma once

#include <string>

#include "harness.h"
#include "stanza/argmgr.h"
#include "tiny_corpus.h"

struct CorpusRun {
    CorpusRun() : corpus(run.dir()) {}
    // Writes the corpus, then runs the program.
    RunResult Run() {
        corpus.Write();
        return run.Run();
    }

    ProgramRun run;
    TinyCorpus corpus;
};

inline std::string QuitOutput(const std::string& message, int code) {
    return std::string(kArgMgrBanner) + "Sequence: SysMgr_Quit\n  Status: " + message +
           " -- RC = " + std::to_string(code) + "\n";
}
