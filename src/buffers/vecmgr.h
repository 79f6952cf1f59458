// VecMgr: the training vectors of the phone being clustered, one slot of
// dimension 16-bit values per vector. The run driver fills slots 0 to A - 1
// with the phone's clean vectors and A to A + B - 1 with its unclean ones and
// sets the number in use; the labeler and the adapter cache read the rows.
// Contiguous or partitioned storage, as BitMgr_Check decides.
#pragma once

#include <cstdint>

#include "buffers/storage.h"

class VecMgr {
  public:
    VecMgr();
    ~VecMgr();
    VecMgr(const VecMgr&) = delete;
    VecMgr& operator=(const VecMgr&) = delete;

    // capacity slots of dimension values, contents undefined; the third
    // argument is not used.
    void CreateBuffer(int32_t dimension, int32_t capacity, int32_t unused = 1);

    int16_t* row(int32_t i) { return rows_.rows()[i]; }
    const int16_t* row(int32_t i) const { return rows_.rows()[i]; }
    int16_t** rows() const { return rows_.rows(); }

    int32_t dimension() const { return dimension_; }
    int32_t capacity() const { return capacity_; }
    int32_t in_use() const { return in_use_; }
    void set_in_use(int32_t count) { in_use_ = count; }
    int16_t kind() const { return rows_.kind(); }
    // The kind is decided at creation; overriding it only exercises the
    // partition checks.
    void set_kind(int16_t kind) { rows_.set_kind(kind); }

  private:
    BufferName name_;
    int32_t dimension_ = 0;
    int32_t capacity_ = 0;
    int32_t in_use_ = 0;
    RowStorage<int16_t> rows_;
};
