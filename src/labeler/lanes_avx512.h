// The lane operations of the fast labeler kernels on AVX-512 (F, BW, VL, DQ,
// VNNI): 16 lanes of 32-bit integers or floats, 8 of doubles. Included only by
// label_avx512.cpp.
#pragma once

// GCC 12 reports its own placeholder values in these intrinsics as used
// uninitialized once they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <cstdint>
#include <cstring>

namespace {

struct Avx512Lanes {
    static constexpr int kLanes = 16;
    using VI = __m512i;
    using VF = __m512;
    using VD = __m512d;
    using Mask = __mmask16;  // lanes of VI and VF

    // ---- 32-bit integer lanes
    static VI ZeroI() { return _mm512_setzero_si512(); }
    static VI LoadI(const int32_t* p) { return _mm512_load_si512(p); }
    static void StoreI(int32_t* p, VI v) { _mm512_store_si512(p, v); }
    static VI Set1I(int32_t x) { return _mm512_set1_epi32(x); }
    static VI AddI(VI a, VI b) { return _mm512_add_epi32(a, b); }
    static VI SubI(VI a, VI b) { return _mm512_sub_epi32(a, b); }
    static VI MulLoI(VI a, VI b) { return _mm512_mullo_epi32(a, b); }
    static VI MaxI(VI a, VI b) { return _mm512_max_epi32(a, b); }
    static VI AbsI(VI a) { return _mm512_abs_epi32(a); }
    static VI OrI(VI a, VI b) { return _mm512_or_si512(a, b); }
    static Mask LtI(VI a, VI b) { return _mm512_cmplt_epi32_mask(a, b); }
    static Mask EqI(VI a, VI b) { return _mm512_cmpeq_epi32_mask(a, b); }
    static VI SelectI(Mask m, VI a, VI b) { return _mm512_mask_blend_epi32(m, b, a); }
    // Unsigned comparisons and minimum of 32-bit lanes.
    static Mask GtU(VI a, VI b) { return _mm512_cmpgt_epu32_mask(a, b); }
    static Mask LtU(VI a, VI b) { return _mm512_cmplt_epu32_mask(a, b); }
    static VI MinU(VI a, VI b) { return _mm512_min_epu32(a, b); }
    // a + b, or 2^32 - 1 where that passes it.
    static VI AddSaturatedU(VI a, VI b) {
        return _mm512_add_epi32(a, _mm512_min_epu32(b, _mm512_ternarylogic_epi32(a, a, a, 0x55)));
    }
    // The largest lane, unsigned.
    static int64_t LargestU(VI x) { return _mm512_reduce_max_epu32(x); }
    // The first n lanes, and whether m holds every lane of valid.
    static Mask FirstLanes(int32_t n) {
        return n >= 16 ? static_cast<Mask>(0xffff) : static_cast<Mask>((1u << n) - 1);
    }
    static bool AllOf(Mask m, Mask valid) { return (m & valid) == valid; }
    // The low and the high 16 bits of every lane, sign-extended.
    static VI LowHalf(VI x) { return _mm512_srai_epi32(_mm512_slli_epi32(x, 16), 16); }
    static VI HighHalf(VI x) { return _mm512_srai_epi32(x, 16); }
    static VI ShiftToHighHalf(VI x) { return _mm512_slli_epi32(x, 16); }
    // 16 consecutive 16-bit values (32-byte aligned), widened.
    static VI WidenWords(const int16_t* p) {
        return _mm512_cvtepi16_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(p)));
    }
    static VI WidenWordsUnsigned(const int16_t* p) {
        return _mm512_cvtepu16_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(p)));
    }

    // Values w to w + 15 of the bands values at row, widened (0 past them).
    static VI WidenRow(const int16_t* row, int32_t bands, int32_t w) {
        return _mm512_cvtepi16_epi32(_mm256_maskz_loadu_epi16(RowMask(bands - w), row + w));
    }
    static VI WidenRowUnsigned(const int16_t* row, int32_t bands, int32_t w) {
        return _mm512_cvtepu16_epi32(_mm256_maskz_loadu_epi16(RowMask(bands - w), row + w));
    }
    static __mmask16 RowMask(int32_t left) {
        return left >= 16 ? static_cast<__mmask16>(0xffff)
                          : static_cast<__mmask16>((1u << left) - 1);
    }
    // The largest lane (not negative).
    static int64_t LargestLane(VI x) { return _mm512_reduce_max_epi32(x); }

    // ---- the two 16-bit halves of every lane
    static VI Sub16(VI a, VI b) { return _mm512_sub_epi16(a, b); }
    // acc + a.low * b.low + a.high * b.high in every lane, wrapping at 32 bits.
    static VI DotAdd16(VI acc, VI a, VI b) { return _mm512_dpwssd_epi32(acc, a, b); }

    // ---- 64-bit lanes, each over two 32-bit lanes
    static VI Add64(VI a, VI b) { return _mm512_add_epi64(a, b); }
    // The even (low) and odd (high) 32-bit lanes, zero-extended.
    static VI EvenLanes64(VI x) { return _mm512_and_si512(x, _mm512_set1_epi64(0xffffffff)); }
    static VI OddLanes64(VI x) { return _mm512_srli_epi64(x, 32); }
    static void Store64(int64_t* p, VI v) { _mm512_store_si512(p, v); }
    static VI Load64(const int64_t* p) { return _mm512_load_si512(p); }
    // Adds the first valid 32-bit lanes of acc, sign-extended, to bin[0..valid-1].
    static void AddToBin64(int64_t* bin, VI acc, int32_t valid) {
        const __m512i low = _mm512_cvtepi32_epi64(_mm512_castsi512_si256(acc));
        const __m512i high = _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(acc, 1));
        const __mmask8 m0 = valid >= 8 ? 0xff : static_cast<__mmask8>((1u << valid) - 1);
        const __mmask8 m1 = valid >= 16  ? 0xff
                            : valid <= 8 ? 0
                                         : static_cast<__mmask8>((1u << (valid - 8)) - 1);
        _mm512_mask_storeu_epi64(bin, m0, _mm512_add_epi64(_mm512_maskz_loadu_epi64(m0, bin), low));
        _mm512_mask_storeu_epi64(bin + 8, m1,
                                 _mm512_add_epi64(_mm512_maskz_loadu_epi64(m1, bin + 8), high));
    }

    // ---- single precision
    static VF LoadF(const float* p) { return _mm512_load_ps(p); }
    static void StoreF(float* p, VF v) { _mm512_store_ps(p, v); }
    static VF Set1F(float x) { return _mm512_set1_ps(x); }
    static VF AddF(VF a, VF b) { return _mm512_add_ps(a, b); }
    static VF SubF(VF a, VF b) { return _mm512_sub_ps(a, b); }
    static VF MulF(VF a, VF b) { return _mm512_mul_ps(a, b); }
    // a * b + c, rounded once.
    static VF FmaF(VF a, VF b, VF c) { return _mm512_fmadd_ps(a, b, c); }
    static VF MinF(VF a, VF b) { return _mm512_min_ps(a, b); }
    static VF ToFloat(VI x) { return _mm512_cvtepi32_ps(x); }
    static Mask LeF(VF a, VF b) { return _mm512_cmp_ps_mask(a, b, _CMP_LE_OQ); }
    static Mask GeF(VF a, VF b) { return _mm512_cmp_ps_mask(a, b, _CMP_GE_OQ); }
    static Mask GtF(VF a, VF b) { return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ); }
    static VF SelectF(Mask m, VF a, VF b) { return _mm512_mask_blend_ps(m, b, a); }
    // n + 1 in the lanes of m.
    static VI CountIf(Mask m, VI n) { return _mm512_mask_add_epi32(n, m, n, _mm512_set1_epi32(1)); }
    static Mask AndM(Mask a, Mask b) { return static_cast<Mask>(a & b); }

    // ---- double precision, kLanes / 2 lanes
    static VD LoadD(const double* p) { return _mm512_load_pd(p); }
    static void StoreD(double* p, VD v) { _mm512_store_pd(p, v); }
    static VD Set1D(double x) { return _mm512_set1_pd(x); }
    static VD ZeroD() { return _mm512_setzero_pd(); }
    static VD AddD(VD a, VD b) { return _mm512_add_pd(a, b); }
    static VD SubD(VD a, VD b) { return _mm512_sub_pd(a, b); }
    static VD MulD(VD a, VD b) { return _mm512_mul_pd(a, b); }
    static VD LowToDouble(VF x) { return _mm512_cvtps_pd(_mm512_castps512_ps256(x)); }
    static VD HighToDouble(VF x) {
        return _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(x), 1)));
    }

    // ---- single precision beside the doubles, kLanes / 2 lanes
    using VH = __m256;
    using MaskH = __mmask8;
    static VH LoadH(const float* p) { return _mm256_load_ps(p); }
    static void StoreH(float* p, VH v) { _mm256_store_ps(p, v); }
    static VH Set1H(float x) { return _mm256_set1_ps(x); }
    static VH FmaH(VH a, VH b, VH c) { return _mm256_fmadd_ps(a, b, c); }
    static VD WidenH(VH x) { return _mm512_cvtps_pd(x); }
    static VH NarrowD(VD x) { return _mm512_cvtpd_ps(x); }
    // The lanes that differ or are not numbers.
    static MaskH DifferH(VH a, VH b) { return _mm256_cmp_ps_mask(a, b, _CMP_NEQ_UQ); }
    static MaskH NoneH() { return 0; }
    static MaskH OrH(MaskH a, MaskH b) { return static_cast<MaskH>(a | b); }
    static unsigned BitsH(MaskH m) { return m; }

    static Mask OrM(Mask a, Mask b) { return static_cast<Mask>(a | b); }
    // One bit per lane.
    static unsigned Bits(Mask m) { return m; }
    // The low 32 bits of every 64-bit lane moved to its high half.
    static VI ShiftToHigh64(VI x) { return _mm512_slli_epi64(x, 32); }
    static bool AnyOf(Mask m) { return m != 0; }

    // ---- blocks of kLanes vector rows
    //
    // Transposes the rows into lanes: out[p * kLanes + i] holds components
    // 2p (low half) and 2p + 1 (high half) of row i, 0 past bands, for the
    // chunks * kLanes pairs.
    static void TransposeBlock(const int16_t* const* rows, int32_t bands, int32_t chunks,
                               int32_t* out) {
        for (int32_t ch = 0; ch < chunks; ++ch) {
            const __mmask32 m = WordMask(bands - 32 * ch);
            __m512i r[16];
#pragma GCC unroll 16
            for (int i = 0; i < 16; ++i) r[i] = _mm512_maskz_loadu_epi16(m, rows[i] + 32 * ch);
            Transpose(r);
#pragma GCC unroll 16
            for (int e = 0; e < 16; ++e) _mm512_store_si512(out + (16 * ch + e) * 16, r[e]);
        }
    }

    // Lane i: the sum of the squares of the differences of row i to mean
    // (2 * kLanes values per chunk, 0 past bands), or 2^32 - 1 where it
    // reaches that; and in vmin and vmax the smallest and the largest value
    // of every component over the rows (0 past bands). The sums are exact
    // where every difference fits 16 bits and lies within +-32766 (as Ranges
    // tells): the four squares a lane takes from the first two chunks then
    // stay below 2^32; the later chunks and the sums over the lanes saturate.
    static VI RowDistances(const int16_t* const* rows, int32_t bands, int32_t chunks,
                           const int16_t* mean, int16_t* vmin, int16_t* vmax) {
        const __mmask32 m0 = WordMask(bands);
        const __mmask32 m1 = WordMask(bands - 32);
        const __m512i mean0 = _mm512_load_si512(mean);
        const __m512i mean1 = chunks > 1 ? _mm512_load_si512(mean + 32) : ZeroI();
        for (int32_t ch = 2; ch < chunks; ++ch) {
            _mm512_store_si512(vmin + 32 * ch, _mm512_set1_epi16(32767));
            _mm512_store_si512(vmax + 32 * ch, _mm512_set1_epi16(-32768));
        }
        __m512i lo0 = _mm512_set1_epi16(32767);
        __m512i hi0 = _mm512_set1_epi16(-32768);
        __m512i lo1 = lo0;
        __m512i hi1 = hi0;
        __m512i acc[16];
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i) {
            const __m512i r0 = _mm512_maskz_loadu_epi16(m0, rows[i]);
            const __m512i r1 = _mm512_maskz_loadu_epi16(m1, rows[i] + 32);
            lo0 = _mm512_min_epi16(lo0, r0);
            hi0 = _mm512_max_epi16(hi0, r0);
            lo1 = _mm512_min_epi16(lo1, r1);
            hi1 = _mm512_max_epi16(hi1, r1);
            const __m512i d0 = _mm512_sub_epi16(r0, mean0);
            const __m512i d1 = _mm512_sub_epi16(r1, mean1);
            __m512i sum = _mm512_dpwssd_epi32(_mm512_dpwssd_epi32(ZeroI(), d0, d0), d1, d1);
            for (int32_t ch = 2; ch < chunks; ++ch) {
                const __m512i r =
                    _mm512_maskz_loadu_epi16(WordMask(bands - 32 * ch), rows[i] + 32 * ch);
                int16_t* lo = vmin + 32 * ch;
                int16_t* hi = vmax + 32 * ch;
                _mm512_store_si512(lo, _mm512_min_epi16(_mm512_load_si512(lo), r));
                _mm512_store_si512(hi, _mm512_max_epi16(_mm512_load_si512(hi), r));
                const __m512i d = _mm512_sub_epi16(r, _mm512_load_si512(mean + 32 * ch));
                sum = AddSaturatedU(sum, _mm512_dpwssd_epi32(ZeroI(), d, d));
            }
            acc[i] = sum;
        }
        _mm512_store_si512(vmin, lo0);
        _mm512_store_si512(vmax, hi0);
        if (chunks > 1) {
            _mm512_store_si512(vmin + 32, lo1);
            _mm512_store_si512(vmax + 32, hi1);
        }
        return SumLanes(acc);
    }

    // The ranges of a block's differences to the prototypes, from the
    // per-component ranges of its rows (vmin, vmax) and of the prototypes
    // (pmin, pmax). Fits: whether every difference fits 16 bits and lies
    // within +-32766. Bounds: bounds of the sum of the squares (total) and
    // of two components' squares (pair).
    static bool Fits(const int16_t* vmin, const int16_t* vmax, const int16_t* pmin,
                     const int16_t* pmax, int32_t chunks) {
        __mmask32 over = 0;
        for (int32_t ch = 0; ch < chunks; ++ch)
            over |= _mm512_cmpgt_epi16_mask(Spread(vmin, vmax, pmin, pmax, ch),
                                            _mm512_set1_epi16(32766));
        return over == 0;
    }
    static void Bounds(const int16_t* vmin, const int16_t* vmax, const int16_t* pmin,
                       const int16_t* pmax, int32_t chunks, int64_t& total, int64_t& pair) {
        __m512i sum = _mm512_setzero_si512();
        __m512i largest = _mm512_setzero_si512();
        for (int32_t ch = 0; ch < chunks; ++ch) {
            const __m512i md = Spread(vmin, vmax, pmin, pmax, ch);
            const __m512i squares = _mm512_madd_epi16(md, md);
            largest = _mm512_max_epu32(largest, squares);
            sum = _mm512_add_epi64(sum, EvenLanes64(squares));
            sum = _mm512_add_epi64(sum, OddLanes64(squares));
        }
        total = _mm512_reduce_add_epi64(sum);
        pair = _mm512_reduce_max_epu32(largest);
    }

    // ---- 64-bit lanes as numbers
    using Mask64 = __mmask8;
    static VI Set1_64(int64_t x) {
        return _mm512_set1_epi64(x);
    }
    static Mask64 Gt64(VI a, VI b) {
        return _mm512_cmpgt_epi64_mask(a, b);
    }
    static Mask64 Lt64(VI a, VI b) {
        return _mm512_cmplt_epi64_mask(a, b);
    }
    static Mask64 Eq64(VI a, VI b) {
        return _mm512_cmpeq_epi64_mask(a, b);
    }
    static VI Select64(Mask64 m, VI a, VI b) {
        return _mm512_mask_blend_epi64(m, b, a);
    }
    // The 64-bit lanes m with 2m + parity < n.
    static Mask64 FirstLanes64(int32_t n, int32_t parity) {
        const int32_t count = (n - parity + 1) / 2;
        return count >= 8 ? static_cast<Mask64>(0xff) : static_cast<Mask64>((1u << count) - 1);
    }
    static bool AllOf64(Mask64 m, Mask64 valid) {
        return (m & valid) == valid;
    }
    // The largest of the 64-bit values of a and b.
    static int64_t Largest64(VI a, VI b) {
        return _mm512_reduce_max_epi64(_mm512_max_epi64(a, b));
    }
    // 32-bit lanes from the even and odd 64-bit values, each at most 2^32 - 1.
    static VI Saturate32(VI even, VI odd) {
        const VI top = _mm512_set1_epi64(0xffffffff);
        return _mm512_or_si512(_mm512_min_epu64(even, top),
                               _mm512_slli_epi64(_mm512_min_epu64(odd, top), 32));
    }

  private:
    // At least the largest |v - mean| of every component of chunk ch;
    // 32767 may be a saturated value.
    static __m512i Spread(const int16_t* vmin, const int16_t* vmax, const int16_t* pmin,
                          const int16_t* pmax, int32_t ch) {
        const __m512i a = _mm512_load_si512(vmax + 32 * ch);
        const __m512i b = _mm512_load_si512(vmin + 32 * ch);
        const __m512i c = _mm512_load_si512(pmin + 32 * ch);
        const __m512i d = _mm512_load_si512(pmax + 32 * ch);
        return _mm512_max_epi16(_mm512_subs_epi16(a, c), _mm512_subs_epi16(d, b));
    }

    static __mmask32 WordMask(int32_t left) {
        return left >= 32 ? 0xffffffffu : left <= 0 ? 0u : (1u << left) - 1;
    }

    // Lane i: the saturated sum of the lanes of acc[i].
    [[gnu::always_inline]] static inline VI SumLanes(__m512i acc[16]) {
        __m512i s[8];
        // Per 128-bit block: rows 2i, 2i + 1, 2i, 2i + 1.
#pragma GCC unroll 16
        for (int i = 0; i < 8; ++i)
            s[i] = AddSaturatedU(_mm512_unpacklo_epi32(acc[2 * i], acc[2 * i + 1]),
                                 _mm512_unpackhi_epi32(acc[2 * i], acc[2 * i + 1]));
            // Per 128-bit block: rows 4i to 4i + 3.
#pragma GCC unroll 16
        for (int i = 0; i < 4; ++i)
            s[i] = AddSaturatedU(_mm512_unpacklo_epi64(s[2 * i], s[2 * i + 1]),
                                 _mm512_unpackhi_epi64(s[2 * i], s[2 * i + 1]));
            // Rows 8i to 8i + 7, each in two 128-bit blocks.
#pragma GCC unroll 16
        for (int i = 0; i < 2; ++i)
            s[i] = AddSaturatedU(_mm512_shuffle_i32x4(s[2 * i], s[2 * i + 1], 0x88),
                                 _mm512_shuffle_i32x4(s[2 * i], s[2 * i + 1], 0xdd));
        return AddSaturatedU(_mm512_shuffle_i32x4(s[0], s[1], 0x88),
                             _mm512_shuffle_i32x4(s[0], s[1], 0xdd));
    }

    // 16 x 16 32-bit lanes, rows to columns.
    [[gnu::always_inline]] static inline void Transpose(__m512i r[16]) {
        __m512i t[16];
#pragma GCC unroll 16
        for (int i = 0; i < 8; ++i) {
            t[2 * i] = _mm512_unpacklo_epi32(r[2 * i], r[2 * i + 1]);
            t[2 * i + 1] = _mm512_unpackhi_epi32(r[2 * i], r[2 * i + 1]);
        }
        __m512i u[16];
#pragma GCC unroll 16
        for (int i = 0; i < 4; ++i) {
            u[4 * i + 0] = _mm512_unpacklo_epi64(t[4 * i], t[4 * i + 2]);
            u[4 * i + 1] = _mm512_unpackhi_epi64(t[4 * i], t[4 * i + 2]);
            u[4 * i + 2] = _mm512_unpacklo_epi64(t[4 * i + 1], t[4 * i + 3]);
            u[4 * i + 3] = _mm512_unpackhi_epi64(t[4 * i + 1], t[4 * i + 3]);
        }
        // u[4i + e]: rows 4i to 4i + 3, columns e, e + 4, e + 8, e + 12 in its
        // four 128-bit blocks.
        __m512i v[16];
#pragma GCC unroll 16
        for (int e = 0; e < 4; ++e) {
            v[e] = _mm512_shuffle_i32x4(u[e], u[4 + e], 0x88);
            v[4 + e] = _mm512_shuffle_i32x4(u[e], u[4 + e], 0xdd);
            v[8 + e] = _mm512_shuffle_i32x4(u[8 + e], u[12 + e], 0x88);
            v[12 + e] = _mm512_shuffle_i32x4(u[8 + e], u[12 + e], 0xdd);
        }
#pragma GCC unroll 16
        for (int e = 0; e < 4; ++e) {
            r[e] = _mm512_shuffle_i32x4(v[e], v[8 + e], 0x88);
            r[e + 8] = _mm512_shuffle_i32x4(v[e], v[8 + e], 0xdd);
            r[e + 4] = _mm512_shuffle_i32x4(v[4 + e], v[12 + e], 0x88);
            r[e + 12] = _mm512_shuffle_i32x4(v[4 + e], v[12 + e], 0xdd);
        }
    }
};

}  // namespace
