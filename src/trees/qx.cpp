/*
 * Gathers vector sums per component and turns them into a diagonal Gaussian. The usual path is
 * Allocate, Accumulate for each vector, Compute_Moments, then add or Distortion to pool or compare
 * sets, and last Check_Matrix and Invert_Matrix. The arrays change meaning along the way, from
 * sums to means and variances to inverse variances, and only the mode and the inverted flag record
 * part of this, so callers must keep the order.
 */
#include "trees/qx.h"

#include <cmath>
#include <new>

#include "system/fpu.h"
#include "system/sysmgr.h"
#include "trees/accumulate_kernels.h"

// Intermediate results are formed in long double (the run's extended
// precision) and rounded to double where a value is stored.

namespace {

// The log determinant's product is rescaled into a sum of logarithms
// whenever it passes this bound, as the re-estimation does.
constexpr long double kRescaleBound = 1e250L;

template <class T>
void Zero(T* array, int32_t n) {
    for (int32_t i = 0; i < n; ++i) array[i] = 0;
}

}  // namespace

Qx::~Qx() {
    Release();
}

// Also used to undo a partial allocation: deleting a null pointer does nothing, and dimension 0
// makes the other methods refuse the object.
void Qx::Release() {
    delete[] first_moment_;
    delete[] sum_;
    delete[] second_moment_;
    delete[] int_first_moment_;
    delete[] int_sum_;
    delete[] int_second_moment_;
    first_moment_ = sum_ = second_moment_ = nullptr;
    int_first_moment_ = int_sum_ = int_second_moment_ = nullptr;
    dimension_ = 0;
}

bool Qx::HasArrays() const {
    return first_moment_ && sum_ && second_moment_ && int_first_moment_ && int_sum_ &&
           int_second_moment_;
}

// Unlike HasArrays, this looks only at the arrays the current mode works on.
bool Qx::Usable() const {
    if (dimension_ <= 0) return false;
    if (usedoubles_) return first_moment_ && second_moment_;
    return int_first_moment_ && int_second_moment_;
}

void Qx::Allocate(int32_t dimension, int16_t usedoubles) {
    if (dimension <= 0) return;
    Release();  // a second Allocate replaces the arrays instead of leaking them
    // Zeroed, so the arrays of the mode not in use never hold indeterminate values.
    const auto n = static_cast<std::size_t>(dimension);
    first_moment_ = new (std::nothrow) double[n]();
    sum_ = new (std::nothrow) double[n]();
    second_moment_ = new (std::nothrow) double[n]();
    if (!first_moment_ || !sum_ || !second_moment_) {
        Release();
        return;
    }
    int_first_moment_ = new (std::nothrow) int64_t[n]();
    int_sum_ = new (std::nothrow) int64_t[n]();
    int_second_moment_ = new (std::nothrow) int64_t[n]();
    if (!int_first_moment_ || !int_sum_ || !int_second_moment_) {
        Release();
        return;
    }
    // Set only once all six arrays exist, and before Clear, which does nothing while the dimension
    // is 0.
    dimension_ = dimension;
    Clear(usedoubles);
}

// The other mode's arrays keep their old values; Compute_Moments overwrites the double arrays when
// it leaves integer mode.
void Qx::Clear(int16_t usedoubles) {
    if (dimension_ <= 0 || !HasArrays()) return;
    usedoubles_ = usedoubles;
    if (usedoubles_) {
        Zero(first_moment_, dimension_);
        Zero(sum_, dimension_);
        Zero(second_moment_, dimension_);
    } else {
        Zero(int_first_moment_, dimension_);
        Zero(int_sum_, dimension_);
        Zero(int_second_moment_, dimension_);
    }
    count_ = 0;
    inverted_ = 0;
}

int Qx::Accumulate(const int16_t* v) {
    if (!Usable()) return -1;
    // Once inverted, the second moment holds inverse variances, to which squares cannot be added.
    if (inverted_) return -2;
    if (usedoubles_) {
        for (int32_t i = 0; i < dimension_; ++i) {
            const int32_t square = static_cast<int32_t>(v[i]) * v[i];
            first_moment_[i] += v[i];
            sum_[i] += v[i];
            second_moment_[i] += square;
        }
    } else {
        AccumulateIntegers(v, dimension_, {int_first_moment_, int_sum_, int_second_moment_});
    }
    ++count_;
    return 0;
}

// Variance is the mean square minus the squared mean. Values 1, 2, 3 have sum 6 and square sum 14,
// so the mean is 2 and the variance 14/3 - 4, about 0.667. Run it once per accumulation: a second
// call would divide the means by the count again. With count 0 it changes nothing.
void Qx::Compute_Moments() {
    if (dimension_ <= 0 || count_ <= 0 || !first_moment_ || !second_moment_) return;
    if (!usedoubles_) {
        for (int32_t i = 0; i < dimension_; ++i) {
            first_moment_[i] = static_cast<double>(int_first_moment_[i]);
            sum_[i] = static_cast<double>(int_sum_[i]);
            second_moment_[i] = static_cast<double>(int_second_moment_[i]);
        }
    }
    const long double n = count_;
    for (int32_t i = 0; i < dimension_; ++i) {
        // The mean is rounded to double first, so the variance is taken about the very value that
        // is stored.
        const double mean = static_cast<double>(first_moment_[i] / n);
        first_moment_[i] = mean;
        second_moment_[i] =
            static_cast<double>(second_moment_[i] / n - static_cast<long double>(mean) * mean);
    }
    usedoubles_ = 1;
}

