// The integer accumulation of vectors in every form against the plain loop,
// bit for bit: the extreme values and their squares, dimensions on both
// sides of a 16-value block, and sums that never touch past the dimension.
#include "trees/accumulate_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "kernel_forms.h"

namespace {

struct Sums {
    explicit Sums(int32_t dimension)
        : first(dimension + 1, 7), sum(dimension + 1, -7), second(dimension + 1, 1) {}
    MomentSums view() { return {first.data(), sum.data(), second.data()}; }
    bool operator==(const Sums&) const = default;
    std::vector<int64_t> first, sum, second;  // one value past the dimension
};

TEST(AccumulateKernels, EveryFormGivesThePlainSums) {
    std::mt19937 rng(24);
    std::uniform_int_distribution<int> value(-32768, 32767);
    for (int32_t dimension : {1, 2, 15, 16, 17, 31, 32, 33, 50, 64}) {
        SCOPED_TRACE(dimension);
        std::vector<std::vector<int16_t>> vectors;
        vectors.push_back(std::vector<int16_t>(dimension, -32768));
        vectors.push_back(std::vector<int16_t>(dimension, 32767));
        for (int k = 0; k < 200; ++k) {
            std::vector<int16_t> v(dimension);
            for (int16_t& x : v) x = static_cast<int16_t>(value(rng));
            vectors.push_back(v);
        }
        Sums plain(dimension);
        for (const auto& v : vectors) AccumulateIntegersPlain(v.data(), dimension, plain.view());
        EXPECT_EQ(
            plain.second[0], 1 + int64_t{32768} * 32768 + int64_t{32767} * 32767 + [&] {
                int64_t s = 0;
                for (size_t k = 2; k < vectors.size(); ++k)
                    s += int64_t{vectors[k][0]} * vectors[k][0];
                return s;
            }());
        for (KernelSet form : SupportedForms()) {
            ForcedKernels forced(form);
            Sums fast(dimension);
            for (const auto& v : vectors) AccumulateIntegers(v.data(), dimension, fast.view());
            EXPECT_TRUE(fast == plain) << KernelsName(form);
            EXPECT_EQ(fast.first.back(), 7) << KernelsName(form);
        }
    }
}

}  // namespace
