// The host side of the adapter path linked against a board library written
// in C (standin_board.c) in place of our own: the set-up, the vector cache,
// the prototypes and the results pass through the C calls with their widths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "buffers/covmgr.h"
#include "buffers/lblmgr.h"
#include "buffers/promgr.h"
#include "buffers/vecmgr.h"
#include "labeler/dstmgrg.h"
#include "standin_board.h"

namespace {

constexpr int32_t kBands = kStandinBands;
constexpr int32_t kVectors = 8;

TEST(CBoardTest, HostSideRunsOnABoardLibraryInC) {
    standin_reset();
    setenv("PMD", "/boards/standin/", 1);
    VecMgr vectors;
    ProMgr protos;
    LblMgr labels;
    CovMgr output;
    vectors.CreateBuffer(kBands, kVectors, 1);
    protos.CreateBuffer(kBands, 2);
    labels.CreateBuffer(kVectors, 1);
    output.CreateBuffer(kBands, 2, 0);
    // Components of both signs, and squares whose sums pass 32 bits.
    for (int32_t v = 0; v < kVectors; ++v)
        for (int32_t b = 0; b < kBands; ++b)
            vectors.row(v)[b] = static_cast<int16_t>(b == 0 ? 32767 : (v % 2 ? -b : b * 3));
    vectors.set_in_use(kVectors);
    for (int32_t b = 0; b < kBands; ++b) {
        protos.row(0)[b] = static_cast<int16_t>(-1000 - b);
        protos.row(1)[b] = 7;
    }
    protos.set_in_use(2);
    {
        DstMgrG dst;
        dst.AttachVectors(&vectors);
        dst.AttachPrototypes(&protos);
        dst.AttachLabels(&labels);
        dst.AttachOutputCovars(&output);
        dst.AttachLabellingCovars(nullptr);
        dst.CreateBins();

        dst.CreateCache(kVectors);
        EXPECT_EQ(standin_attached(), kStandinSp);  // SP 1 is not configured
        EXPECT_EQ(std::string(standin_program()), "/boards/standin/tarvov.pmd");
        EXPECT_EQ(standin_data(517), 1);  // diagonal output
        EXPECT_EQ(standin_data(518), 0);  // Euclidean labelling

        dst.LoadCache(kVectors);
        dst.ClearBins();
        dst.DownloadProtos(0.0f, 0.0f);
        EXPECT_EQ(standin_data(516), 2);
        EXPECT_EQ(static_cast<int16_t>(standin_data(604)), -1000);
        EXPECT_EQ(static_cast<int16_t>(standin_data(604 + kBands - 1)), -1000 - (kBands - 1));
        EXPECT_EQ(standin_data(604 + kBands), 7);

        EXPECT_EQ(dst.LabelCache(kVectors), kVectors);
        dst.BinCache(kVectors);
        EXPECT_EQ(dst.proto_counts()[0], kVectors);
        EXPECT_EQ(dst.proto_counts()[1], 0);
        for (int32_t b = 0; b < kBands; ++b) {
            SCOPED_TRACE(b);
            int64_t sum = 0;
            int64_t squares = 0;
            for (int32_t v = 0; v < kVectors; ++v) {
                sum += vectors.row(v)[b];
                squares += int64_t{vectors.row(v)[b]} * vectors.row(v)[b];
            }
            EXPECT_EQ(dst.mean_bin(0)[b], sum);
            EXPECT_EQ(dst.integer_covar_bin(0)[b * (b + 3) / 2], squares);
        }
        EXPECT_GT(dst.integer_covar_bin(0)[0], int64_t{1} << 32);
    }
    EXPECT_GT(standin_calls(), 0);
    unsetenv("PMD");
}

}  // namespace
