// The terms of the full-Gaussian bounds (full_bounds.h), and why they hold.
//
// Notation. B bands; w the packed triangle of prototype k (off-diagonal
// entries doubled), g its factor, A the symmetric matrix it stands for
// (A[j][j] = w[jj], A[j][c] = A[c][j] = w[jc] / 2, exact), d = v - mean
// (integers below 2^16 in magnitude, exact in single precision), q = d'Ad,
// M = |d|'|A||d| = sum over c <= j of |w[jc] d[j] d[c]|, N = sum A[j][j] d[j]^2.
// u = 2^-24; gamma(n) = n u' / (1 - n u') for the unit u' of the rounding.
//
// 1. The plain form. Each step t + x * y of FullGaussianDistance forms the
// product exactly in extended precision and rounds the sum once to 64 bits
// and once to 24: relative error at most up = 2^-24 + 2^-63, plus 2^-150
// where the result is subnormal. The row sums t[j] take j + 1 <= B steps
// from 0, the distance B steps from g, so (standard error analysis of
// recursive summation, gp = gamma(B) with up)
//   |t^[j] - t[j]| <= gp sum_c |w[jc] d[c]|,   |t^[j]| <= (1 + gp) sum_c |w[jc] d[c]|
//   |D - g - sum_j d[j] t^[j]| <= gp (|g| + sum_j |d[j] t^[j]|)
// and so |D - (g + q)| <= gp |g| + (2 gp + gp^2) M + 2^-112, the last term
// for the subnormal results (B <= 2^10, |d| < 2^16). With every weight and
// |g| at most 2^40 no step overflows. Scaling by the diagonal,
// M = y'Cy with y[j] = sqrt(A[j][j]) |d[j]| and C[j][c] = |A[j][c]| /
// sqrt(A[j][j] A[c][c]), so M <= rho N with rho = max_j sum_c C[j][c]
// (the largest row sum bounds the spectral radius of a symmetric matrix).
//
// 2. The factor. The components are taken in an order that puts first the
// ones where the other prototypes' means lie far in this prototype's
// marginal deviations. F (single precision, lower triangular) comes from
// the factorisation A'' = F'F of the reordered matrix, formed in double
// precision from the last row up: row i of F d then depends on d[0..i]
// only, and the sum of (F d)[i]^2 over the first m rows is the distance of
// the first m components under their own marginal, which grows towards q.
// F is rounded, so with E = A'' - F'F (exact reals)
//   q = |F d|^2 + d'Ed >= sum_{i<m} (F d)[i]^2 - eps N,
// eps bounding |d'Ed| / N as rho does M / N, over a bound of |E| formed in
// double precision (products of singles exact, sums within gamma(B) with
// unit 2^-53). A pivot not above 2^-40 of its diagonal entry rejects the
// prototype: the triangle is too near singular to bound anything by.
//
// 3. The pass. z^[i], the multiply-add chain of row i, is within
// gf sum_c |F[ic] d[c]| <= gf |f_i| sqrt(N) of z[i] = (F d)[i] (Cauchy-
// Schwarz with f_i[c] = F[ic] / sqrt(A''[c][c]); gf = gamma(B + 2) with u,
// room for two running sums met at the end).
// So the errors delta have |delta|^2 <= gf^2 Phi N over any rows, with
// Phi = sum of f_i[c]^2. For any kappa > 0, 2ab <= kappa a^2 + b^2 / kappa:
//   |z|^2 >= (1 - kappa) |z^|^2 - (1 / kappa) |delta|^2
//   |z|^2 <= (1 + kappa) |z^|^2 + (1 + 1 / kappa) |delta|^2
// over the rows summed. S, the multiply-add sum of the z^[i]^2, is within
// gf of their sum; N^, formed likewise, has N <= N^ / (1 - gf).
//
// Together, with kappa = 2^-16 and
//   spread = (3 gp rho + eps + (1 + 1/kappa) gf^2 Phi) / (1 - gf)
//   low    = g - gp |g| + (1 - kappa) / (1 + gf) S - spread N^  <= D
//   high   = g + gp |g| + (1 + kappa) / (1 - gf) S + spread N^  >= D (all rows)
// less or more a floor of 2^-101. The stored terms carry a further 2^-20
// relative on every term and 2^-101 on the base, each rounded outwards to
// single precision: the two fused steps that evaluate a bound err by at most
// 2.01 u of the magnitudes of its terms, well inside that margin.
#include "labeler/full_bounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "labeler/label_kernels.h"

