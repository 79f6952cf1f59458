// The second rotation of one frame, in the plain form and in the fast forms
// of each instruction set, which give exactly its result: for every output o,
// the 16 x 16-bit products of eigenvector o with band index[o] of the W
// splice rows summed with 32-bit two's-complement wrap, shifted right
// arithmetically by 15, the low 16 bits kept.
//
// RotatedMgr builds the tables once when the rotation is attached; the
// kernels read them and the splice rows only. The instruction-set files are
// built with their own target options and include nothing but declarations
// and code of internal linkage.
#pragma once

#include <cstdint>

// The rotation as the kernels read it.
struct RotationView {
    int32_t outputs;              // rotated dimension
    int32_t window;               // W, splice rows per frame
    int32_t bands;                // values per splice row
    int32_t pairs;                // (W + 1) / 2
    int32_t stride;               // outputs rounded up to whole 16-lane blocks
    const int16_t* eigen;         // outputs x W entries, in storage order
    const int16_t* index;         // the band of each output
    const int32_t* pair_weights;  // pairs x stride: entries 2p and 2p + 1 of
                                  // eigenvector o as low and high half, 0 past W
    const int32_t* pair_index;    // stride: index[o] in both halves
};

// The rotated vector of the frame whose splice rows are rows[0] to
// rows[W - 1], into out (outputs values), in the form Kernels() names.
void RotateFrame(const RotationView& rotation, const int16_t* const* rows, int16_t* out);

// The plain loop, and the fast forms (AVX-512 needs at most 64 bands).
void RotatePlain(const RotationView& rotation, const int16_t* const* rows, int16_t* out);
void RotateAvx2(const RotationView& rotation, const int16_t* const* rows, int16_t* out);
void RotateAvx512(const RotationView& rotation, const int16_t* const* rows, int16_t* out);
constexpr int32_t kAvx512RotationBands = 64;
