// A run of the built program on a tiny corpus written into its folder, and
// the console output of a run that ends through SysMgr_Quit.
#pragma once

#include <filesystem>
#include <map>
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

// The message of the Status line of a run that quit, or empty.
inline std::string QuitMessage(const std::string& out) {
    const std::string status = "  Status: ";
    const size_t start = out.find(status);
    const size_t end = out.find(" -- RC = ", start);
    if (start == std::string::npos || end == std::string::npos) return "";
    return out.substr(start + status.size(), end - start - status.size());
}

// Every file in the output folders of a run ("means/tiny.001" -> bytes).
inline std::map<std::string, std::string> OutputFiles(const ProgramRun& run) {
    std::map<std::string, std::string> files;
    for (const char* folder : {"means", "covars"}) {
        if (!run.Exists(folder)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(run.path(folder))) {
            const std::string name = std::string(folder) + "/" + entry.path().filename().string();
            files[name] = run.Read(name);
        }
    }
    return files;
}
