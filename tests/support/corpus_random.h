// The random source of the synthetic corpus: splitmix64, with uniform and
// approximately normal draws made by plain integer and IEEE arithmetic only,
// so that a seed gives the same corpus with every compiler and library
// (the std:: distributions do not promise that).
#pragma once

#include <cstdint>

class CorpusRandom {
  public:
    explicit CorpusRandom(uint64_t seed) : state_(seed) {}

    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1), 53 bits.
    double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
    // Uniform integer in [lo, hi]; hi - lo is far below 2^32, so the modulo
    // bias is negligible.
    int64_t Between(int64_t lo, int64_t hi) {
        return lo + static_cast<int64_t>(Next() % static_cast<uint64_t>(hi - lo + 1));
    }
    // Mean 0, variance 1: the sum of 12 uniforms less 6 (bounded by +-6).
    double Normal() {
        double sum = 0.0;
        for (int i = 0; i < 12; ++i) sum += Uniform();
        return sum - 6.0;
    }

  private:
    uint64_t state_;
};
