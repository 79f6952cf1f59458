#include "sp/program.h"

#include <gtest/gtest.h>

#include <vector>

#include "sp/layout.h"

namespace {

using board::AdapterMemory;
using board::RunCommand;
using layout::kBands;

// An adapter's memories for a cache of the given number of vectors.
struct Memories {
    AdapterMemory m;

    explicit Memories(int32_t vectors) {
        m.data.assign(16384, 0);
        m.mspm.assign(static_cast<size_t>(vectors) * kBands, 0);
        m.labels.assign(static_cast<size_t>(vectors), 0);
    }
    // Sets the leading bands of vector v; the others stay as they are.
    void Vector(int32_t v, std::vector<int16_t> bands) {
        for (size_t b = 0; b < bands.size(); ++b)
            m.mspm[v * kBands + b] = static_cast<uint16_t>(bands[b]);
    }
    void Mean(int32_t i, std::vector<int16_t> bands) {
        for (size_t b = 0; b < bands.size(); ++b)
            m.data[layout::kMeans + i * kBands + b] = static_cast<uint16_t>(bands[b]);
    }
    void Weight(int32_t i, int32_t b, int16_t w) {
        m.data[layout::kWeights + i * kBands + b] = static_cast<uint16_t>(w);
    }
    void Constant(int32_t i, int16_t c) {
        m.data[layout::kConstants + i] = static_cast<uint16_t>(c);
    }
    bool Label(int32_t n, int32_t p, int gaussian, int diagonal = 0) {
        m.data[layout::kCommand] = layout::kLabelCache;
        m.data[layout::kVectorCount] = static_cast<uint16_t>(n);
        m.data[layout::kProtoCount] = static_cast<uint16_t>(p);
        m.data[layout::kGaussianLabelling] = static_cast<uint16_t>(gaussian);
        m.data[layout::kDiagonalOutput] = static_cast<uint16_t>(diagonal);
        return RunCommand(m);
    }
    int32_t moves() const { return m.data[layout::kMoves]; }
    int16_t Count(int32_t i) const { return static_cast<int16_t>(m.data[layout::kCounts + i]); }
    int32_t Sum(int32_t i, int32_t b) const {
        const uint32_t at = layout::kMeanSums + 2 * (i * kBands + b);
        return static_cast<int32_t>(m.data[at] | uint32_t{m.data[at + 1]} << 16);
    }
    uint64_t Square(int32_t i, int32_t b) const {
        const uint32_t at = layout::kSquareSums + 4 * (i * kBands + b);
        uint64_t value = 0;
        for (int j = 3; j >= 0; --j) value = value << 16 | m.data[at + j];
        return value;
    }
};

TEST(AdapterProgramTest, EuclideanStartLabelAndTies) {
    // Prototypes (3, 4) and (0, 5); the vector (0, 0) is at 25 from both.
    struct Case {
        uint16_t start;
        uint16_t label;
        int32_t moves;
    } cases[] = {{2, 2, 0}, {1, 1, 0}, {0, 2, 1}, {3, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        Memories a(1);
        a.Mean(0, {3, 4});
        a.Mean(1, {0, 5});
        a.m.labels[0] = c.start;
        ASSERT_TRUE(a.Label(1, 2, 0));
        EXPECT_EQ(a.m.labels[0], c.label);
        EXPECT_EQ(a.moves(), c.moves);
    }

    // A vector without a label starts from the one just given to the vector
    // before it: (3, 4) goes to prototype 1, then (0, 0) keeps 1 on the tie.
    Memories a(2);
    a.Mean(0, {3, 4});
    a.Mean(1, {0, 5});
    a.Vector(0, {3, 4});
    ASSERT_TRUE(a.Label(2, 2, 0));
    EXPECT_EQ(a.m.labels[0], 1);
    EXPECT_EQ(a.m.labels[1], 1);
    EXPECT_EQ(a.moves(), 2);
    // The labels persist: the same pass again moves nothing.
    ASSERT_TRUE(a.Label(2, 2, 0));
    EXPECT_EQ(a.moves(), 0);
}

TEST(AdapterProgramTest, SumsCountsAndSquares) {
    for (int diagonal : {0, 1}) {
        SCOPED_TRACE(diagonal);
        Memories a(3);
        a.Mean(0, {0, 0});
        a.Mean(1, {300, 0});
        a.Vector(0, {100, -32768});
        a.Vector(1, {-102, 32767});
        a.Vector(2, {300, 1});
        for (uint32_t w = layout::kSquareSums; w < layout::kProgramWords; ++w) a.m.data[w] = 0xAAAA;
        a.m.data[layout::kCounts + 2] = 0xAAAA;
        ASSERT_TRUE(a.Label(3, 2, 0, diagonal));
        EXPECT_EQ(a.moves(), 3);
        EXPECT_EQ(a.Count(0), 2);
        EXPECT_EQ(a.Count(1), 1);
        EXPECT_EQ(a.m.data[layout::kCounts + 2], 0xAAAA);  // only prototypes in use
        EXPECT_EQ(a.Sum(0, 0), 2 * (100 - 102));
        EXPECT_EQ(a.Sum(0, 1), 2 * (-32768 + 32767));
        EXPECT_EQ(a.Sum(1, 0), 600);
        EXPECT_EQ(a.Sum(1, 2), 0);
        if (diagonal == 1) {
            EXPECT_EQ(a.Square(0, 0), 100u * 100 + 102 * 102);
            EXPECT_EQ(a.Square(0, 1), 32768ull * 32768 + 32767ull * 32767);
            EXPECT_EQ(a.Square(1, 0), 90000u);
            EXPECT_EQ(a.Square(1, 1), 1u);
            EXPECT_EQ(a.Square(1, 49), 0u);
        } else {
            EXPECT_EQ(a.Square(0, 0), 0xAAAAAAAAAAAAAAAAull);
        }
    }
}

TEST(AdapterProgramTest, GaussianDistanceInFixedPoint) {
    // Prototype 1 differs from the vector on band 0 only, with weight w there
    // and constant c1; prototype 2 has weight 0 everywhere and constant c2.
    // The vector starts at prototype 2 and moves only when
    // c1 + (w * (x - mean))^2 >> 37 is below c2.
    struct Case {
        int16_t x;
        int16_t mean;
        int16_t w;
        int16_t c1;
        int16_t c2;
        uint16_t label;
    } cases[] = {
        {0, 128, 4096, 0, 3, 1},      // (2^19)^2 >> 37 = 2 < 3
        {0, 128, 4096, 0, 2, 2},      // 2 = 2: a tie keeps the start label
        {0, 32767, 16, 0, 2, 1},      // (2^19 - 16)^2 >> 37 = 1: truncated, not rounded
        {32767, -32768, 8, 0, 1, 2},  // a difference of 65535: (524280)^2 >> 37 = 1
        {0, -32768, 0, 0, 1, 1},      // a weight of 0 ignores the band
        {0, 0, 1, -1, 0, 1},          // constants are signed
        {0, 0, 1, 32766, 32767, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.mean << " " << c.w);
        Memories a(1);
        a.Vector(0, {c.x});
        a.Mean(0, {c.mean});
        a.Weight(0, 0, c.w);
        a.Mean(1, {0});
        a.Constant(0, c.c1);
        a.Constant(1, c.c2);
        ASSERT_TRUE(a.Label(1, 2, 1));
        EXPECT_EQ(a.m.labels[0], c.label);
    }
}

TEST(AdapterProgramTest, GaussianSumsNeedMoreThan64Bits) {
    // Prototype 1 is 65535 away on every band, prototype 2 32767 away, both
    // with the largest weight: 50 * (32767 * 65535)^2 exceeds 2^64, and a sum
    // that wrapped would make prototype 1 look the nearer.
    Memories a(1);
    std::vector<int16_t> x(kBands, 32767), far(kBands, -32768), near(kBands, 0);
    a.Vector(0, x);
    a.Mean(0, far);
    a.Mean(1, near);
    for (int32_t b = 0; b < kBands; ++b) {
        a.Weight(0, b, 32767);
        a.Weight(1, b, 32767);
    }
    a.m.labels[0] = 1;
    ASSERT_TRUE(a.Label(1, 2, 1));
    EXPECT_EQ(a.m.labels[0], 2);
    EXPECT_EQ(a.moves(), 1);
}

TEST(AdapterProgramTest, ClearingKeepsTheVectors) {
    Memories a(2);
    a.Vector(1, {9, 8});
    a.m.labels = {3, 1};
    a.m.data[layout::kMoves] = 7;
    a.m.data[layout::kCommand] = layout::kClearCache;
    ASSERT_TRUE(RunCommand(a.m));
    EXPECT_EQ(a.m.labels, (std::vector<uint16_t>{0, 0}));
    EXPECT_EQ(a.moves(), 0);
    EXPECT_EQ(a.m.mspm[50], 9);
    EXPECT_EQ(a.m.mspm[51], 8);
}

TEST(AdapterProgramTest, CommandsItCannotCarryOut) {
    struct Case {
        const char* what;
        int16_t command;
        int32_t n;
        int32_t p;
        int gaussian;
        int diagonal;
        bool done;
    } cases[] = {
        {"no prototypes", 3, 4, 0, 0, 0, true},
        {"ten prototypes", 3, 4, 10, 1, 1, true},
        {"eleven prototypes", 3, 4, 11, 0, 0, false},
        {"more vectors than cached", 3, 5, 1, 0, 0, false},
        {"mode word 2", 3, 4, 1, 2, 0, false},
        {"output word 2", 3, 4, 1, 0, 2, false},
        {"unknown command", 4, 4, 1, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Memories a(4);
        a.m.data[layout::kMoves] = 9;
        a.m.data[layout::kCommand] = static_cast<uint16_t>(c.command);
        a.m.data[layout::kVectorCount] = static_cast<uint16_t>(c.n);
        a.m.data[layout::kProtoCount] = static_cast<uint16_t>(c.p);
        a.m.data[layout::kGaussianLabelling] = static_cast<uint16_t>(c.gaussian);
        a.m.data[layout::kDiagonalOutput] = static_cast<uint16_t>(c.diagonal);
        EXPECT_EQ(RunCommand(a.m), c.done);
        EXPECT_EQ(a.moves(), c.done ? (c.p == 0 ? 0 : 4) : 9);
    }

    // 20001 vectors are refused even when the cache holds them.
    Memories big(20001);
    EXPECT_TRUE(big.Label(20000, 1, 0));
    EXPECT_EQ(big.moves(), 20000);
    EXPECT_FALSE(big.Label(20001, 1, 0));

    // A data memory smaller than the program's layout runs nothing.
    Memories small(1);
    small.m.data.resize(layout::kProgramWords - 1);
    small.m.data[layout::kCommand] = layout::kClearCache;
    EXPECT_FALSE(RunCommand(small.m));
}

}  // namespace
