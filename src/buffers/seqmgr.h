// SeqMgr: one per-phone list of fixed-size elements, read whole from a state
// sequence file (alignments, sentence and frame lists).
//
// File layout: a bare array of elements, no header or padding; element k
// occupies bytes k*size to (k+1)*size-1. The five per-phone lists hold
// little-endian 16-bit integers. The element count is the file length
// divided by the element size.
#pragma once

#include <cstdint>

#include "buffers/storage.h"

class SeqMgr {
  public:
    SeqMgr();
    ~SeqMgr();
    SeqMgr(const SeqMgr&) = delete;
    SeqMgr& operator=(const SeqMgr&) = delete;

    // Holds count elements of size bytes, zero-filled; with an unchanged
    // element size a buffer only ever grows.
    void CreateBuffer(int32_t element_size, int32_t count, int release_old);
    // Reads count elements of the file from its start; asking for more
    // elements than the buffer or the file holds ends the run (code 7).
    void ReadSequence(const char* path, int32_t count);

    // Element k as a little-endian 16-bit value (for 2-byte lists).
    int16_t Element16(int32_t k) const {
        return static_cast<int16_t>(data_[2 * k] | (data_[2 * k + 1] << 8));
    }
    // Element k as an unsigned 16-bit value (distids of an alignment).
    uint16_t ElementU16(int32_t k) const {
        return static_cast<uint16_t>(data_[2 * k] | (data_[2 * k + 1] << 8));
    }

    const char* name() const { return name_.c_str(); }
    int32_t capacity() const { return capacity_; }
    int32_t element_size() const { return element_size_; }
    int32_t count_read() const { return count_read_; }
    int32_t requested_count() const { return requested_; }
    int16_t kind() const { return kind_; }
    const uint8_t* data() const { return data_; }

  private:
    BufferName name_;
    int32_t capacity_ = 0;
    int32_t element_size_ = 0;
    int32_t count_read_ = 0;
    int32_t requested_ = 0;
    int16_t kind_ = 0;
    uint8_t* data_ = nullptr;
};
