// Whole runs of one generated corpus with each kernel form the processor has
// (RAMULEX_KERNELS): the rotated vectors, the labels of every iteration and
// the bins come from the fast forms, so every output file, the console, the
// training log and "error.log" must hold the plain form's bytes (their dates
// masked).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "corpus.h"
#include "harness.h"
#include "kernel_forms.h"
#include "log_text.h"

namespace {

namespace fs = std::filesystem;
namespace cp = corpus_paths;

struct RunBytes {
    int status = -1;
    std::string out, err, log, errors;
    std::map<std::string, std::string> outputs;  // "means/synth.001" -> bytes
};

RunBytes RunWith(const Corpus& corpus, KernelSet form) {
    ProgramRun run;
    WriteCorpus(run.dir(), corpus);
    run.SetEnv("RAMULEX_KERNELS", KernelsName(form));
    const RunResult result = run.Run();
    RunBytes bytes{
        result.status, result.out, result.err, MaskDates(run.Log(corpus.options.version)), "", {}};
    if (run.Exists("error.log")) bytes.errors = MaskDates(run.Read("error.log"));
    for (const char* folder : {cp::kMeans, cp::kCovars}) {
        if (!run.Exists(folder)) continue;
        for (const auto& entry : fs::directory_iterator(run.path(folder))) {
            const std::string name = std::string(folder) + "/" + entry.path().filename().string();
            bytes.outputs[name] = run.Read(name);
        }
    }
    return bytes;
}

TEST(KernelsRun, EveryFormWritesThePlainFormsBytes) {
    // D-E labels by carried bounds from the second iteration on.
    for (const char* metric : {"D-E", "D-D", "D-G"}) {
        SCOPED_TRACE(metric);
        CorpusOptions options;
        options.phones = 3;
        options.sentences = 24;
        options.leaves = 6;
        options.separation = 3.0;  // overlapping clusters: labels keep moving
        options.iterations = 6;
        options.threshold = 0;
        options.metric = metric;
        const Corpus corpus = BuildCorpus(options);
        const RunBytes plain = RunWith(corpus, KernelSet::kPlain);
        ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
        EXPECT_EQ(plain.outputs.count("means/synth.001"), 1u);
        for (KernelSet form : SupportedForms()) {
            if (form == KernelSet::kPlain) continue;
            SCOPED_TRACE(KernelsName(form));
            const RunBytes fast = RunWith(corpus, form);
            EXPECT_EQ(fast.status, plain.status);
            EXPECT_EQ(fast.out, plain.out);
            EXPECT_EQ(fast.err, plain.err);
            EXPECT_EQ(fast.log, plain.log);
            EXPECT_EQ(fast.errors, plain.errors);
            EXPECT_EQ(fast.outputs, plain.outputs);
        }
    }
}

}  // namespace
