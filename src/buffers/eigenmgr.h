// The rotation matrices of the front end, read from eigenvector files and
// held both as single-precision values and in 16-bit fixed point.
//
// IndexEigMgr holds the second rotation: short eigenvectors, each with the
// index of the band of the spliced input it applies to. RotatedMgr applies it
// to every training frame. EigenMgr holds the first rotation, a square
// matrix; the run driver uses only its scale factor.
//
// Second-rotation file, little-endian, no padding:
//   int32 n (eigenvectors), int32 m (entries per eigenvector; below 1 nothing
//   further is read and the manager stays empty), float32 eigenvalues[n],
//   int16 band indexes[n], float32 eigenvectors[k * m] (the first k).
// First-rotation file, little-endian, no padding:
//   int32 (not interpreted), int32 n (order; below 1 the manager stays
//   empty), float32 eigenvalues[n], float32 eigenvector rows[k * n].
// k is the smaller of n and the caller's limit (n for a negative limit).
//
// Fixed point: with the scale flag set, entry x is stored as the 16-bit value
// of x * S, S = 29491.2 / A, A the largest absolute entry read; the float
// entries keep x * S, and the scale factor is 0.9 / A, so that a 16-bit entry
// divided by 32768 equals the entry as read times the scale factor. Values
// round half away from zero and clamp to the 16-bit range.
//
// A file that ends before the arrays its header announces, holds an entry
// that is not finite, or (with the scale flag) has no non-zero entry ends the
// run with code 7.
#pragma once

#include <cstdint>

#include "buffers/storage.h"

class IndexEigMgr {
  public:
    IndexEigMgr();
    ~IndexEigMgr();
    IndexEigMgr(const IndexEigMgr&) = delete;
    IndexEigMgr& operator=(const IndexEigMgr&) = delete;

    // Reads the file once; limit caps the eigenvectors read (negative: all);
    // a non-zero scale flag scales to fixed point as above.
    void ReadEigens(const char* path, int32_t limit, int scale);

    const char* name() const { return name_.c_str(); }
    int32_t count() const { return count_; }
    int32_t in_use() const { return in_use_; }
    int32_t to_read() const { return to_read_; }
    int32_t length() const { return length_; }
    const float* eigenvalues() const { return eigenvalues_; }
    const float* eigenvectors() const { return eigenvectors_; }
    const int16_t* short_eigenvectors() const { return short_eigenvectors_; }
    const int16_t* indexes() const { return indexes_; }
    float scale_factor() const { return scale_factor_; }

  private:
    void CreateBuffer(int32_t n, int32_t m);

    BufferName name_;
    int32_t count_ = 0;
    int32_t in_use_ = 0;
    int32_t to_read_ = 0;
    int32_t length_ = 0;
    float* eigenvalues_ = nullptr;
    float* eigenvectors_ = nullptr;
    int16_t* short_eigenvectors_ = nullptr;
    int16_t* indexes_ = nullptr;
    float scale_factor_ = 0.0f;
};

class EigenMgr {
  public:
    EigenMgr();
    ~EigenMgr();
    EigenMgr(const EigenMgr&) = delete;
    EigenMgr& operator=(const EigenMgr&) = delete;

    // Reads the file once; dimension (the band count) is recorded only; limit
    // and scale flag as for IndexEigMgr.
    void ReadEigens(const char* path, int32_t dimension, int32_t limit, int scale);

    const char* name() const { return name_.c_str(); }
    int32_t in_use() const { return in_use_; }
    int32_t to_read() const { return to_read_; }
    int32_t dimension() const { return dimension_; }
    int32_t order() const { return order_; }
    float scale_factor() const { return scale_factor_; }
    const float* eigenvalues() const { return eigenvalues_; }
    const float* eigenvectors() const { return eigenvectors_; }
    const int16_t* short_eigenvectors() const { return short_eigenvectors_; }

  private:
    BufferName name_;
    int32_t in_use_ = 0;
    int32_t to_read_ = 0;
    int32_t dimension_ = 0;
    int32_t order_ = 0;
    float scale_factor_ = 0.0f;
    float* eigenvalues_ = nullptr;
    float* eigenvectors_ = nullptr;
    int16_t* short_eigenvectors_ = nullptr;
};
