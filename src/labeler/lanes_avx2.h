// The lane operations of the fast labeler kernels on AVX2 with FMA: 8 lanes of
// 32-bit integers or floats, 4 of doubles; a mask is a vector whose lanes are
// all ones or all zeros. Included only by label_avx2.cpp.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace {

// Wraps AVX2 and FMA intrinsics as stateless static functions, so that a kernel can be written in
// terms of lanes and masks instead of instructions. Small operations map to one or a few
// intrinsics, while the block functions work on eight rows of 16-bit values at once. Those read
// each row in chunks of 16 values, padded with zeros, and treat neighbouring values as pairs that
// share a 32-bit lane. RowDistances takes its differences in 16 bits, and Fits tells from value
// ranges whether such differences stay representable. Bounds turns the same ranges into upper
// limits for the sums of squares.
struct Avx2Lanes {
    static constexpr int kLanes = 8;
    using VI = __m256i;
    using VF = __m256;
    using VD = __m256d;
    using Mask = __m256i;

    // ---- 32-bit integer lanes
    static VI ZeroI() { return _mm256_setzero_si256(); }
    // The address must be 32-byte aligned, as for the other full-width aligned loads and stores
    // here; a misaligned one faults.
    static VI LoadI(const int32_t* p) { return _mm256_load_si256(reinterpret_cast<const VI*>(p)); }
    static void StoreI(int32_t* p, VI v) { _mm256_store_si256(reinterpret_cast<VI*>(p), v); }
    static VI Set1I(int32_t x) { return _mm256_set1_epi32(x); }
    static VI AddI(VI a, VI b) { return _mm256_add_epi32(a, b); }
    static VI SubI(VI a, VI b) { return _mm256_sub_epi32(a, b); }
    static VI MulLoI(VI a, VI b) { return _mm256_mullo_epi32(a, b); }
    static VI MaxI(VI a, VI b) { return _mm256_max_epi32(a, b); }
    // The most negative value has no positive counterpart and stays as it is.
    static VI AbsI(VI a) { return _mm256_abs_epi32(a); }
    static VI OrI(VI a, VI b) { return _mm256_or_si256(a, b); }
    // AVX2 compares signed integers for greater-than and equality, so less-than swaps the
    // operands.
    static Mask LtI(VI a, VI b) { return _mm256_cmpgt_epi32(b, a); }
    static Mask EqI(VI a, VI b) { return _mm256_cmpeq_epi32(a, b); }
    // Gives a where m is set and b elsewhere; blendv takes its second operand on a set bit, hence
    // the swapped order. It decides byte by byte, so a mask lane must be all ones or all zeros.
    static VI SelectI(Mask m, VI a, VI b) { return _mm256_blendv_epi8(b, a, m); }
    // Unsigned comparisons and minimum of 32-bit lanes.
    static Mask GtU(VI a, VI b) {
        // AVX2 has no unsigned comparison: min(a, b) equals a exactly when a <= b, and flipping
        // every bit of that mask leaves a > b.
        return _mm256_xor_si256(_mm256_cmpeq_epi32(_mm256_min_epu32(a, b), a),
                                _mm256_set1_epi32(-1));
    }
    static Mask LtU(VI a, VI b) { return GtU(b, a); }
    static VI MinU(VI a, VI b) { return _mm256_min_epu32(a, b); }
    // a + b, or 2^32 - 1 where that passes it.
    static VI AddSaturatedU(VI a, VI b) {
        // The complement of a is 2^32 - 1 - a, the room left above it, so capping b at that keeps
        // the addition from wrapping. With a = 0xfffffff0 and b = 0x20 the room is 0xf, and the
        // sum stops at 0xffffffff.
        return _mm256_add_epi32(a, _mm256_min_epu32(b, _mm256_xor_si256(a, _mm256_set1_epi32(-1))));
    }
    // The largest lane, unsigned.
    static int64_t LargestU(VI x) {
        // Folds eight candidates to four, then two, then one; each step takes the maximum of the
        // vector and a copy with its parts swapped.
        __m128i m = _mm_max_epu32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
        m = _mm_max_epu32(m, _mm_shuffle_epi32(m, 0x4e));
        m = _mm_max_epu32(m, _mm_shuffle_epi32(m, 0xb1));
        // Going through uint32_t zero-extends the lane, so a value of 2^31 or more doesn't turn
        // negative in the 64-bit result.
        return static_cast<uint32_t>(_mm_cvtsi128_si32(m));
    }
    // The first n lanes, and whether m holds every lane of valid.
    static Mask FirstLanes(int32_t n) {
        // Lane i is set where n > i: n = 3 sets lanes 0, 1 and 2, n <= 0 sets none and n >= 8 sets
        // all.
        return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    }
    // testc gives 1 when no bit of valid is missing from m, so an empty valid yields true and
    // lanes outside valid don't matter.
    static bool AllOf(Mask m, Mask valid) { return _mm256_testc_si256(m, valid) != 0; }
    // The left shift drops the high half and the arithmetic right shift brings the low one back
    // with its sign: 0x0001ffff becomes 0xffff0000, then -1.
    static VI LowHalf(VI x) { return _mm256_srai_epi32(_mm256_slli_epi32(x, 16), 16); }
    static VI HighHalf(VI x) { return _mm256_srai_epi32(x, 16); }
    static VI ShiftToHighHalf(VI x) { return _mm256_slli_epi32(x, 16); }
    // 8 consecutive 16-bit values (16-byte aligned), widened.
    static VI WidenWords(const int16_t* p) {
        return _mm256_cvtepi16_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(p)));
    }
    static VI WidenWordsUnsigned(const int16_t* p) {
        return _mm256_cvtepu16_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(p)));
    }

    // Values w to w + 7 of the bands values at row, widened (0 past them).
    static VI WidenRow(const int16_t* row, int32_t bands, int32_t w) {
        return _mm256_cvtepi16_epi32(RowWords(row, bands, w));
    }
    static VI WidenRowUnsigned(const int16_t* row, int32_t bands, int32_t w) {
        return _mm256_cvtepu16_epi32(RowWords(row, bands, w));
    }
    // Needs w <= bands, since a negative count would become a huge size in memcpy. Near the end of
    // the row only the remaining values are copied, so nothing past the row is read: bands = 10
    // and w = 8 give two values and six zeros.
    static __m128i RowWords(const int16_t* row, int32_t bands, int32_t w) {
        if (w + 8 <= bands) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + w));
        alignas(16) int16_t tail[8] = {};
        std::memcpy(tail, row + w, static_cast<size_t>(bands - w) * 2);
        return _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
    }
    // The largest lane (not negative).
    static int64_t LargestLane(VI x) {
        // The same folding as in LargestU, but with signed maxima and a sign-extending return.
        __m128i m = _mm_max_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
        m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0x4e));
        m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0xb1));
        return _mm_cvtsi128_si32(m);
    }

    // ---- the two 16-bit halves of every lane
    static VI Sub16(VI a, VI b) { return _mm256_sub_epi16(a, b); }
    // acc + a.low * b.low + a.high * b.high in every lane, wrapping at 32 bits.
    static VI DotAdd16(VI acc, VI a, VI b) {
        return _mm256_add_epi32(acc, _mm256_madd_epi16(a, b));
    }

    // ---- 64-bit lanes, each over two 32-bit lanes
    static VI Add64(VI a, VI b) { return _mm256_add_epi64(a, b); }
    // Zero-extends lanes 0, 2, 4 and 6 to 64 bits; OddLanes64 does the same for lanes 1, 3, 5 and
    // 7, so together they widen a vector of unsigned lanes.
    static VI EvenLanes64(VI x) { return _mm256_and_si256(x, _mm256_set1_epi64x(0xffffffff)); }
    static VI OddLanes64(VI x) { return _mm256_srli_epi64(x, 32); }
    static void Store64(int64_t* p, VI v) { _mm256_store_si256(reinterpret_cast<VI*>(p), v); }
    static VI Load64(const int64_t* p) { return _mm256_load_si256(reinterpret_cast<const VI*>(p)); }
    // Adds the first valid 32-bit lanes of acc, sign-extended, to bin[0..valid-1].
    static void AddToBin64(int64_t* bin, VI acc, int32_t valid) {
        const __m256i low = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(acc));
        const __m256i high = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(acc, 1));
        const __m256i lane = _mm256_setr_epi64x(0, 1, 2, 3);
        // Masked loads and stores leave unselected elements of bin untouched, even when they lie
        // past its end. For valid = 6, m0 selects all four elements and m1 the first two; for
        // valid <= 4, m1 is empty.
        const __m256i m0 = _mm256_cmpgt_epi64(_mm256_set1_epi64x(valid), lane);
        const __m256i m1 = _mm256_cmpgt_epi64(_mm256_set1_epi64x(valid - 4), lane);
        auto* p0 = reinterpret_cast<long long*>(bin);
        auto* p1 = reinterpret_cast<long long*>(bin + 4);
        _mm256_maskstore_epi64(p0, m0, _mm256_add_epi64(_mm256_maskload_epi64(p0, m0), low));
        _mm256_maskstore_epi64(p1, m1, _mm256_add_epi64(_mm256_maskload_epi64(p1, m1), high));
    }

    // ---- single precision
    static VF LoadF(const float* p) { return _mm256_load_ps(p); }
    static void StoreF(float* p, VF v) { _mm256_store_ps(p, v); }
    static VF Set1F(float x) { return _mm256_set1_ps(x); }
    static VF AddF(VF a, VF b) { return _mm256_add_ps(a, b); }
    static VF SubF(VF a, VF b) { return _mm256_sub_ps(a, b); }
    static VF MulF(VF a, VF b) { return _mm256_mul_ps(a, b); }
    static VF FmaF(VF a, VF b, VF c) { return _mm256_fmadd_ps(a, b, c); }
    // If either operand is NaN the result is b, so the order of the arguments matters.
    static VF MinF(VF a, VF b) { return _mm256_min_ps(a, b); }
    // Integers beyond 2^24 in size may be rounded, as a float has 24 significant bits.
    static VF ToFloat(VI x) { return _mm256_cvtepi32_ps(x); }
    // This and the two comparisons below are ordered: a NaN on either side gives a clear lane.
    static Mask LeF(VF a, VF b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_LE_OQ)); }
    static Mask GeF(VF a, VF b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_GE_OQ)); }
    static Mask GtF(VF a, VF b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_GT_OQ)); }
    static VF SelectF(Mask m, VF a, VF b) { return _mm256_blendv_ps(b, a, _mm256_castsi256_ps(m)); }
    // A set mask lane reads as -1, so subtracting the mask adds one to n in exactly those lanes.
    static VI CountIf(Mask m, VI n) { return _mm256_sub_epi32(n, m); }
    static Mask AndM(Mask a, Mask b) { return _mm256_and_si256(a, b); }

    // ---- double precision, kLanes / 2 lanes
    static VD LoadD(const double* p) { return _mm256_load_pd(p); }
    static void StoreD(double* p, VD v) { _mm256_store_pd(p, v); }
    static VD Set1D(double x) { return _mm256_set1_pd(x); }
    static VD ZeroD() { return _mm256_setzero_pd(); }
    static VD AddD(VD a, VD b) { return _mm256_add_pd(a, b); }
    static VD SubD(VD a, VD b) { return _mm256_sub_pd(a, b); }
    static VD MulD(VD a, VD b) { return _mm256_mul_pd(a, b); }
    static VD LowToDouble(VF x) { return _mm256_cvtps_pd(_mm256_castps256_ps128(x)); }
    static VD HighToDouble(VF x) { return _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)); }

    // ---- single precision beside the doubles, kLanes / 2 lanes
    using VH = __m128;
    using MaskH = __m128i;
    static VH LoadH(const float* p) { return _mm_load_ps(p); }
    static void StoreH(float* p, VH v) { _mm_store_ps(p, v); }
    static VH Set1H(float x) { return _mm_set1_ps(x); }
    static VH FmaH(VH a, VH b, VH c) { return _mm_fmadd_ps(a, b, c); }
    static VD WidenH(VH x) { return _mm256_cvtps_pd(x); }
    static VH NarrowD(VD x) { return _mm256_cvtpd_ps(x); }
    // The unordered comparison counts NaN as different from everything, itself included, while 0.0
    // and -0.0 count as equal.
    static MaskH DifferH(VH a, VH b) { return _mm_castps_si128(_mm_cmp_ps(a, b, _CMP_NEQ_UQ)); }
    static MaskH NoneH() { return _mm_setzero_si128(); }
    static MaskH OrH(MaskH a, MaskH b) { return _mm_or_si128(a, b); }
    static unsigned BitsH(MaskH m) {
        return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(m)));
    }

    static Mask OrM(Mask a, Mask b) { return _mm256_or_si256(a, b); }
    // One bit per lane.
    static unsigned Bits(Mask m) {
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(m)));
    }
    // The low 32 bits of every 64-bit lane moved to its high half.
    static VI ShiftToHigh64(VI x) { return _mm256_slli_epi64(x, 32); }
    static bool AnyOf(Mask m) { return _mm256_testz_si256(m, m) == 0; }

    // ---- blocks of kLanes vector rows (see Avx512Lanes)
    static void TransposeBlock(const int16_t* const* rows, int32_t bands, int32_t chunks,
                               int32_t* out) {
        // Lane i of output vector 8 * ch + e holds values 16 * ch + 2 * e and the next one of row
        // i. Values 20 and 21 of row 3 have ch = 1 and e = 2, so they land in out[(8 + 2) * 8 + 3]
        // = out[83]. The output takes 64 * chunks integers, 32-byte aligned.
        for (int32_t ch = 0; ch < chunks; ++ch) {
            __m256i r[8];
#pragma GCC unroll 16
            for (int i = 0; i < 8; ++i) r[i] = RowChunk(rows[i], bands, ch);
            Transpose(r);
#pragma GCC unroll 16
            for (int e = 0; e < 8; ++e)
                _mm256_store_si256(reinterpret_cast<__m256i*>(out + (8 * ch + e) * 8), r[e]);
        }
    }

    // Lane i of the result is the squared distance of rows[i] from mean, saturated at 2^32 - 1. On
    // the way vmin and vmax receive the smallest and largest value of the eight rows at each
    // position. All three arrays span 16 * chunks aligned values; past bands the rows count as 0,
    // so a nonzero mean there would add to the distance.
    static VI RowDistances(const int16_t* const* rows, int32_t bands, int32_t chunks,
                           const int16_t* mean, int16_t* vmin, int16_t* vmax) {
        for (int32_t ch = 0; ch < chunks; ++ch) {
            // Starting from the opposite extremes lets the first row replace both, so earlier
            // contents of the arrays have no influence.
            Store16(vmin + 16 * ch, _mm256_set1_epi16(32767));
            Store16(vmax + 16 * ch, _mm256_set1_epi16(-32768));
        }
        __m256i acc[8];
#pragma GCC unroll 16
        for (int i = 0; i < 8; ++i) {
            __m256i sum = ZeroI();
            for (int32_t ch = 0; ch < chunks; ++ch) {
                const __m256i r = RowChunk(rows[i], bands, ch);
                Store16(vmin + 16 * ch, _mm256_min_epi16(Load16(vmin + 16 * ch), r));
                Store16(vmax + 16 * ch, _mm256_max_epi16(Load16(vmax + 16 * ch), r));
                // This subtraction wraps at 16 bits, so the distance is right only if every value
                // differs from the mean by an amount that fits in int16_t.
                const __m256i d = _mm256_sub_epi16(r, Load16(mean + 16 * ch));
                const __m256i squares = _mm256_madd_epi16(d, d);
                // With differences of at most 32767 in size, a lane of squares is at most 2 *
                // 32767^2 = 2147352578. Two of these make 4294705156, still below 2^32, so the
                // first two chunks can use the cheaper plain addition; from the third on the sum
                // could wrap.
                sum = ch < 2 ? _mm256_add_epi32(sum, squares) : AddSaturatedU(sum, squares);
            }
            acc[i] = sum;
        }
        return SumLanes(acc);
    }

    // True if no value in vmin..vmax lies more than 32766 from a value in pmin..pmax at the same
    // position. Spread saturates at 32767, where a true 32767 and a larger distance look alike, so
    // that value is refused too: vmax = 20000 and pmin = -20000 give 32767 and fail.
    static bool Fits(const int16_t* vmin, const int16_t* vmax, const int16_t* pmin,
                     const int16_t* pmax, int32_t chunks) {
        __m256i over = _mm256_setzero_si256();
        for (int32_t ch = 0; ch < chunks; ++ch)
            over = _mm256_or_si256(over, _mm256_cmpgt_epi16(Spread(vmin, vmax, pmin, pmax, ch),
                                                            _mm256_set1_epi16(32766)));
        return _mm256_testz_si256(over, over) != 0;
    }
    // From the largest possible difference at each position, total becomes an upper limit for the
    // squared distance between a vector of one range and one of the other, and pair the limit for
    // a single pair of neighbouring values. Both rely on Spread not having saturated, which is the
    // condition Fits tests.
    static void Bounds(const int16_t* vmin, const int16_t* vmax, const int16_t* pmin,
                       const int16_t* pmax, int32_t chunks, int64_t& total, int64_t& pair) {
        __m256i sum = _mm256_setzero_si256();
        __m256i largest = _mm256_setzero_si256();
        for (int32_t ch = 0; ch < chunks; ++ch) {
            const __m256i md = Spread(vmin, vmax, pmin, pmax, ch);
            const __m256i squares = _mm256_madd_epi16(md, md);
            largest = _mm256_max_epu32(largest, squares);
            // The squares are widened before summing, so total isn't limited to 32 bits as the
            // lanes in RowDistances are.
            sum = _mm256_add_epi64(sum, EvenLanes64(squares));
            sum = _mm256_add_epi64(sum, OddLanes64(squares));
        }
        alignas(32) int64_t sums[4];
        Store64(sums, sum);
        total = sums[0] + sums[1] + sums[2] + sums[3];
        alignas(32) uint32_t tops[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(tops), largest);
        pair = 0;
        for (uint32_t top : tops)
            if (top > pair) pair = top;
    }

    // ---- 64-bit lanes as numbers
    using Mask64 = __m256i;
    static VI Set1_64(int64_t x) {
        return _mm256_set1_epi64x(x);
    }
    static Mask64 Gt64(VI a, VI b) {
        return _mm256_cmpgt_epi64(a, b);
    }
    static Mask64 Lt64(VI a, VI b) {
        return _mm256_cmpgt_epi64(b, a);
    }
    static Mask64 Eq64(VI a, VI b) {
        return _mm256_cmpeq_epi64(a, b);
    }
    static VI Select64(Mask64 m, VI a, VI b) {
        return _mm256_blendv_epi8(b, a, m);
    }
    static Mask64 FirstLanes64(int32_t n, int32_t parity) {
        // Counts the lanes of the given parity among the first n 32-bit lanes, matching
        // EvenLanes64 (parity 0) and OddLanes64 (parity 1). For n = 5 that is 3 even lanes (0, 2,
        // 4) and 2 odd ones (1, 3).
        return _mm256_cmpgt_epi64(_mm256_set1_epi64x((n - parity + 1) / 2),
                                  _mm256_setr_epi64x(0, 1, 2, 3));
    }
    static bool AllOf64(Mask64 m, Mask64 valid) {
        return _mm256_testc_si256(m, valid) != 0;
    }
    // The largest of the 64-bit values of a and b.
    static int64_t Largest64(VI a, VI b) {
        // AVX2 has no 64-bit maximum, so each step pairs a signed comparison with a blend. The
        // first merges a and b, the next the two 128-bit halves, and the last the two values left
        // in the low half.
        VI top = _mm256_blendv_epi8(b, a, _mm256_cmpgt_epi64(a, b));
        const VI swapped = _mm256_permute4x64_epi64(top, 0x4e);
        top = _mm256_blendv_epi8(swapped, top, _mm256_cmpgt_epi64(top, swapped));
        const VI next = _mm256_shuffle_epi32(top, 0x4e);
        top = _mm256_blendv_epi8(next, top, _mm256_cmpgt_epi64(top, next));
        return _mm256_extract_epi64(top, 0);
    }
    // 32-bit lanes from the even and odd 64-bit values (not negative), each
    // at most 2^32 - 1.
    static VI Saturate32(VI even, VI odd) {
        const VI top = _mm256_set1_epi64x(0xffffffff);
        // The comparison is signed, which is why negative input isn't allowed: it would pass
        // uncapped.
        const VI e = _mm256_blendv_epi8(even, top, _mm256_cmpgt_epi64(even, top));
        const VI o = _mm256_blendv_epi8(odd, top, _mm256_cmpgt_epi64(odd, top));
        // After capping, the upper half of every e is zero, so the shifted odd values fill it
        // without disturbing the even ones.
        return _mm256_or_si256(e, _mm256_slli_epi64(o, 32));
    }

  private:
    static __m256i Spread(const int16_t* vmin, const int16_t* vmax, const int16_t* pmin,
                          const int16_t* pmax, int32_t ch) {
        // The largest distance between the two ranges is either vmax - pmin or pmax - vmin.
        // Saturating subtraction keeps an overflow at 32767 instead of letting it wrap to a small
        // or negative number.
        return _mm256_max_epi16(_mm256_subs_epi16(Load16(vmax + 16 * ch), Load16(pmin + 16 * ch)),
                                _mm256_subs_epi16(Load16(pmax + 16 * ch), Load16(vmin + 16 * ch)));
    }

    static __m256i Load16(const int16_t* p) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
    }
    static void Store16(int16_t* p, __m256i v) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
    }

    // Values 16 ch to 16 ch + 15 of a row of bands values, 0 past them.
    static __m256i RowChunk(const int16_t* row, int32_t bands, int32_t ch) {
        // Must not be negative, so ch may not exceed bands / 16; for bands = 20, chunk 1 has 4
        // values left and 12 zeros.
        const int32_t left = bands - 16 * ch;
        if (left >= 16) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 16 * ch));
        alignas(32) int16_t tail[16] = {};
        std::memcpy(tail, row + 16 * ch, static_cast<size_t>(left) * 2);
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(tail));
    }

    // Lane i: the saturated sum of the lanes of acc[i].
    [[gnu::always_inline]] static inline VI SumLanes(__m256i acc[8]) {
        // Each round interleaves neighbouring vectors and adds the two results, halving the lanes
        // left per row. Since the lanes are unsigned, saturating at every step gives the same
        // result as capping the full total once.
        __m256i s[4];
#pragma GCC unroll 16
        for (int i = 0; i < 4; ++i)
            s[i] = AddSaturatedU(_mm256_unpacklo_epi32(acc[2 * i], acc[2 * i + 1]),
                                 _mm256_unpackhi_epi32(acc[2 * i], acc[2 * i + 1]));
#pragma GCC unroll 16
        // Works in place: s[0] is built from s[0] and s[1] before the second pass overwrites s[1]
        // with the sum of s[2] and s[3].
        for (int i = 0; i < 2; ++i)
            s[i] = AddSaturatedU(_mm256_unpacklo_epi64(s[2 * i], s[2 * i + 1]),
                                 _mm256_unpackhi_epi64(s[2 * i], s[2 * i + 1]));
        // Up to here the two 128-bit halves were summed apart; this adds the low halves, holding
        // rows 0 to 3 and 4 to 7, to the high ones.
        return AddSaturatedU(_mm256_permute2x128_si256(s[0], s[1], 0x20),
                             _mm256_permute2x128_si256(s[0], s[1], 0x31));
    }

    // 8 x 8 32-bit lanes, rows to columns.
    [[gnu::always_inline]] static inline void Transpose(__m256i r[8]) {
        // Unpacking works within 128-bit halves, so 32-bit and then 64-bit interleaving gather
        // four rows of a column, and the last step joins the halves. Lane 6 of r[1] ends up as
        // lane 1 of r[6].
        __m256i t[8];
#pragma GCC unroll 16
        for (int i = 0; i < 4; ++i) {
            t[2 * i] = _mm256_unpacklo_epi32(r[2 * i], r[2 * i + 1]);
            t[2 * i + 1] = _mm256_unpackhi_epi32(r[2 * i], r[2 * i + 1]);
        }
        __m256i u[8];
#pragma GCC unroll 16
        for (int i = 0; i < 2; ++i) {
            u[4 * i + 0] = _mm256_unpacklo_epi64(t[4 * i], t[4 * i + 2]);
            u[4 * i + 1] = _mm256_unpackhi_epi64(t[4 * i], t[4 * i + 2]);
            u[4 * i + 2] = _mm256_unpacklo_epi64(t[4 * i + 1], t[4 * i + 3]);
            u[4 * i + 3] = _mm256_unpackhi_epi64(t[4 * i + 1], t[4 * i + 3]);
        }
// u[4i + e]: rows 4i to 4i + 3, columns e and e + 4 in its two halves.
#pragma GCC unroll 16
        for (int e = 0; e < 4; ++e) {
            // The low halves give column e and the high halves column e + 4, with rows 0 to 3 from
            // u[e] below rows 4 to 7 from u[4 + e].
            r[e] = _mm256_permute2x128_si256(u[e], u[4 + e], 0x20);
            r[e + 4] = _mm256_permute2x128_si256(u[e], u[4 + e], 0x31);
        }
    }
};

}  // namespace
