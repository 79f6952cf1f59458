// The tables of a second rotation that the rotation kernels read
// (rotate_kernels.h), built once when the rotation is attached.
#pragma once

#include <cstdint>
#include <vector>

#include "buffers/rotate_kernels.h"

// Owns the derived tables of a rotation.
class RotationTables {
  public:
    // From the rotation's outputs x window entries and band indexes (kept by
    // the caller for as long as the tables are used).
    void Build(const int16_t* eigen, const int16_t* index, int32_t outputs, int32_t window,
               int32_t bands);
    const RotationView& view() const { return view_; }

  private:
    RotationView view_{};
    std::vector<int32_t> pair_weights_;
    std::vector<int32_t> pair_index_;
};
