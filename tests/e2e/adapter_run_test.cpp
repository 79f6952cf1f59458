// Runs that ask for the signal-processor adapter (-w): without one the run
// warns and goes on on the main processor; with the software adapter the
// labelling and binning run there and give the same outputs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "corpus.h"
#include "corpus_run.h"
#include "log_text.h"
#include "means_files.h"
#include "tempdir.h"

namespace {

using N = NodeRecord;

const char kWarning[] = "Unable to initialize Quobel Adapter, reverting to main CPU computation";

// Two phones of well-separated clusters, unclean frames for phone 1.
void Build(TinyCorpus& c, const char* metric) {
    const int p1 = c.AddPhone(N::Internal(N::Internal(N::Leaf(1), N::Leaf(2)), N::Leaf(3)));
    const int p2 = c.AddPhone(N::Internal(N::Leaf(4), N::Leaf(5)));
    c.CleanAround(p1, 1, 40, 1000);
    c.CleanAround(p1, 2, 40, -1000);
    c.CleanAround(p1, 3, 40, 2500);
    for (int i = 0; i < 8; ++i) c.Unclean(p1, TinyCorpus::Around(-1000, 300 + i, 3));
    c.CleanAround(p2, 4, 40, 600);
    c.CleanAround(p2, 5, 40, -600);
    c.options["-M"] = metric;
}

struct Outputs {
    std::string means1, means2, covars1, covars2;
    bool operator==(const Outputs&) const = default;
};
Outputs Read(const CorpusRun& r) {
    const auto read = [&](const char* folder, int phone) {
        const std::string name = r.corpus.Member(folder, phone);
        return FileExists(name) ? ReadFileText(name) : std::string("absent");
    };
    return {read("means", 1), read("means", 2), read("covars", 1), read("covars", 2)};
}

// Points the run at the software adapter: a profile with the given line and
// the adapter program in pmd/.
void UseSoftwareAdapter(ProgramRun& run, const std::string& profile) {
    run.Write("sp.profile", profile);
    run.Write("pmd/tarvov.pmd", "ramulex emulated adapter program 1\n");
    run.SetEnv("RAMULEX_SP_PROFILE", run.path("sp.profile"));
    run.SetEnv("PMD", "pmd/");
}

TEST(AdapterRun, WithoutAnAdapterTheRunWarnsAndUsesTheMainProcessor) {
    CorpusRun plain;
    Build(plain.corpus, "D-D");
    ASSERT_EQ(plain.Run().status, 0);

    CorpusRun asked;
    Build(asked.corpus, "D-D");
    asked.corpus.options["-w"] = "";
    RunResult result = asked.Run();
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.out, std::string(kArgMgrBanner) + "  Status: *** " + kWarning + "\n");
    const std::string log = asked.run.Log("run");
    EXPECT_NE(log.find("    Warning                  " + std::string(kWarning) + "\n"),
              std::string::npos);
    EXPECT_NE(MaskDates(log).find(MaskedSection("Normal Completion")), std::string::npos);
    EXPECT_EQ(Read(asked), Read(plain));
}

TEST(AdapterRun, TheSoftwareAdapterGivesTheMainProcessorsOutputs) {
    for (const char* metric : {"D-D", "D-E"}) {
        SCOPED_TRACE(metric);
        CorpusRun plain;
        Build(plain.corpus, metric);
        ASSERT_EQ(plain.Run().status, 0);

        CorpusRun adapter;
        Build(adapter.corpus, metric);
        adapter.corpus.options["-w"] = "yes";
        UseSoftwareAdapter(adapter.run, "sp 1 1 1 999999 16384\n");
        RunResult result = adapter.Run();
        ASSERT_EQ(result.status, 0) << result.out;
        EXPECT_EQ(result.out, kArgMgrBanner);
        const Outputs outputs = Read(adapter);
        EXPECT_NE(outputs.means1, "absent");
        EXPECT_EQ(outputs, Read(plain));
    }
}

