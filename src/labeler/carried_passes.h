// What the fast passes of a labeler carry from one pass to the next while
// its vectors are held (DstMgrG::HoldVectors): the Euclidean bounds of every
// vector (carried_bounds.h) with the means they were made for, and the sums
// of the vectors per label with the labels they were summed under.
//
// Nothing here trusts the meaning of a number: a prototype's move is measured
// from the copy of its row the bounds were made for, a vector whose label is
// not the one its bounds or sums were made for is scanned or binned again,
// and bounds are made afresh for other vectors, other bands, more prototypes
// than the copy holds, or after any pass that did not refresh them all. What
// the holder vouches for is only that the vectors' components stay as they
// are.
#pragma once

#include <cstdint>
#include <vector>

#include "labeler/label_kernels.h"

class CarriedPasses {
  public:
    // Starts or ends holding the vectors; either drops all that was carried.
    void Hold(bool held);
    bool held() const { return held_; }

    // The bounds for a Euclidean pass over job: false when the pass carries
    // none (the vectors are not held, or bands above kMaxCarriedBands).
    // Otherwise out points at rows of bounds for job's vectors, with drifts
    // when the rows hold bounds for these vectors, none when every vector is
    // to be scanned. The pass then ends with Made (every row refreshed for
    // job's prototypes) or Drop.
    bool Bounds(const LabelJob& job, CarriedJob& out);
    void Made(const LabelJob& job);
    void Drop();

    // Adds the sums of the vectors per label to the bins of job, exactly as
    // a binning pass would, from the sums of the last such pass and the
    // vectors whose labels changed since (made afresh by the binning pass
    // bin where many changed); false, with no bin touched, when the vectors
    // are not held, a label exceeds the bin rows, the sums would take too
    // much memory or bin has no working storage (the caller then bins in
    // full).
    bool Bin(const BinJob& job, bool (*bin)(const BinJob&));

  private:
    void ForgetSums();
    // Adds the sums to the bins of job.
    void AddSums(const BinJob& job) const;

    bool held_ = false;

    // Bounds: rows for count_ vectors at vectors_ of bands_ components,
    // holding bounds for the protos_ means copied in means_ when bounded_,
    // with the drifts since they were made; fresh_: the pass in work makes
    // them afresh.
    const int16_t* const* vectors_ = nullptr;
    int32_t count_ = 0;
    int32_t bands_ = 0;
    int32_t protos_ = 0;
    bool bounded_ = false;
    bool fresh_ = true;
    std::vector<int64_t> slack_;
    std::vector<int16_t> given_;
    std::vector<int16_t> means_;
    std::vector<int64_t> moved_, drift_;

    // Sums: for the vectors at sum_vectors_ under the labels summed_, rows
    // of sum_bands_ sums (and product_entries_ products per row).
    bool summed_ = false;
    const int16_t* const* sum_vectors_ = nullptr;
    int32_t sum_count_ = 0;
    int32_t sum_bands_ = 0;
    int32_t sum_rows_ = 0;
    int32_t product_entries_ = 0;  // 0 without products
    bool full_ = false;
    int32_t top_ = 0;     // rows past the last one that ever held a vector are all zero
    bool resum_ = false;  // the sums are to be made by the binning pass
    std::vector<int16_t> summed_labels_;
    std::vector<int64_t> sums_, products_;
    std::vector<int32_t> counts_;
    std::vector<int64_t*> sum_rows_at_, product_rows_at_;
};
