// Binning: sums of the labelled vectors and of their component products.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "labeler_world.h"

namespace {

using Sums = std::vector<int64_t>;

Sums Row(const int64_t* bin, int32_t n) {
    return Sums(bin, bin + n);
}

// Labels count from 1 and a vector goes to the bin of its label minus 1, so vectors 0, 2 and 3 add
// up in bin 1: 5 - 7 + 0 = -2 in the second component. Label 0 leaves a vector out.
TEST(BinningTest, SumsOfTheLabelledVectors) {
    struct Case {
        int output;  // -1 none, 0 diagonal, 1 full
        Sums products1, products2;
    } cases[] = {
        {-1, {}, {}},
        {0, {16, 0, 16, 0, 0, 16}, {3221225472, 0, 74, 0, 0, 1073686290}},
        {1, {16, 16, 16, 16, 16, 16}, {3221225472, 65536, 74, -1076953088, 163135, 1073686290}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        LabelerWorld w(3, 3, 5);
        // The covariances must be attached before CreateBins, which makes product bins only when
        // an output covariance is linked.
        if (c.output >= 0) w.dst.AttachOutputCovars(&w.NewCovars(c.output));
        for (int k = 0; k < 3; ++k) w.AddProto({0, 0, 0});
        w.AddVector({-32768, 5, 32767});
        w.AddVector({1, -2, 3});  // label 0: not binned
        w.AddVector({-32768, -7, 100});
        w.AddVector({-32768, 0, -1});
        w.AddVector({4, 4, 4});
        const int16_t labels[] = {2, 0, 2, 2, 1};
        std::copy(labels, labels + 5, w.labels.labels());
        w.dst.CreateBins();
        w.dst.BinVectors();

        EXPECT_EQ(Row(w.dst.mean_bin(0), 3), (Sums{4, 4, 4}));
        EXPECT_EQ(Row(w.dst.mean_bin(1), 3), (Sums{-98304, -2, 32866}));
        EXPECT_EQ(Row(w.dst.mean_bin(2), 3), (Sums{0, 0, 0}));
        EXPECT_EQ(std::vector<int32_t>(w.dst.proto_counts(), w.dst.proto_counts() + 3),
                  (std::vector<int32_t>{1, 3, 0}));
        ASSERT_EQ(w.dst.has_covar_bins(), c.output >= 0);
        if (c.output < 0) continue;
        EXPECT_EQ(Row(w.dst.integer_covar_bin(0), 6), c.products1);
        EXPECT_EQ(Row(w.dst.integer_covar_bin(1), 6), c.products2);
        EXPECT_EQ(Row(w.dst.integer_covar_bin(2), 6), Sums(6, 0));
    }
}

}  // namespace
