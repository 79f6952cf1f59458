/*
 * Carries out one posted command on the adapter's memory. RunCommand checks that data memory
 * covers the whole layout and picks the command. LabelCache then checks the host's parameters,
 * copies the prototypes into a Protos, and makes one pass over the vectors that updates labels and
 * gathers counts and sums in local arrays. Results go to data memory only after the pass. Labels
 * persist between commands and are the starting point of the next pass.
 */
#include "sp/program.h"

#include <array>

#include "sp/layout.h"

namespace board {
namespace {

using layout::kBands;
using layout::kMaxProtos;

int16_t Signed(uint16_t word) {
    return static_cast<int16_t>(word);
}

void Write32(std::vector<uint16_t>& data, uint32_t address, uint32_t value) {
    data[address] = static_cast<uint16_t>(value);
    data[address + 1] = static_cast<uint16_t>(value >> 16);
}

// Low half first: 0x0000000500000003 is stored as the words 3, 0, 5, 0.
void Write64(std::vector<uint16_t>& data, uint32_t address, uint64_t value) {
    Write32(data, address, static_cast<uint32_t>(value));
    Write32(data, address + 2, static_cast<uint32_t>(value >> 32));
}

// The prototypes of one labelling pass, read once from data memory.
struct Protos {
    int32_t count = 0;
    bool gaussian = false;
    // Only the first count rows of these arrays are filled.
    int16_t mean[kMaxProtos][kBands];
    int16_t weight[kMaxProtos][kBands];
    int64_t constant[kMaxProtos];

    // p must not exceed kMaxProtos; LabelCache checks this before it constructs the object.
    explicit Protos(const std::vector<uint16_t>& data, int32_t p, bool g) : count(p), gaussian(g) {
        for (int32_t i = 0; i < p; ++i) {
            for (int32_t b = 0; b < kBands; ++b) {
                mean[i][b] = Signed(data[layout::kMeans + i * kBands + b]);
                weight[i][b] = Signed(data[layout::kWeights + i * kBands + b]);
            }
            constant[i] = Signed(data[layout::kConstants + i]);
        }
    }

    // Distance of v to prototype k (1-based).
    int64_t Distance(const uint16_t* v, int32_t k) const {
        const int16_t* mu = mean[k - 1];
        if (!gaussian) {
            int64_t sum = 0;
            for (int32_t b = 0; b < kBands; ++b) {
                // Widened before subtracting: the difference of two 16-bit values can reach 65535
                // in size.
                const int64_t d = int64_t{Signed(v[b])} - mu[b];
                sum += d * d;
            }
            return sum;
        }
        // |weight * difference| < 2^31, its square < 2^62; 50 of them need
        // more than 64 bits.
        const int16_t* w = weight[k - 1];
        unsigned __int128 sum = 0;
        for (int32_t b = 0; b < kBands; ++b) {
            const int64_t wd = int64_t{w[b]} * (int64_t{Signed(v[b])} - mu[b]);
            sum += static_cast<uint64_t>(wd * wd);
        }
        // The shift drops the fraction after the full sum is formed, not band by band. A single
        // band with weight 1024 and difference 512 gives 2^19, squared 2^38, which adds 2 to the
        // constant.
        return constant[k - 1] + static_cast<int64_t>(sum >> 37);
    }
};

void ClearCache(AdapterMemory& m) {
    for (uint16_t& label : m.labels) label = 0;
    m.data[layout::kMoves] = 0;
}

// The checks come before the first write, so a refused command leaves memory as it was.
bool LabelCache(AdapterMemory& m) {
    std::vector<uint16_t>& data = m.data;
    const uint32_t n = data[layout::kVectorCount];
    const int32_t p = data[layout::kProtoCount];
    const uint16_t diagonal = data[layout::kDiagonalOutput];
    const uint16_t gaussian = data[layout::kGaussianLabelling];
    if (p > kMaxProtos || diagonal > 1 || gaussian > 1) return false;
    // The doubled sums of more than 20000 vectors could exceed 32 bits.
    if (n > layout::kMaxVectors) return false;
    // The cache must hold a label and kBands words for each of the n vectors.
    if (n > m.labels.size() || uint64_t{n} * kBands > m.mspm.size()) return false;

    const Protos protos(data, p, gaussian == 1);
    std::array<uint32_t, kMaxProtos> counts{};
    std::array<std::array<int64_t, kBands>, kMaxProtos> sums{};
    std::array<std::array<uint64_t, kBands>, kMaxProtos> squares{};
    uint32_t moves = 0;
    if (p > 0) {
        for (uint32_t v = 0; v < n; ++v) {
            const uint16_t* vector = &m.mspm[v * kBands];
            int32_t a = m.labels[v];
            // The label before this one was settled earlier in this same pass, so it lies within 1
            // to p.
            if (a < 1 || a > p) a = v > 0 ? m.labels[v - 1] : p;
            // Measuring the starting prototype first makes it win ties, so equal distances do not
            // move a vector.
            int64_t best = protos.Distance(vector, a);
            for (int32_t k = 1; k <= p; ++k) {
                const int64_t d = protos.Distance(vector, k);
                if (d < best) {
                    best = d;
                    a = k;
                }
            }
            if (m.labels[v] != a) {
                ++moves;
                m.labels[v] = static_cast<uint16_t>(a);
            }
            // Counts and sums use the label just chosen, not the one the vector came with.
            ++counts[a - 1];
            for (int32_t b = 0; b < kBands; ++b) {
                const int64_t x = Signed(vector[b]);
                sums[a - 1][b] += x;
                squares[a - 1][b] += static_cast<uint64_t>(x * x);
            }
        }
    }
    // At most 20000 vectors can move, so the number fits in 16 bits.
    data[layout::kMoves] = static_cast<uint16_t>(moves);
    for (int32_t i = 0; i < p; ++i) {
        data[layout::kCounts + i] = static_cast<uint16_t>(counts[i]);
        for (int32_t b = 0; b < kBands; ++b) {
            const uint32_t at = i * kBands + b;
            // The size is at most 2 * 20000 * 32768 = 1310720000, within signed 32 bits. A
            // negative sum keeps its two's complement form: -3 doubles to -6, stored as 65530,
            // 65535.
            Write32(data, layout::kMeanSums + 2 * at, static_cast<uint32_t>(2 * sums[i][b]));
            // Without diagonal output the words of an earlier command stay in place.
            if (diagonal == 1) Write64(data, layout::kSquareSums + 4 * at, squares[i][b]);
        }
    }
    return true;
}

}  // namespace

bool RunCommand(AdapterMemory& memory) {
    if (memory.data.size() < layout::kProgramWords) return false;
    switch (Signed(memory.data[layout::kCommand])) {
        case layout::kClearCache:
            ClearCache(memory);
            return true;
        case layout::kLabelCache:
            return LabelCache(memory);
        default:
            return false;
    }
}

}  // namespace board
