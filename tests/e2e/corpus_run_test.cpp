#include <gtest/gtest.h>

#include "corpus.h"
#include "harness.h"

namespace {

// The train.dat of a generated corpus runs as it stands, with and without a
// prior file and with the adapter asked for.
TEST(GeneratedCorpus, RunsToNormalCompletion) {
    struct Case {
        const char* metric;
        bool priors;
        bool use_sp;
    } cases[] = {{"D-D", true, false}, {"D-G", false, false}, {"D-E", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metric);
        ProgramRun run;
        CorpusOptions o;
        o.sentences = 8;
        o.frames = 120;
        o.metric = c.metric;
        o.priors = c.priors;
        o.use_sp = c.use_sp;
        o.version = "gen";
        GenerateCorpus(run.dir(), o);
        const RunResult result = run.Run();
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_FALSE(run.Exists("error.log"));
        EXPECT_NE(run.Log("gen").find("Normal Completion"), std::string::npos);
    }
}

}  // namespace
