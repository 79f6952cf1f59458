// The adapter path against the main-processor labeller and binner on the
// same phone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "host_rig.h"
#include "sp/layout.h"

namespace {

// Rounds to the nearest integer and holds the result within 16 bits: 40000 becomes 32767, where a
// bare cast would give a negative number.
int16_t Clamp16(double x) {
    return static_cast<int16_t>(std::clamp(std::lround(x), -32768L, 32767L));
}

// Refers to the labels in the memory of SP 1 itself, so a later read sees what the last LabelCache
// left. SP 1 must be attached, since memory(1) is null before that.
const std::vector<uint16_t>& AdapterLabels() {
    return board::TheBoard().memory(1)->labels;
}

TEST(AdapterAgreementTest, EuclideanIterationsMatchTheMainProcessorExactly) {
    constexpr int32_t kVectors = 600;
    constexpr int32_t kProtos = 4;
    const RigShape shape{.vectors = kVectors, .prototypes = kProtos, .output = 1};
    // Both rigs get identical vectors and prototypes. Only adapter calls the cache methods; main
    // labels and bins on the main processor.
    HostRig main(SpLine(1), shape);
    HostRig adapter(SpLine(1), shape);

    // The fixed seed repeats the data from run to run, though normal_distribution may draw other
    // values with another standard library.
    std::mt19937 random(20240611);
    std::normal_distribution<double> normal(0.0, 1.0);
    double centre[kProtos][50];
    for (auto& c : centre)
        for (double& x : c) x = normal(random) * 3000;
    for (int32_t v = 0; v < kVectors; ++v)
        for (int b = 0; b < 50; ++b) {
            // The noise of 6000 is twice the spread of the centres, so the clusters overlap and
            // vectors keep changing prototype over several passes.
            const int16_t x = Clamp16(centre[v % kProtos][b] + normal(random) * 6000);
            main.vectors.row(v)[b] = adapter.vectors.row(v)[b] = x;
        }
    for (int32_t i = 0; i < kProtos; ++i)
        for (int b = 0; b < 50; ++b)
            main.protos.row(i)[b] = adapter.protos.row(i)[b] =
                Clamp16(centre[i][b] + normal(random) * 4000);
    main.protos.set_in_use(kProtos);
    adapter.protos.set_in_use(kProtos);
    main.vectors.set_in_use(kVectors);
    adapter.vectors.set_in_use(kVectors);

    // The vectors are loaded once. No pass below calls LoadCache again, so ClearCache and the
    // later CreateCache calls have to leave them in place.
    adapter.dst.CreateCache(kVectors);
    adapter.dst.LoadCache(kVectors);
    main.labels.ClearLabels();
    adapter.dst.ClearCache();
    adapter.dst.CreateCache(kVectors);
    int32_t total_moves = 0;
    for (int iteration = 0; iteration < 4; ++iteration) {
        SCOPED_TRACE(iteration);
        main.dst.ClearBins();
        main.dst.LabelVectors();
        main.dst.BinVectors();
        adapter.dst.ClearBins();
        // UpdateProtos changes the prototypes at the end of each pass, so they must be downloaded
        // again before the next labelling.
        adapter.dst.DownloadProtos(0.0f, 0.0f);
        EXPECT_EQ(adapter.dst.LabelCache(kVectors), main.dst.moves());
        adapter.dst.BinCache(kVectors);
        // One pass can move each of the 600 vectors once at most, so a total above 600 needs moves
        // in later passes too.
        total_moves += main.dst.moves();

        // Mismatches are counted and checked once per stage, which gives one failure with a number
        // instead of thousands. The counter is never reset within a pass, as each stage must leave
        // it at 0.
        int32_t differ = 0;
        for (int32_t v = 0; v < kVectors; ++v)
            differ += AdapterLabels()[v] != main.labels.labels()[v];
        EXPECT_EQ(differ, 0);
        const int32_t p = main.protos.in_use();
        for (int32_t i = 0; i < p; ++i) {
            EXPECT_EQ(adapter.dst.proto_counts()[i], main.dst.proto_counts()[i]);
            for (int b = 0; b < 50; ++b) {
                differ += adapter.dst.mean_bin(i)[b] != main.dst.mean_bin(i)[b];
                // b * (b + 3) / 2 is the diagonal element of row b in a packed lower triangle: 0,
                // 2, 5 and so on, up to 1274 for band 49.
                differ += adapter.dst.integer_covar_bin(i)[b * (b + 3) / 2] !=
                          main.dst.integer_covar_bin(i)[b * (b + 3) / 2];
            }
        }
        EXPECT_EQ(differ, 0);

        main.dst.UpdateProtos(0, 1.0f);
        adapter.dst.UpdateProtos(0, 1.0f);
        // The loops below index both rigs by one count, so the pass cannot go on if the counts
        // differ.
        ASSERT_EQ(adapter.protos.in_use(), main.protos.in_use());
        for (int32_t i = 0; i < main.protos.in_use(); ++i)
            for (int b = 0; b < 50; ++b) {
                differ += adapter.protos.row(i)[b] != main.protos.row(i)[b];
                differ += adapter.output.row(i)[b] != main.output.row(i)[b];
            }
        EXPECT_EQ(differ, 0);
        adapter.dst.CreateCache(kVectors);
    }
    // The phone is not trivial: the labels moved after the first pass.
    EXPECT_GT(total_moves, kVectors);
}

TEST(AdapterAgreementTest, GaussianLabelsAgreeWithTheMainProcessor) {
    // Two prototypes at the same mean, standard deviations 300 and 400 on
    // every band: the narrow one wins near the mean, the wide one farther
    // out, and where the boundary falls depends on the constants exactly as
    // much as on the weights.
    constexpr int32_t kVectors = 2000;
    const RigShape shape{.vectors = kVectors, .prototypes = 2, .output = 1};
    HostRig main(SpLine(1), shape);
    HostRig adapter(SpLine(1), shape);
    std::mt19937 random(7);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (int32_t v = 0; v < kVectors; ++v)
        for (int b = 0; b < 50; ++b)
            main.vectors.row(v)[b] = adapter.vectors.row(v)[b] =
                Clamp16(normal(random) * (v % 2 == 0 ? 300 : 400));
    const double sigma[2] = {300, 400};
    for (HostRig* rig : {&main, &adapter}) {
        rig->FillProto(0, 0);
        rig->FillProto(1, 0);
        rig->protos.set_in_use(2);
        rig->vectors.set_in_use(kVectors);
        // The weights are inverse variances and the factor is the logarithm of the product of the
        // 50 variances. With weighted squares plus factor as the distance, the two prototypes tie
        // where 50 * ln(16/9), about 28.8, equals the gain from the smaller weights: at a root
        // mean square of about 344 per band, between 300 and 400.
        for (int32_t i = 0; i < 2; ++i) {
            for (int b = 0; b < 50; ++b)
                rig->cluster.row(i)[b] = static_cast<float>(1.0 / (sigma[i] * sigma[i]));
            rig->cluster.factors()[i] = static_cast<float>(50 * std::log(sigma[i] * sigma[i]));
        }
        rig->dst.AttachLabellingCovars(&rig->cluster);
    }
    main.labels.ClearLabels();
    main.dst.ClearBins();
    main.dst.LabelVectors();
    adapter.dst.CreateCache(kVectors);
    adapter.dst.LoadCache(kVectors);
    adapter.dst.ClearCache();
    adapter.dst.CreateCache(kVectors);
    adapter.dst.ClearBins();
    // Scales that keep the weights below 32767: A = 625, B = 9.27e6.
    adapter.dst.DownloadProtos(0.25f, 0.1f);
    adapter.dst.LabelCache(kVectors);

    int32_t agree = 0, narrow = 0;
    for (int32_t v = 0; v < kVectors; ++v) {
        agree += AdapterLabels()[v] == main.labels.labels()[v];
        // Labels count from 1, as 0 means unlabelled, so label 1 is prototype 0, the narrow one.
        narrow += main.labels.labels()[v] == 1;
    }
    // Between 400 and 1600 of the 2000 vectors must go to the narrow prototype. If one prototype
    // took them all, agreement would prove nothing about the boundary.
    EXPECT_GT(narrow, kVectors / 5);
    EXPECT_LT(narrow, kVectors * 4 / 5);
    // Agreement need not be complete: the adapter works with scaled weights, and a vector close to
    // the boundary may fall on the other side. Up to 20 of the 2000 may differ.
    EXPECT_GE(agree, kVectors * 99 / 100) << agree << " of " << kVectors;
}

}  // namespace
