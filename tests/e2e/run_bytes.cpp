/*
 * Runs the program once and gathers what it leaves into one value, which a second function
 * compares with another run's, field by field, without stopping at the first difference.
 */
#include "run_bytes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "corpus.h"
#include "log_text.h"

namespace fs = std::filesystem;
namespace cp = corpus_paths;

RunBytes RunAndCollect(ProgramRun& run, int threads, const std::string& version) {
    run.SetEnv("RAMULEX_THREADS", std::to_string(threads));
    const RunResult result = run.Run();
    RunBytes bytes;
    if (result.status != 0) bytes.check = run.Check();
    bytes.status = result.status;
    bytes.out = result.out;
    bytes.err = result.err;
    bytes.log = MaskDates(run.Log(version));
    if (run.Exists("error.log")) bytes.errors = MaskDates(run.Read("error.log"));
    for (const char* folder : {cp::kMeans, cp::kCovars}) {
        // A run that quits early may have no such folder: it then adds no entries.
        if (!run.Exists(folder)) continue;
        for (const auto& entry : fs::directory_iterator(run.path(folder))) {
            if (!entry.is_regular_file()) continue;
            // The folder in the key keeps means/synth.001 and covars/synth.001 apart.
            const std::string name = std::string(folder) + "/" + entry.path().filename().string();
            bytes.outputs[name] = run.Read(name);
        }
    }
    return bytes;
}

// The check field is not compared; a test that needs it looks at it itself.
void ExpectSameBytes(const RunBytes& one, const RunBytes& other) {
    EXPECT_EQ(other.status, one.status);
    EXPECT_EQ(other.out, one.out);
    EXPECT_EQ(other.err, one.err);
    EXPECT_EQ(other.log, one.log);
    EXPECT_EQ(other.errors, one.errors);
    EXPECT_EQ(other.outputs, one.outputs);
}
