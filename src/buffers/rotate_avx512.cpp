// The rotation of a frame on AVX-512 (built with its own target options; see
// rotate_kernels.h): each splice row sits in two registers (64 values), a
// permutation takes every output's band from two rows at once as a 16-bit
// pair, and one multiply-add of pairs serves 16 outputs and two rows.
// GCC 12 reports its own placeholder values in these intrinsics as used
// uninitialized once they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include "buffers/rotate_kernels.h"

namespace {

constexpr int32_t kMaxWindow = 16;

}  // namespace

void RotateAvx512(const RotationView& r, const int16_t* const* rows, int16_t* out) {
    if (r.window > kMaxWindow || r.bands > kAvx512RotationBands) return RotateAvx2(r, rows, out);
    const int32_t left = r.bands > 32 ? r.bands - 32 : 0;
    const __mmask32 low_mask = r.bands >= 32 ? 0xffffffffu : (1u << r.bands) - 1;
    const __mmask32 high_mask = left >= 32 ? 0xffffffffu : (1u << left) - 1;
    __m512i low[kMaxWindow];
    __m512i high[kMaxWindow];
    for (int32_t t = 0; t < r.window; ++t) {
        low[t] = _mm512_maskz_loadu_epi16(low_mask, rows[t]);
        high[t] = _mm512_maskz_loadu_epi16(high_mask, rows[t] + 32);
    }
    for (int32_t o = 0; o < r.outputs; o += 16) {
        const __m512i index = _mm512_loadu_si512(r.pair_index + o);
        __m512i acc = _mm512_setzero_si512();
        for (int32_t p = 0; p < r.pairs; ++p) {
            const int32_t t = 2 * p;
            __m512i x = _mm512_permutex2var_epi16(low[t], index, high[t]);
            if (t + 1 < r.window)
                x = _mm512_mask_blend_epi16(
                    0xaaaaaaaau, x, _mm512_permutex2var_epi16(low[t + 1], index, high[t + 1]));
            acc =
                _mm512_dpwssd_epi32(acc, x, _mm512_loadu_si512(r.pair_weights + p * r.stride + o));
        }
        const int32_t n = r.outputs - o < 16 ? r.outputs - o : 16;
        const __mmask16 keep = n >= 16 ? 0xffff : static_cast<__mmask16>((1u << n) - 1);
        _mm256_mask_storeu_epi16(out + o, keep, _mm512_cvtepi32_epi16(_mm512_srai_epi32(acc, 15)));
    }
}
