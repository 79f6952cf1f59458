// The integer accumulation on AVX-512 (built with its own target options;
// see accumulate_kernels.h): 8 values at a time widened to 64 bits, squared
// by a 32 x 32-bit multiply into 64 bits, and added to the three sums; the
// last values of a vector as in the plain loop. Each load takes 16 bytes, as
// the copy that usually wrote the vector just before stored them, so that it
// is served from that store.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include "trees/accumulate_kernels.h"

namespace {

void Add(int64_t* sums, __m512i x) {
    _mm512_storeu_si512(sums, _mm512_add_epi64(_mm512_loadu_si512(sums), x));
}

}  // namespace

void AccumulateIntegersAvx512(const int16_t* v, int32_t dimension, MomentSums sums) {
    constexpr int32_t kLanes = 8;
    int32_t i = 0;
    for (; i + kLanes <= dimension; i += kLanes) {
        const __m512i x =
            _mm512_cvtepi16_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i)));
        Add(sums.first + i, x);
        Add(sums.sum + i, x);
        Add(sums.second + i, _mm512_mul_epi32(x, x));
    }
    AccumulateIntegersPlain(v + i, dimension - i, {sums.first + i, sums.sum + i, sums.second + i});
}
