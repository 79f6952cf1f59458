// CovMgr: per prototype of the phone being clustered, a single-precision
// covariance row (diagonal: bands values; full: the packed lower triangle,
// element (r, c) with c <= r at r * (r + 1) / 2 + c), a normalisation factor
// and a prior; and the writing of the phone's covariance file. The run driver
// keeps two: the clustering covariances and the output covariances. The
// re-estimation fills them and the labeler reads them. Its sizes are 16-bit.
// Contiguous or partitioned storage, as BitMgr_Check decides.
//
// Covariance file, no header, float32 little-endian values: N rows of entries
// values, then N normalisation factors, then N priors (N the count written);
// N * (entries + 2) * 4 bytes.
#pragma once

#include <cstdint>

#include "buffers/storage.h"

class CovMgr {
  public:
    CovMgr();
    ~CovMgr();
    CovMgr(const CovMgr&) = delete;
    CovMgr& operator=(const CovMgr&) = delete;

    // capacity rows of bands (full 0) or bands * (bands + 1) / 2 (full
    // non-zero) values, with capacity factors and priors, contents undefined.
    // Sizes that do not fit the 16-bit fields end the run (code 2).
    void CreateBuffer(int32_t bands, int32_t capacity, int full);
    // Writes rows, factors and priors of prototypes 0 to count - 1 to the file
    // at path, created or truncated.
    void WriteCovars(const char* path, int32_t count);

    float* row(int32_t i) { return rows_.rows()[i]; }
    const float* row(int32_t i) const { return rows_.rows()[i]; }
    float** rows() const { return rows_.rows(); }
    float* factors() { return factors_; }
    const float* factors() const { return factors_; }
    float* priors() { return priors_; }
    const float* priors() const { return priors_; }

    // Full covariances exactly when a row holds more values than bands.
    bool full() const { return entries_ != bands_; }
    const char* name() const { return name_.c_str(); }
    int16_t bands() const { return bands_; }
    int16_t entries() const { return entries_; }
    int16_t capacity() const { return capacity_; }
    int16_t written() const { return written_; }
    const char* format_name() const { return format_.c_str(); }
    int16_t kind() const { return rows_.kind(); }
    // The kind is decided at creation; overriding it only exercises the
    // partition checks.
    void set_kind(int16_t kind) { rows_.set_kind(kind); }

  private:
    BufferName name_;
    int16_t bands_ = 0;
    int16_t entries_ = 0;
    int16_t capacity_ = 0;
    int16_t written_ = 0;
    FixedText<10> format_{"FLOAT"};
    RowStorage<float> rows_;
    float* factors_ = nullptr;
    float* priors_ = nullptr;
};
