// LblMgr: one 16-bit label per training vector slot, the 1-based prototype
// the labeler last assigned to that vector (0: no label yet). The labeler
// reads and writes the labels array directly. Contiguous storage only.
#pragma once

#include <cstdint>

#include "buffers/storage.h"

class LblMgr {
  public:
    LblMgr();
    ~LblMgr();
    LblMgr(const LblMgr&) = delete;
    LblMgr& operator=(const LblMgr&) = delete;

    // count labels, all 0; the second argument is not used.
    void CreateBuffer(int32_t count, int32_t unused = 1);
    void ClearLabels();

    int32_t count() const { return count_; }
    int16_t kind() const { return kind_; }
    int16_t* labels() { return labels_; }
    const int16_t* labels() const { return labels_; }

  private:
    BufferName name_;
    int32_t count_ = 0;
    int16_t kind_ = 0;
    int16_t* labels_ = nullptr;
};
