// The rotation of a frame in every form against the plain loop, bit for bit,
// including the sums that wrap at 32 bits and band counts on both sides of
// what a form takes in registers.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "buffers/rotate_kernels.h"
#include "buffers/rotation_tables.h"
#include "kernel_forms.h"

namespace {

struct Shape {
    int32_t outputs, window, bands;
};

TEST(RotateKernelsTest, EveryFormGivesThePlainRotation) {
    const Shape shapes[] = {{50, 9, 12}, {50, 9, 48},  {50, 9, 64},  {50, 9, 65},
                            {13, 3, 33}, {16, 1, 1},   {50, 15, 40}, {50, 2, 50},
                            {40, 5, 64}, {50, 16, 50}, {50, 17, 50}};
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> value(-32768, 32767);
    for (const Shape& s : shapes) {
        SCOPED_TRACE(testing::Message() << s.outputs << " outputs, window " << s.window << ", "
                                        << s.bands << " bands");
        // Every third row and eigenvector at -32768, so that pairs of products
        // of 2^30 wrap the 32-bit sums.
        const int32_t frames = 40;
        std::vector<int16_t> splice(static_cast<size_t>(frames + s.window - 1) * s.bands);
        for (size_t i = 0; i < splice.size(); ++i)
            splice[i] = static_cast<int16_t>((i / s.bands) % 3 == 0 ? -32768 : value(rng));
        std::vector<int16_t> eigen(static_cast<size_t>(s.outputs) * s.window);
        for (size_t i = 0; i < eigen.size(); ++i)
            eigen[i] = static_cast<int16_t>(i % 3 == 0 ? -32768 : value(rng));
        std::vector<int16_t> index(s.outputs);
        std::uniform_int_distribution<int> band(0, s.bands - 1);
        for (int16_t& b : index) b = static_cast<int16_t>(band(rng));
        index[0] = 0;
        index[s.outputs - 1] = static_cast<int16_t>(s.bands - 1);
        std::vector<const int16_t*> rows;
        for (int32_t r = 0; r < frames + s.window - 1; ++r) rows.push_back(&splice[r * s.bands]);

        RotationTables tables;
        tables.Build(eigen.data(), index.data(), s.outputs, s.window, s.bands);
        for (int32_t f = 0; f < frames; ++f) {
            std::vector<int16_t> plain(s.outputs);
            RotatePlain(tables.view(), rows.data() + f, plain.data());
            for (KernelSet form : SupportedForms()) {
                ForcedKernels forced(form);
                // One value past the outputs shows a write beyond them.
                std::vector<int16_t> out(s.outputs + 1, 12345);
                RotateFrame(tables.view(), rows.data() + f, out.data());
                EXPECT_EQ(std::vector<int16_t>(out.begin(), out.end() - 1), plain)
                    << KernelsName(form) << " frame " << f;
                EXPECT_EQ(out.back(), 12345) << KernelsName(form);
            }
        }
    }
}

}  // namespace
