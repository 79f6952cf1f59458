// The start label and the storing of a label, shared by the plain and the
// fast labelling passes. Internal linkage: the fast forms are built with their
// own target options (label_kernels.h).
#pragma once

#include <cstdint>

// The prototype the scan of vector i starts from: its own label when that
// names a prototype, else the label just given to the vector before it, and
// the last prototype for the first vector.
static inline int32_t StartLabel(const int16_t* labels, int32_t i, int32_t prototypes) {
    const int32_t own = labels[i];
    if (own >= 1 && own <= prototypes) return own;
    return i > 0 ? labels[i - 1] : prototypes;
}

// Stores the label of vector i, counting a move when it changes.
static inline void StoreLabel(int16_t* labels, int32_t i, int32_t label, int32_t& moves) {
    if (labels[i] == label) return;
    ++moves;
    labels[i] = static_cast<int16_t>(label);
}
