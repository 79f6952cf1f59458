/*
 * Chooses the accumulation form on each call. Without RAMULEX_X86_KERNELS the plain loop does all
 * the work; with it, that loop still finishes the tail of the AVX-512 form.
 */
#include "trees/accumulate_kernels.h"

#include "system/kernels.h"

void AccumulateIntegersPlain(const int16_t* v, int32_t dimension, MomentSums sums) {
    for (int32_t i = 0; i < dimension; ++i) {
        // The largest square, of -32768, is 1073741824, within 32 bits.
        const int32_t square = static_cast<int32_t>(v[i]) * v[i];
        sums.first[i] += v[i];
        sums.sum[i] += v[i];
        sums.second[i] += square;
    }
}

void AccumulateIntegers(const int16_t* v, int32_t dimension, MomentSums sums) {
#if defined(RAMULEX_X86_KERNELS)
    if (Kernels() == KernelSet::kAvx512) return AccumulateIntegersAvx512(v, dimension, sums);
#endif
    AccumulateIntegersPlain(v, dimension, sums);
}