namespace {

using Real = double;       // the matrices
using Wide = long double;  // the constants

constexpr Wide kKappa = 0x1p-16L;
constexpr Wide kMargin = 0x1p-20L;    // relative, on every stored term
constexpr Wide kFloor = 0x1p-100L;    // absolute, on the bases
constexpr Wide kSums = 1 + 0x1p-40L;  // on the sums formed here in double precision
constexpr float kLimit = 0x1p40f;

Wide Gamma(int32_t n, Wide unit) {
    return n * unit / (1 - n * unit);
}

float Down(Wide x) {
    float f = static_cast<float>(x);
    if (static_cast<Wide>(f) > x) f = std::nextafter(f, -HUGE_VALF);
    return f;
}

float Up(Wide x) {
    float f = static_cast<float>(x);
    if (static_cast<Wide>(f) < x) f = std::nextafter(f, HUGE_VALF);
    return f;
}

// The symmetric matrix of a packed triangle, or empty when a weight is not
// finite, too large, or a diagonal entry not positive.
std::vector<Real> Matrix(const float* w, int32_t bands) {
    std::vector<Real> a(static_cast<size_t>(bands) * bands);
    for (int32_t j = 0, idx = 0; j < bands; ++j) {
        for (int32_t c = 0; c <= j; ++c, ++idx) {
            const float x = w[idx];
            if (!std::isfinite(x) || std::fabs(x) > kLimit) return {};
            const Real value = c == j ? Real{x} : Real{x} / 2;
            a[j * bands + c] = a[c * bands + j] = value;
        }
        if (!(a[j * bands + j] > 0)) return {};
    }
    return a;
}

// The diagonal of the inverse of a (its marginal variances), or empty when
// its factorisation fails.
std::vector<Real> MarginalVariances(const std::vector<Real>& a, int32_t bands) {
    std::vector<Real> l(a);
    for (int32_t i = 0; i < bands; ++i) {
        for (int32_t j = 0; j <= i; ++j) {
            Real s = l[i * bands + j];
            for (int32_t k = 0; k < j; ++k) s -= l[i * bands + k] * l[j * bands + k];
            if (j < i) {
                l[i * bands + j] = s / l[j * bands + j];
            } else {
                if (!(s > 0)) return {};
                l[i * bands + i] = std::sqrt(s);
            }
        }
    }
    // Column c of the inverse of l, by forward substitution: the inverse of
    // a is inverse(l)' inverse(l), so variance c is that column's squared norm.
    std::vector<Real> variance(bands, 0), x(bands);
    for (int32_t c = 0; c < bands; ++c) {
        for (int32_t i = c; i < bands; ++i) {
            Real s = i == c ? 1 : 0;
            for (int32_t k = c; k < i; ++k) s -= l[i * bands + k] * x[k];
            x[i] = s / l[i * bands + i];
            variance[c] += x[i] * x[i];
        }
    }
    return variance;
}

}  // namespace

