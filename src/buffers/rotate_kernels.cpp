/*
 * Prepares the rotation tables and applies the rotation to one frame. Build packs eigenvector
 * entries and band indexes into padded 32-bit lanes for the vector kernels, while the plain loop
 * reads the unpacked arrays; both reach the kernels through one view.
 */
#include "buffers/rotate_kernels.h"

#include <cstddef>

#include "buffers/rotation_tables.h"
#include "system/kernels.h"

void RotationTables::Build(const int16_t* eigen, const int16_t* index, int32_t outputs,
                           int32_t window, int32_t bands) {
    const int32_t pairs = (window + 1) / 2;
    // 40 outputs give a stride of 48. The zeroed padding lanes let a kernel load whole registers
    // past the last output.
    const int32_t stride = (outputs + 15) / 16 * 16;
    pair_weights_.assign(static_cast<size_t>(pairs) * stride, 0);
    pair_index_.assign(stride, 0);
    auto halves = [](int16_t low, int16_t high) {
        // Going through uint16_t stops a negative low half from sign-extending over the high one:
        // low -1 and high 2 give 0x0002FFFF.
        return static_cast<int32_t>(static_cast<uint16_t>(low) |
                                    static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16);
    };
    for (int32_t o = 0; o < outputs; ++o) {
        const int16_t* e = eigen + o * window;
        for (int32_t p = 0; p < pairs; ++p)
            pair_weights_[p * stride + o] = halves(e[2 * p], 2 * p + 1 < window ? e[2 * p + 1] : 0);
        pair_index_[o] = halves(index[o], index[o]);
    }
    // The view points into the caller's eigen and index arrays, which must outlive it, and into
    // the two vectors, so it is set after they have their final size.
    view_ = RotationView{
        outputs,           window, bands, pairs, stride, eigen, index, pair_weights_.data(),
        pair_index_.data()};
}

// Fixed point: 16 x 16-bit products summed with 32-bit two's-complement wrap
// (done in unsigned arithmetic), then an arithmetic shift by 15 and the low
// 16 bits.
void RotatePlain(const RotationView& rotation, const int16_t* const* rows, int16_t* out) {
    const int32_t window = rotation.window;
    for (int32_t o = 0; o < rotation.outputs; ++o) {
        const int16_t* e = rotation.eigen + o * window;
        const int32_t band = rotation.index[o];
        uint32_t sum = 0;
        for (int32_t t = 0; t < window; ++t)
            sum += static_cast<uint32_t>(int32_t{e[t]} * int32_t{rows[t][band]});
        // 16384 * 16384 is 2^28, and the shift gives 8192.
        out[o] = static_cast<int16_t>(static_cast<int32_t>(sum) >> 15);
    }
}

void RotateFrame(const RotationView& rotation, const int16_t* const* rows, int16_t* out) {
    switch (Kernels()) {
#if defined(RAMULEX_X86_KERNELS)
        case KernelSet::kAvx512:
            if (rotation.bands <= kAvx512RotationBands) return RotateAvx512(rotation, rows, out);
            return RotateAvx2(rotation, rows, out);
        case KernelSet::kAvx2:
            return RotateAvx2(rotation, rows, out);
#endif
        default:
            return RotatePlain(rotation, rows, out);
    }
}
