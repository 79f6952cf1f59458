// On a generated corpus of well-separated planted clusters the run finds
// every cluster: each planted cluster mean has a prototype next to it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "corpus.h"
#include "harness.h"
#include "means_files.h"
#include "member_names.h"

namespace {

// The largest component difference between a planted mean and the prototype
// nearest to it (in Euclidean distance).
double Miss(const std::vector<double>& planted, const std::vector<std::vector<int16_t>>& protos) {
    double best = std::numeric_limits<double>::infinity();
    double miss = best;
    for (const auto& proto : protos) {
        double distance = 0, largest = 0;
        for (int b = 0; b < kRotatedDimension; ++b) {
            const double d = std::abs(proto[b] - planted[b]);
            distance += d * d;
            largest = std::max(largest, d);
        }
        if (distance < best) {
            best = distance;
            miss = largest;
        }
    }
    return miss;
}

// The planted mean is the exact mean of the cluster's rotated vectors (clean
// and unclean). The centres of a phone lie 12 spreads apart, so the labelling
// gives every vector to its own cluster and each prototype ends as the mean
// of exactly its cluster's vectors, rounded to integers: within 0.5 of the
// planted mean in every component. The 0.01 beyond covers the
// single-precision division of the re-estimation. A prototype that took or
// lost vectors of another cluster, or stayed at the pruned clean-only mean,
// lies further off.
TEST(PlantedClusters, EveryPlantedMeanHasAPrototypeNextToIt) {
    for (const char* metric : {"D-D", "D-E", "D-G"}) {
        SCOPED_TRACE(metric);
        ProgramRun run;
        CorpusOptions o;
        o.phones = 3;
        o.leaves = 4;
        o.sentences = 30;
        o.frames = 200;
        o.seed = 7;
        o.metric = metric;
        const CorpusSummary summary = GenerateCorpus(run.dir(), o);
        const RunResult result = run.Run();
        ASSERT_EQ(result.status, 0) << result.out;
        for (const PlantedCluster& cluster : summary.clusters) {
            SCOPED_TRACE("distid " + std::to_string(cluster.distid));
            ASSERT_GT(cluster.clean + cluster.unclean, 100);
            const auto protos = ReadMeansFile(
                run.path(MemberName("means", summary.corpus, cluster.phone)), kRotatedDimension);
            ASSERT_EQ(protos.size(), static_cast<size_t>(o.leaves));
            EXPECT_LE(Miss(cluster.mean, protos), 0.51);
            // The tolerance tells the two apart: a prototype of the clean
            // vectors alone would miss.
            ASSERT_GT(cluster.unclean, 0);
            double apart = 0;
            for (int b = 0; b < kRotatedDimension; ++b)
                apart = std::max(apart, std::abs(cluster.mean[b] - cluster.clean_mean[b]));
            EXPECT_GT(apart, 1.0);
        }
    }
}

}  // namespace
