// The rotation of a frame on AVX2 (built with its own target options; see
// rotate_kernels.h): the W rows' values at each output's band gathered into
// 16-bit pairs, then one multiply-add of pairs per 8 outputs and pair of rows.
#include <immintrin.h>

#include <cstring>

#include "buffers/rotate_kernels.h"

namespace {

constexpr int32_t kMaxPairs = 8;  // windows of up to 15 rows
constexpr int32_t kMaxStride = 256;

}  // namespace

void RotateAvx2(const RotationView& r, const int16_t* const* rows, int16_t* out) {
    if (r.pairs > kMaxPairs || r.stride > kMaxStride) return RotatePlain(r, rows, out);
    // staged[p * stride + o]: rows 2p and 2p + 1 at band index[o].
    alignas(32) int32_t staged[kMaxPairs * kMaxStride];
    const int32_t lanes = (r.outputs + 7) / 8 * 8;
    for (int32_t p = 0; p < r.pairs; ++p) {
        const int16_t* low = rows[2 * p];
        const int16_t* high = 2 * p + 1 < r.window ? rows[2 * p + 1] : nullptr;
        int32_t* s = staged + p * r.stride;
        for (int32_t o = 0; o < r.outputs; ++o) {
            const int32_t band = r.index[o];
            const uint32_t h = high != nullptr ? static_cast<uint16_t>(high[band]) : 0u;
            s[o] = static_cast<int32_t>(static_cast<uint16_t>(low[band]) | h << 16);
        }
        for (int32_t o = r.outputs; o < lanes; ++o) s[o] = 0;
    }
    // The low 16 bits of each 32-bit lane, in order, in the low 128 bits.
    const __m256i pick = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1,
                                          0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    for (int32_t o = 0; o < r.outputs; o += 8) {
        __m256i acc = _mm256_setzero_si256();
        for (int32_t p = 0; p < r.pairs; ++p) {
            const __m256i x =
                _mm256_load_si256(reinterpret_cast<const __m256i*>(staged + p * r.stride + o));
            const __m256i w = _mm256_loadu_si256(
                reinterpret_cast<const __m256i*>(r.pair_weights + p * r.stride + o));
            acc = _mm256_add_epi32(acc, _mm256_madd_epi16(x, w));
        }
        const __m256i words =
            _mm256_permute4x64_epi64(_mm256_shuffle_epi8(_mm256_srai_epi32(acc, 15), pick), 0x08);
        alignas(16) int16_t values[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(values), _mm256_castsi256_si128(words));
        const int32_t n = r.outputs - o < 8 ? r.outputs - o : 8;
        std::memcpy(out + o, values, static_cast<size_t>(n) * 2);
    }
}
