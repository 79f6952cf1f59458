// Helpers shared by the labeler tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "labeler_world.h"
#include "system/trace.h"

// Runs f with the labeler's console level set and returns what it printed.
template <class F>
std::string Console(int16_t level, F&& f) {
    const int16_t saved = DstMgrGTrace.Display;
    DstMgrGTrace.Display = level;
    testing::internal::CaptureStdout();
    std::forward<F>(f)();
    std::string out = testing::internal::GetCapturedStdout();
    DstMgrGTrace.Display = saved;
    return out;
}

enum class Mode { kEuclidean, kDiagonal, kFull };

inline const char* Name(Mode mode) {
    return mode == Mode::kEuclidean ? "Euclidean" : mode == Mode::kDiagonal ? "diagonal" : "full";
}

// Links labelling covariances for the mode (none for Euclidean) and returns them.
inline CovMgr* UseMode(LabelerWorld& w, Mode mode) {
    CovMgr* covars = mode == Mode::kEuclidean ? nullptr : &w.NewCovars(mode == Mode::kFull);
    w.dst.AttachLabellingCovars(covars);
    return covars;
}

// Unit inverse variances (identity for full) and factor g for prototype k.
inline void SetUnit(CovMgr& covars, int32_t k, float g) {
    const int32_t bands = covars.bands();
    float* row = covars.row(k);
    if (covars.full()) {
        for (int32_t r = 0, idx = 0; r < bands; ++r)
            for (int32_t c = 0; c <= r; ++c) row[idx++] = c == r ? 1.0f : 0.0f;
    } else {
        for (int32_t j = 0; j < bands; ++j) row[j] = 1.0f;
    }
    covars.factors()[k] = g;
}

// Inputs whose label depends on the extended intermediates. Found by a
// search for sums g + a * b, of a float g and an exact product a * b, that
// lie just above a single-precision midpoint: rounded through double (53
// bits) they fall on the midpoint and round to even, kept in long double
// they round up. Prototype 1 is the crafted one in its first component;
// prototype 2, the start, sits exactly at the rounded-up value. The second
// component (two, so that a full row differs from a diagonal one) adds
// nothing: it is 7 in both prototypes.
struct Crafted {
    Mode mode;
    int16_t vector, mean;  // the first component of the vector and of prototype 1
    float w, g;            // prototype 1's first weight and its factor
    float start;           // prototype 2's factor: the extended distance of prototype 1
};

inline constexpr Crafted kCraftedCases[] = {
    {Mode::kDiagonal, 100, -431, 0x1.d493d6p-17f, 0x1.6a0682p+20f, 0x1.6a06c2p+20f},
    {Mode::kFull, 30000, -8737, 0x1.c9f5d8p-33f, 0x1.697f34p+20f, 0x1.697f3ap+20f},
};

// The crafted prototypes and labelling covariances of c in w (2 bands).
inline void UseCrafted(LabelerWorld& w, const Crafted& c) {
    CovMgr* covars = UseMode(w, c.mode);
    w.AddProto({c.mean, 7});
    w.AddProto({c.vector, 7});
    SetUnit(*covars, 0, c.g);
    SetUnit(*covars, 1, c.start);
    covars->row(0)[0] = c.w;
}

struct Spread {
    int lowest, highest;  // range of the prototype means
    int noise;            // spread of the vectors around them
};

// Fills the world to its prototype capacity with random means (with more
// than 6 prototypes, 4 and 7 repeat prototype 2, for exact ties), random
// weights and factors, and adds vectors around random prototypes.
inline void FillRandom(LabelerWorld& w, CovMgr* covars, const Spread& spread, int32_t vectors,
                       std::mt19937& rng) {
    const int32_t bands = w.protos.bands();
    std::uniform_int_distribution<int> mean_value(spread.lowest, spread.highest);
    std::uniform_real_distribution<float> exponent(-6.0f, -3.0f);
    std::uniform_real_distribution<float> factor(-20.0f, 60.0f);
    std::uniform_real_distribution<float> off_diagonal(-2e-5f, 2e-5f);
    const int32_t protos = w.protos.capacity();
    for (int32_t k = 0; k < protos; ++k) {
        const int32_t source = (k == 3 || k == 6) && protos > 6 ? 1 : k;
        if (source != k) {
            w.AddProto(w.Mean(source));
        } else {
            std::vector<int16_t> mean(bands);
            for (int16_t& m : mean) m = static_cast<int16_t>(mean_value(rng));
            w.AddProto(mean);
        }
        if (covars == nullptr) continue;
        float* row = covars->row(k);
        if (source != k) {
            std::copy(covars->row(source), covars->row(source) + covars->entries(), row);
            covars->factors()[k] = covars->factors()[source];
            continue;
        }
        for (int32_t r = 0, idx = 0; r < bands; ++r) {
            const int32_t columns = covars->full() ? r + 1 : 1;
            for (int32_t c = 0; c < columns; ++c, ++idx)
                row[idx] =
                    !covars->full() || c == r ? std::pow(10.0f, exponent(rng)) : off_diagonal(rng);
        }
        covars->factors()[k] = factor(rng);
    }
    std::uniform_int_distribution<int32_t> pick(0, protos - 1);
    std::uniform_int_distribution<int> offset(-spread.noise, spread.noise);
    for (int32_t i = 0; i < vectors; ++i) {
        std::vector<int16_t> v = w.Mean(pick(rng));
        for (int16_t& x : v) x = static_cast<int16_t>(std::clamp(x + offset(rng), -32768, 32767));
        w.AddVector(v);
    }
}

// The packed triangle (off-diagonal entries doubled) of a random symmetric
// positive definite matrix Q diag(e) Q' with Q a random rotation and the
// eigenvalues e spread evenly in log between low and high (both taken).
inline void SetPrecision(CovMgr& covars, int32_t k, double low, double high, float g,
                         std::mt19937& rng) {
    const int32_t b = covars.bands();
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<std::vector<double>> q(b, std::vector<double>(b));
    for (int32_t i = 0; i < b; ++i) {
        for (double& x : q[i]) x = normal(rng);
        for (int32_t l = 0; l < i; ++l) {
            double dot = 0.0;
            for (int32_t j = 0; j < b; ++j) dot += q[i][j] * q[l][j];
            for (int32_t j = 0; j < b; ++j) q[i][j] -= dot * q[l][j];
        }
        double norm = 0.0;
        for (double x : q[i]) norm += x * x;
        for (double& x : q[i]) x /= std::sqrt(norm);
    }
    std::vector<double> e(b);
    for (int32_t i = 0; i < b; ++i)
        e[i] = b == 1 ? high : low * std::pow(high / low, static_cast<double>(i) / (b - 1));
    float* row = covars.row(k);
    for (int32_t r = 0, idx = 0; r < b; ++r)
        for (int32_t c = 0; c <= r; ++c, ++idx) {
            double a = 0.0;
            for (int32_t i = 0; i < b; ++i) a += q[i][r] * e[i] * q[i][c];
            row[idx] = static_cast<float>(c == r ? a : 2.0 * a);
        }
    covars.factors()[k] = g;
}
