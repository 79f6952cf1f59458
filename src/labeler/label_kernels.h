// The fast forms of the labelling and binning passes, one set per
// instruction set, and the reference distances they share with the plain
// forms. DstMgrG gathers its links into a job of plain pointers and sizes and
// hands it to the set that Kernels() names; each pass gives exactly the
// labels, moves and bins of the plain loops.
//
// The instruction-set files are built with their own target options, so they
// include nothing but declarations and code of internal linkage: an inline
// function emitted there could be picked by the linker for the rest of the
// program.
#pragma once

#include <cstdint>

// One labelling pass: every vector row 0 to count - 1 gets its label in
// labels (read for the start labels, written with the result).
struct LabelJob {
    const int16_t* const* vectors;
    int32_t count;
    const int16_t* const* means;  // rows of the prototypes in use
    int32_t protos;               // P >= 1
    int32_t bands;
    const float* const* weights;  // labelling covariance rows (Gaussian modes)
    const float* factors;         // normalisation factors (Gaussian modes)
    int16_t* labels;
};

// The bounds a Euclidean pass carries from one pass to the next, rows 0 to
// count - 1 of its job (carried_bounds.h): given[i] is the label vector i's
// bounds were made for and slack[i] their slack. drift[k] is the drift of
// prototype k since the bounds were made, or none when the rows hold no
// bounds and every vector is to be scanned. The pass makes the bounds of
// every vector it scans with the drifts (0 without).
struct CarriedJob {
    int64_t* slack;
    int16_t* given;
    const int64_t* drift;
};

// One binning pass over rows 0 to count - 1: labels 1 to rows, 0 and below
// are left out.
struct BinJob {
    const int16_t* const* vectors;
    int32_t count;
    int32_t bands;
    const int16_t* labels;
    int32_t rows;  // the bin rows; no label exceeds it
    int64_t* const* mean_bins;
    int32_t* counts;
    int64_t* const* product_bins;  // none without output covariances
    bool full;                     // all products (else the squares on the diagonal)
};

// The passes of one instruction set. A labelling pass returns the moves, or
// -1 when it could not get its working storage (the caller then runs the
// plain form); a binning pass returns false in that case, before any bin is
// touched.
struct LabelKernels {
    int32_t (*euclidean)(const LabelJob& job);
    // Needs every inverse variance finite and not negative, every factor
    // finite, and bands at most kMaxDiagonalBands.
    int32_t (*diagonal)(const LabelJob& job);
    int32_t (*full)(const LabelJob& job);
    // The Euclidean pass with carried bounds (see CarriedJob): the labels
    // and moves of the pass without.
    int32_t (*euclidean_carried)(const LabelJob& job, const CarriedJob& carried);
    bool (*bin)(const BinJob& job);
    // For tests: the interval the full pass puts around each distance,
    // lows[i * protos + k] <= D <= highs[i * protos + k] (full_bounds.h);
    // false when the pass forms no intervals.
    bool (*full_intervals)(const LabelJob& job, float* lows, float* highs);
};

constexpr int32_t kMaxDiagonalBands = 4096;

// The Euclidean pass forms the table of the prototypes' distances apart (P x
// P 64-bit values, P^2 / 2 distances) where it pays: for at most
// kEuclideanTableSmall prototypes, or for at most kEuclideanTableProtos (2 MB)
// with at least kEuclideanTableVectors vectors per prototype. Otherwise the
// pass goes without.
constexpr int32_t kEuclideanTableSmall = 16;
constexpr int32_t kEuclideanTableProtos = 512;
constexpr int32_t kEuclideanTableVectors = 64;

// The Euclidean pass carries bounds (CarriedJob) for at most this many
// prototypes: it forms every distance of the vectors it scans, which pays
// where the bounds spare most vectors and the prototypes are few.
constexpr int32_t kMaxCarriedProtos = 64;

extern const LabelKernels kAvx512LabelKernels;
extern const LabelKernels kAvx2LabelKernels;

// The Euclidean distance of v to a prototype: the exact sum of the squares.
int64_t EuclideanDistance(const int16_t* v, const int16_t* mean, int32_t bands);
// The diagonal-Gaussian distance of v to a prototype in full: g, then for each
// component the square in single precision times the inverse variance, added
// in extended precision and rounded to single precision.
float DiagonalDistance(const int16_t* v, const int16_t* mean, const float* w, float g,
                       int32_t bands);
// The full-Gaussian distance: g + d^T W d over the packed lower triangle w,
// each product and sum in extended precision, rounded to single precision at
// once; work holds bands values.
float FullGaussianDistance(const int16_t* v, const int16_t* mean, const float* w, float g,
                           int32_t bands, float* work);
