// Qx: the Gaussian statistics of a set of vectors (count, per-component sum
// and sum of squares, then mean and variance of a diagonal Gaussian), as held
// by a tree leaf. Two accumulation modes, chosen by usedoubles: exact signed
// 64-bit integers (0) or doubles (1). Qx::Compute_Moments turns integer sums
// into means and variances and leaves the Qx in double mode.
//
// States of the double arrays: raw (sums, from Accumulate in double mode),
// moments (means in first moment, variances in second moment; a cleared Qx
// counts as such), inverted (inverse variances and the log determinant).
// Sum keeps the component sums in every state.
//
// A Qx owns its six arrays, all or none, from Allocate to its destructor.
// Tree leaves only borrow a Qx; the run driver owns the bins.
#pragma once

#include <cstdint>

class Qx {
  public:
    Qx() = default;
    ~Qx();
    Qx(const Qx&) = delete;
    Qx& operator=(const Qx&) = delete;

    // Obtains the six arrays of dimension values and clears them for the
    // mode. Nothing happens for a dimension of 0 or less; a failed allocation
    // leaves the Qx without arrays and with dimension 0.
    void Allocate(int32_t dimension, int16_t usedoubles);
    // Sets the mode and zeroes that mode's arrays, the count and the inverted flag.
    void Clear(int16_t usedoubles);
    // Adds one vector of dimension values. 0; -1 without arrays; -2 when inverted.
    int Accumulate(const int16_t* v);
    // Sums into means and variances (always ends in double mode).
    void Compute_Moments();
    // Merges other (same mode) into this one. 0; -1 this without arrays,
    // -2 other without arrays, -3 both counts 0, -4 dimensions differ,
    // -5 this inverted. Mixed modes end the run (code 7).
    int add(const Qx& other);
    // Growth of the summed squared distance to the mean when both sets are
    // pooled; both in the moments state. Integer mode ends the run (code 7).
    double Distortion(const Qx& other) const;
    // 0 when every variance is positive (or already inverted); -1 without
    // arrays, -2 count 0, -3 a variance not above 0. Integer mode ends the run.
    int Check_Matrix() const;
    // Variances into inverse variances, log determinant = ln of their
    // product. Callers run Check_Matrix first. Returns 0.
    int Invert_Matrix();

    int32_t dimension() const { return dimension_; }
    int32_t count() const { return count_; }
    int16_t usedoubles() const { return usedoubles_; }
    int32_t inverted() const { return inverted_; }
    double log_determinant() const { return log_determinant_; }
    // The double arrays (none before Allocate). The second moment is writable
    // so that a leaf can take pooled variances.
    const double* first_moment() const { return first_moment_; }
    const double* sum() const { return sum_; }
    double* second_moment() { return second_moment_; }
    const double* second_moment() const { return second_moment_; }
    const int64_t* integer_first_moment() const { return int_first_moment_; }
    const int64_t* integer_sum() const { return int_sum_; }
    const int64_t* integer_second_moment() const { return int_second_moment_; }

  private:
    bool HasArrays() const;
    // The current mode's first and second moment both exist and dimension > 0.
    bool Usable() const;
    void Release();

    int32_t dimension_ = 0;
    int32_t count_ = 0;
    double* first_moment_ = nullptr;
    int64_t* int_first_moment_ = nullptr;
    double* sum_ = nullptr;
    int64_t* int_sum_ = nullptr;
    double* second_moment_ = nullptr;
    int64_t* int_second_moment_ = nullptr;
    int32_t inverted_ = 0;
    double log_determinant_ = 0.0;
    int16_t usedoubles_ = 0;
};
