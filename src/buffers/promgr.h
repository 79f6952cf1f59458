// ProMgr: the prototypes (cluster means) of the phone being clustered, one row
// of bands 16-bit values per prototype in the fixed-point domain of the
// rotated vectors, and the writing of the phone's means file. The run driver
// and the re-estimation fill the rows and keep the number in use.
// Contiguous or partitioned storage, as BitMgr_Check decides.
//
// Means file: the written prototypes one after another, no header; prototype
// i is bands 16-bit signed little-endian values at bytes 2 * bands * i to
// 2 * bands * (i + 1) - 1.
#pragma once

#include <cstdint>

#include "buffers/storage.h"

class ProMgr {
  public:
    ProMgr();
    ~ProMgr();
    ProMgr(const ProMgr&) = delete;
    ProMgr& operator=(const ProMgr&) = delete;

    // capacity rows of bands values, contents undefined.
    void CreateBuffer(int32_t bands, int32_t capacity);
    // Creates or replaces the means file at path (write-through) with rows 0
    // to count - 1.
    void WriteProtos(const char* path, int32_t count);

    int16_t* row(int32_t i) { return rows_.rows()[i]; }
    const int16_t* row(int32_t i) const { return rows_.rows()[i]; }
    int16_t** rows() const { return rows_.rows(); }

    const char* name() const { return name_.c_str(); }
    int32_t bands() const { return bands_; }
    int32_t capacity() const { return capacity_; }
    int32_t in_use() const { return in_use_; }
    void set_in_use(int32_t count) { in_use_ = count; }
    int32_t written() const { return written_; }
    const char* format_name() const { return format_.c_str(); }
    int16_t kind() const { return rows_.kind(); }
    // The kind is decided at creation; overriding it only exercises the
    // partition checks.
    void set_kind(int16_t kind) { rows_.set_kind(kind); }

  private:
    BufferName name_;
    int32_t bands_ = 0;
    int32_t capacity_ = 0;
    int32_t in_use_ = 0;
    int32_t written_ = 0;
    FixedText<10> format_{"INTEGER"};
    RowStorage<int16_t> rows_;
};