bool FormFullBoundTerms(const LabelJob& job, int32_t k, FullBoundTerms& out) {
    const int32_t bands = job.bands;
    const float g = job.factors[k];
    if (bands > kMaxFullBoundBands || !std::isfinite(g) || std::fabs(g) > kLimit) return false;
    const std::vector<Real> a = Matrix(job.weights[k], bands);
    if (a.empty()) return false;
    const std::vector<Real> variance = MarginalVariances(a, bands);
    if (variance.empty()) return false;

    // The order: the components where the other means lie farthest in this
    // prototype's marginal deviations first.
    const int16_t* mean = job.means[k];
    std::vector<Real> score(bands, 0);
    for (int32_t l = 0; l < job.protos; ++l)
        for (int32_t j = 0; j < bands; ++j) {
            const Real apart = static_cast<Real>(job.means[l][j]) - mean[j];
            score[j] += apart * apart / variance[j];
        }
    int32_t* order = out.order;
    std::iota(order, order + bands, 0);
    std::stable_sort(order, order + bands,
                     [&score](int32_t x, int32_t y) { return score[x] > score[y]; });

    // The reordered matrix r, and F with r = F'F from the last row up, kept
    // by columns: ft[i * bands + l] = F[l][i], nonzero for l >= i.
    std::vector<Real> r(static_cast<size_t>(bands) * bands), ft(r.size(), 0);
    for (int32_t i = 0; i < bands; ++i)
        for (int32_t c = 0; c < bands; ++c) r[i * bands + c] = a[order[i] * bands + order[c]];
    for (int32_t i = bands - 1; i >= 0; --i) {
        const Real* fi = &ft[i * bands];
        Real pivot = r[i * bands + i];
        for (int32_t l = i + 1; l < bands; ++l) pivot -= fi[l] * fi[l];
        // A pivot this small beside its diagonal leaves nothing to bound by.
        if (!(pivot > r[i * bands + i] * 0x1p-40)) return false;
        const Real root = std::sqrt(pivot);
        ft[i * bands + i] = root;
        for (int32_t c = 0; c < i; ++c) {
            const Real* fc = &ft[c * bands];
            Real s = r[i * bands + c];
            for (int32_t l = i + 1; l < bands; ++l) s -= fi[l] * fc[l];
            ft[c * bands + i] = s / root;
        }
    }
    // Rounded to single precision, as the pass uses it.
    for (Real& x : ft) x = static_cast<float>(x);

    // rho, eps and Phi (see above), over the lower triangle of the
    // symmetric matrices, each rounded up by kSums.
    const Real ge = static_cast<Real>(Gamma(bands, 0x1p-53L));
    std::vector<Real> rho_rows(bands, 0), eps_rows(bands, 0);
    Real phi = 0;
    for (int32_t i = 0; i < bands; ++i) {
        const Real* fi = &ft[i * bands];
        for (int32_t c = 0; c <= i; ++c) {
            const Real* fc = &ft[c * bands];
            Real product = 0, magnitude = 0;
            for (int32_t l = i; l < bands; ++l) {
                product += fi[l] * fc[l];
                magnitude += std::fabs(fi[l] * fc[l]);
            }
            const Real scale = std::sqrt(r[i * bands + i] * r[c * bands + c]);
            const Real e =
                (std::fabs(r[i * bands + c] - product) * (1 + 0x1p-52) + ge * magnitude) / scale;
            const Real x = std::fabs(r[i * bands + c]) / scale;
            rho_rows[i] += x;
            eps_rows[i] += e;
            if (c < i) {
                rho_rows[c] += x;
                eps_rows[c] += e;
            }
            phi += fc[i] * fc[i] / r[c * bands + c];
        }
    }
    const Wide rho = *std::max_element(rho_rows.begin(), rho_rows.end()) * kSums;
    const Wide eps = *std::max_element(eps_rows.begin(), eps_rows.end()) * kSums;
    const Wide phis = phi * kSums;
    if (!std::isfinite(rho) || !std::isfinite(eps) || !std::isfinite(phis)) return false;

    const Wide gp = Gamma(bands, 0x1p-24L + 0x1p-63L);
    const Wide gf = Gamma(bands + 2, 0x1p-24L);
    const Wide spread = (3 * gp * rho + eps + (1 + 1 / kKappa) * gf * gf * phis) / (1 - gf);
    const Wide magnitude = std::fabs(Wide{g});
    out.low_base = Down(g - (gp + kMargin) * magnitude - 2 * kFloor);
    out.high_base = Up(g + (gp + kMargin) * magnitude + 2 * kFloor);
    out.low_scale = Down((1 - kKappa) / (1 + gf) * (1 - kMargin));
    out.high_scale = Up((1 + kKappa) / (1 - gf) * (1 + kMargin));
    out.spread = Up(spread * (1 + kMargin));
    for (int32_t i = 0; i < bands; ++i) {
        out.mean[i] = mean[order[i]];
        out.diagonal[i] = static_cast<float>(r[i * bands + i]);  // a single, exactly
        for (int32_t c = 0; c <= i; ++c)
            out.factor[i * (i + 1) / 2 + c] = static_cast<float>(ft[c * bands + i]);
    }
    return true;
}
