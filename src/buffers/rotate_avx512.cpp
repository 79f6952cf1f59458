// The rotation of a frame on AVX-512 (built with its own target options; see
// rotate_kernels.h): each splice row sits in two registers (64 values), a
// permutation takes every output's band from two rows at once as a 16-bit
// pair, and one multiply-add of pairs serves 16 outputs and two rows. Each
// window length has a kernel of its own.
// GCC 12 reports its own placeholder values in these intrinsics as used
// uninitialized once they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <array>
#include <utility>

#include "buffers/rotate_kernels.h"

namespace {

constexpr int32_t kMaxWindow = 16;

// The rotation for a window of W rows: with W fixed the rows stay in
// registers and the loops over them unroll.
template <int32_t W>
void RotateWindow(const RotationView& r, const int16_t* const* rows, int16_t* out) {
    const int32_t left = r.bands > 32 ? r.bands - 32 : 0;
    const __mmask32 low_mask = r.bands >= 32 ? 0xffffffffu : (1u << r.bands) - 1;
    const __mmask32 high_mask = left >= 32 ? 0xffffffffu : (1u << left) - 1;
    __m512i low[W];
    __m512i high[W];
    for (int32_t t = 0; t < W; ++t) {
        low[t] = _mm512_maskz_loadu_epi16(low_mask, rows[t]);
        high[t] = _mm512_maskz_loadu_epi16(high_mask, rows[t] + 32);
    }
    constexpr int32_t kPairs = (W + 1) / 2;
    for (int32_t o = 0; o < r.outputs; o += 16) {
        const __m512i index = _mm512_loadu_si512(r.pair_index + o);
        __m512i acc = _mm512_setzero_si512();
        for (int32_t p = 0; p < kPairs; ++p) {
            const int32_t t = 2 * p;
            __m512i x = _mm512_permutex2var_epi16(low[t], index, high[t]);
            if (t + 1 < W)
                x = _mm512_mask_blend_epi16(
                    0xaaaaaaaau, x, _mm512_permutex2var_epi16(low[t + 1], index, high[t + 1]));
            acc =
                _mm512_dpwssd_epi32(acc, x, _mm512_loadu_si512(r.pair_weights + p * r.stride + o));
        }
        const __m256i values = _mm512_cvtepi32_epi16(_mm512_srai_epi32(acc, 15));
        // Plain stores: a masked one keeps the copy of the vector that
        // follows waiting for it to reach the cache.
        const int32_t n = r.outputs - o < 16 ? r.outputs - o : 16;
        if (n == 16) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), values);
            continue;
        }
        alignas(32) int16_t last[16];
        _mm256_store_si256(reinterpret_cast<__m256i*>(last), values);
        for (int32_t k = 0; k < n; ++k) out[o + k] = last[k];
    }
}

using WindowKernel = void (*)(const RotationView&, const int16_t* const*, int16_t*);

template <int32_t... W>
constexpr auto KernelTable(std::integer_sequence<int32_t, W...>) {
    return std::array<WindowKernel, sizeof...(W)>{&RotateWindow<W + 1>...};
}

// The kernel of window w at entry w - 1.
constexpr auto kWindowKernels = KernelTable(std::make_integer_sequence<int32_t, kMaxWindow>{});

}  // namespace

void RotateAvx512(const RotationView& r, const int16_t* const* rows, int16_t* out) {
    if (r.window < 1 || r.window > kMaxWindow || r.bands > kAvx512RotationBands)
        return RotateAvx2(r, rows, out);
    kWindowKernels[static_cast<size_t>(r.window - 1)](r, rows, out);
}
