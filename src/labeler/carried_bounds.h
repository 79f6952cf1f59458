// The arithmetic of the bounds a Euclidean pass carries from one pass to the
// next, and why a vector whose bounds hold keeps its label. Internal linkage
// only: the instruction-set files include this (label_kernels.h).
//
// The distances. D_k, the plain form's distance of a vector v to prototype k,
// is the exact sum of the squared differences (an integer below
// B * 2^32 <= 2^44 for B <= kMaxCarriedBands, so exact in double precision);
// r_k = sqrt(D_k) is the Euclidean norm |v - m_k|, and D_k <= D_l exactly when
// r_k <= r_l. When prototype k moves from m_k to m'_k, by the triangle
// inequality |r'_k - r_k| <= |m'_k - m_k| = delta_k.
//
// The bounds. A scanned vector given label a has U >= r_a (from its nearest
// distance, its label's) and L <= r_k for every k != a (from the nearest of
// the others). Over the passes since, each prototype k moved by at most
// Delta_k per pass, and every one other than a by at most
// Other_a = max_{l != a} Delta_l; with the sums C_a of Delta_a and O_a of
// Other_a over those passes, r_a <= U + C_a and r_k >= L - O_a for k != a.
// When U + C_a <= L - O_a, then r_a <= r_k, so D_a <= D_k for every k: the
// scan from the start label a (the vector's own label, unchanged since) finds
// no prototype strictly nearer, the plain form gives a again and counts no
// move. With T_a the sum of C_a + O_a from the making of the bounds on
// (drift), a vector stores its slack S = L - U + T_a(then); its bounds hold
// now when T_a(now) <= S.
//
// The rounding. U, L and every Delta are fixed-point integers in units of
// 2^-kFixedBits, rounded outwards, so that the sums and the test are exact
// integer arithmetic (all below 2^62: distances below 2^22, units 2^-20, a
// drift past kMaxDrift makes the bounds afresh). Each is formed from a
// double y = fl(t), t the exact square root of an integer (one correctly
// rounded operation: fl(t) = t (1 + e), |e| <= 2^-53, and y = 0 only for
// t = 0, y >= 1 otherwise). Above(y) = fl(y (1 + 2^-50)) >= t (1 - 2^-53)^2
// (1 + 2^-50) > t and Below(y) = fl(y (1 - 2^-50)) <= t (1 + 2^-53)^2
// (1 - 2^-50) < t for y >= 1; both are exact for y = 0. Scaling by a power
// of two, the ceiling, the floor and the conversion of the results (below
// 2^53) are exact.
#pragma once

#include <cmath>
#include <cstdint>

// The most bands a pass carries bounds for (the distances stay below 2^44).
constexpr int32_t kMaxCarriedBands = 4096;
constexpr int32_t kFixedBits = 20;
constexpr double kFixedUnit = 0x1p20;  // 2^kFixedBits
// The largest drift the bounds are kept for, and a lower bound standing for
// "no other prototype" (far above any drift kept).
constexpr int64_t kMaxDrift = int64_t{1} << 60;
constexpr int64_t kNoOther = int64_t{1} << 61;

// At least, and at most, sqrt(d) in fixed point, for an exact distance d >= 0.
static inline int64_t RootAbove(int64_t d) {
    const double y = std::sqrt(static_cast<double>(d));
    return static_cast<int64_t>(std::ceil(y * (1.0 + 0x1p-50) * kFixedUnit));
}
static inline int64_t RootBelow(int64_t d) {
    const double y = std::sqrt(static_cast<double>(d));
    return static_cast<int64_t>(std::floor(y * (1.0 - 0x1p-50) * kFixedUnit));
}
