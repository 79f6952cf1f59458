// The library calls of one small phone, from the adapter's set-up to the
// last preparation, against a readable recording (data/one_phone.calls).
#include <gtest/gtest.h>

#include <sstream>

#include "host_rig.h"
#include "sp/recorder.h"

namespace {

// The recording without its comment and blank lines.
std::string Calls(const std::string& fixture) {
    std::istringstream in(fixture);
    std::string line, calls;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') calls += line + "\n";
    return calls;
}

TEST(AdapterProtocolTest, OnePhoneMatchesTheRecording) {
    // Four vectors, two prototypes of 50 bands, every band of a vector equal:
    // 100 and 132 near the first prototype (90), 300 and 332 near the second
    // (320). Clustering covariances: inverse variances 1/256, normalisation
    // factors 2 and 3. Diagonal output covariances; two iterations.
    HostRig rig(SpLine(1), {.vectors = 8, .prototypes = 2, .output = 1}, true);
    setenv("PMD", "./", 1);
    const int16_t values[] = {100, 132, 300, 332};
    for (int32_t v = 0; v < 4; ++v) rig.Fill(v, values[v]);
    rig.vectors.set_in_use(4);
    rig.FillProto(0, 90);
    rig.FillProto(1, 320);
    rig.protos.set_in_use(2);
    for (int32_t i = 0; i < 2; ++i)
        for (int b = 0; b < 50; ++b) rig.cluster.row(i)[b] = 1.0f / 256;
    rig.cluster.factors()[0] = 2.0f;
    rig.cluster.factors()[1] = 3.0f;

    TheRecorder().Start();
    // The end of the labeller's set-up.
    rig.dst.AttachLabellingCovars(&rig.cluster);
    rig.dst.CreateCache(8);
    // The phone, in the run driver's order.
    rig.dst.LoadCache(4);
    rig.labels.ClearLabels();
    rig.dst.ClearCache();
    rig.dst.AttachLabellingCovars(&rig.cluster);
    rig.dst.CreateCache(8);
    int32_t moves[2] = {-1, -1};
    for (int j = 0; j < 2; ++j) {
        rig.dst.ClearBins();
        rig.dst.DownloadProtos(0.5f, 0.001953125f);
        rig.dst.LabelCache(4);
        rig.dst.BinCache(4);
        rig.dst.UpdateProtos(0, 1.0f);
        moves[j] = rig.dst.moves();
        rig.dst.AttachLabellingCovars(&rig.output);
        rig.dst.CreateCache(8);
    }
    const std::string recorded = TheRecorder().Stop();

    EXPECT_EQ(recorded, Calls(ReadFileText(RAMULEX_SP_TEST_DATA "/one_phone.calls")));
    EXPECT_EQ(moves[0], 4);
    EXPECT_EQ(moves[1], 0);
    EXPECT_EQ(rig.protos.in_use(), 2);
    EXPECT_EQ(rig.protos.row(0)[0], 116);
    EXPECT_EQ(rig.protos.row(1)[49], 316);
    EXPECT_FLOAT_EQ(rig.output.row(1)[0], 1.0f / 256);
    if (::testing::Test::HasFailure()) std::fputs(recorded.c_str(), stderr);
}

}  // namespace