// The adapter serves one phone at a time, whatever RAMULEX_THREADS asks for:
// the run is the same on 1 and on 7 threads.
TEST(AdapterRun, PhonesRunOneAtATimeOnTheAdapter) {
    std::optional<std::pair<RunResult, Outputs>> first;
    for (const char* threads : {"1", "7"}) {
        SCOPED_TRACE(threads);
        CorpusRun r;
        Build(r.corpus, "D-D");
        r.corpus.options["-w"] = "yes";
        UseSoftwareAdapter(r.run, "sp 1 1 1 999999 16384\n");
        r.run.SetEnv("RAMULEX_THREADS", threads);
        const RunResult result = r.Run();
        ASSERT_EQ(result.status, 0) << result.out;
        const Outputs outputs = Read(r);
        EXPECT_NE(outputs.means2, "absent");
        if (!first) {
            first.emplace(result, outputs);
            continue;
        }
        EXPECT_EQ(result.out, first->first.out);
        EXPECT_EQ(outputs, first->second);
    }
}

// The labelling command is the adapter's: when it never completes, the run
// ends with the adapter's code.
TEST(AdapterRun, LabellingRunsOnTheAdapter) {
    CorpusRun r;
    Build(r.corpus, "D-D");
    r.corpus.options["-w"] = "yes";
    UseSoftwareAdapter(r.run, "sp 1 1 1 999999 16384 wait-times-out@3\n");
    RunResult result = r.Run();
    EXPECT_EQ(result.status, 3);
    EXPECT_NE(result.out.find(" -- RC = 3\n"), std::string::npos) << result.out;
    EXPECT_FALSE(FileExists(r.corpus.Member("means", 1)));
}

// Overlapping clusters (centres 1.2 spreads apart) give boundary vectors
// whose labels depend on the distance's rounding: the adapter labels in its
// own fixed point (16-bit weights and constants, sums shifted by 37 bits).
// Every phone keeps its prototype count and every mean lies within a tenth
// of the clusters' spread of the main processor's.
TEST(AdapterRun, MeansOfOverlappingClustersStayCloseToTheMainProcessors) {
    for (const char* metric : {"D-D", "D-E"}) {
        SCOPED_TRACE(metric);
        CorpusOptions o;
        o.phones = 6;
        o.leaves = 10;
        o.sentences = 80;
        o.frames = 300;
        o.separation = 1.2;
        o.spread = 400.0;
        o.max_clusters = 6;
        o.iterations = 10;
        o.threshold = 0;
        o.seed = 5;
        o.metric = metric;
        o.use_sp = true;
        ProgramRun plain;
        ProgramRun adapter;
        GenerateCorpus(plain.dir(), o);
        GenerateCorpus(adapter.dir(), o);
        UseSoftwareAdapter(adapter, "sp 1 1 1 999999 16384\n");
        const RunResult main_result = plain.Run();
        ASSERT_EQ(main_result.status, 0) << main_result.out;
        // Without a profile the plain run fell back to the main processor.
        ASSERT_NE(main_result.out.find(kWarning), std::string::npos);
        const RunResult adapter_result = adapter.Run();
        ASSERT_EQ(adapter_result.status, 0) << adapter_result.out;
        ASSERT_EQ(adapter_result.out.find(kWarning), std::string::npos);
        for (int phone = 1; phone <= o.phones; ++phone) {
            char name[32];
            std::snprintf(name, sizeof name, "means/synth.%03d", phone);
            const auto a = ReadMeansFile(plain.path(name), kRotatedDimension);
            const auto b = ReadMeansFile(adapter.path(name), kRotatedDimension);
            ASSERT_FALSE(a.empty()) << name;
            ASSERT_EQ(a.size(), b.size()) << name;
            for (size_t k = 0; k < a.size(); ++k)
                for (int j = 0; j < kRotatedDimension; ++j)
                    EXPECT_LE(std::abs(a[k][j] - b[k][j]), o.spread / 10) << name << " " << k;
        }
    }
}

}  // namespace