int Qx::add(const Qx& other) {
    if (usedoubles_ != other.usedoubles_) {
        SysMgr_Quit(7, "ERROR: Inside ::add, usedoubles != usedoubles2");
    }
    if (!Usable()) return -1;
    if (!other.Usable()) return -2;
    const int32_t na = count_;
    const int32_t nb = other.count_;
    // Added in 64 bits so that the test itself cannot overflow. It also keeps the division by n
    // below from dividing by 0.
    if (static_cast<int64_t>(na) + nb == 0) return -3;
    if (dimension_ != other.dimension_) return -4;
    if (inverted_) return -5;

    if (usedoubles_) {
        const long double n = static_cast<long double>(na) + nb;
        for (int32_t i = 0; i < dimension_; ++i) {
            const long double ma = first_moment_[i];
            const long double va = second_moment_[i];
            const long double mb = other.first_moment_[i];
            const long double vb = other.second_moment_[i];
            // The pooled sum is rounded once, and both the mean and the variance are derived from
            // that stored value.
            const double s = static_cast<double>(static_cast<long double>(sum_[i]) + other.sum_[i]);
            const long double ls = s;
            // Each side's mean square is rebuilt as mean squared plus variance, weighted by its
            // count. Values 0, 2 (mean 1, variance 1) merged with 4 (mean 4, variance 0) give (1 *
            // 16 + 2 * 2 - 36 / 3) / 3 = 8/3, the variance of 0, 2, 4.
            const long double variance =
                (nb * (mb * mb + vb) + na * (ma * ma + va) - ls * ls / n) / n;
            second_moment_[i] = static_cast<double>(variance);
            first_moment_[i] = static_cast<double>(ls / n);
            sum_[i] = s;
        }
    } else {
        // Integer mode holds plain sums, so merging is exact addition.
        for (int32_t i = 0; i < dimension_; ++i) {
            int_first_moment_[i] += other.int_first_moment_[i];
            int_second_moment_[i] += other.int_second_moment_[i];
            int_sum_[i] += other.int_sum_[i];
        }
    }
    count_ = na + nb;
    return 0;
}

double Qx::Distortion(const Qx& other) const {
    if (usedoubles_ == 0) SysMgr_Quit(7, "ERROR: Qx::Distortion called with usedoubles == 0");
    if (other.dimension_ != dimension_) {
        // The loop reads other's arrays for each of this one's components.
        SysMgr_Quit(7, "ERROR: Qx::Distortion called with dimension != dimension2");
    }
    const long double na = count_;
    const long double nb = other.count_;
    double d = 0.0;
    for (int32_t i = 0; i < dimension_; ++i) {
        const long double ma = first_moment_[i];
        const long double mb = other.first_moment_[i];
        const long double s = static_cast<long double>(sum_[i]) + other.sum_[i];
        // For sets 0, 2 and 4 this adds 2 * 1 + 1 * 16 - 36 / 3 = 6: the squared distances to the
        // mean grow from 2 to 8. The running total is rounded to double at each component, so
        // changing the loop order can change the last bits.
        d = static_cast<double>(d + (na * ma * ma + nb * mb * mb - s * s / (na + nb)));
    }
    return d;
}

int Qx::Check_Matrix() const {
    if (dimension_ <= 0 || !first_moment_ || !second_moment_) return -1;
    // Tested before the mode, so an empty integer Qx returns -2 instead of ending the run.
    if (count_ == 0) return -2;
    if (inverted_) return 0;
    if (usedoubles_ == 0) SysMgr_Quit(7, "ERROR: Qx::Check_Matrix called with usedoubles == 0");
    for (int32_t i = 0; i < dimension_; ++i) {
        // Written as a negated comparison so that a NaN variance fails too.
        if (!(second_moment_[i] > 0.0)) return -3;
    }
    return 0;
}

int Qx::Invert_Matrix() {
    // ln of the product of the variances. The product of many variances can
    // leave the double range, so its logarithm is taken and summed whenever
    // it passes the rescale bound; below the bound this is the plain product.
    long double product = 1.0L;
    long double logs = 0.0L;
    for (int32_t i = 0; i < dimension_; ++i) {
        // The variance must enter the product before the next line replaces it. Variances 2 and 8
        // are stored as 0.5 and 0.125, with log determinant ln 16, about 2.773.
        product *= second_moment_[i];
        second_moment_[i] = static_cast<double>(1.0L / second_moment_[i]);
        if (product > kRescaleBound) {
            logs += std::log(product);
            product = 1.0L;
        }
    }
    // Adds what has gathered since the last rescale; a product of 1 adds 0.
    logs += std::log(product);
    log_determinant_ = static_cast<double>(logs);
    // From here on Accumulate and add refuse this Qx. A second inversion would turn the values
    // back into variances.
    inverted_ = 1;
    return 0;
}
