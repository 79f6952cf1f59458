// CarriedPasses: the bounds and sums the fast passes carry while the vectors
// are held.
#include "labeler/carried_passes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "labeler/carried_bounds.h"
#include "labeler/cholesky.h"

namespace {

// The most memory the carried sums of products may take.
constexpr size_t kMaxProductBytes = size_t{64} << 20;
// The sums are made afresh when more than this share (1 / kResumShare) of
// the labels changed.
constexpr int32_t kResumShare = 8;

}  // namespace

// Both flags go down whichever way held is set, because the components may have changed between
// two calls and neither the bounds nor the sums could detect that.
void CarriedPasses::Hold(bool held) {
    held_ = held;
    Drop();
    ForgetSums();
}

// Clears only the flag and keeps the rows' storage, so the next Bounds for the same vectors sets
// fresh_ without allocating again.
void CarriedPasses::Drop() {
    bounded_ = false;
}

void CarriedPasses::ForgetSums() {
    summed_ = false;
}

// Measures how far each prototype moved since Made copied it and adds that to its drift, so each
// call must be followed by Made or Drop before the next one. Otherwise the same moves would be
// counted twice.
bool CarriedPasses::Bounds(const LabelJob& job, CarriedJob& out) {
    if (!held_ || job.bands > kMaxCarriedBands) return false;
    try {
        // The vectors are recognised by address, count and bands, not by content; holding them is
        // what makes that enough.
        if (vectors_ != job.vectors || count_ != job.count || bands_ != job.bands) {
            bounded_ = false;
            vectors_ = job.vectors;
            count_ = job.count;
            bands_ = job.bands;
            slack_.assign(static_cast<size_t>(count_), 0);
            given_.assign(static_cast<size_t>(count_), 0);
        }
    } catch (const std::bad_alloc&) {
        // The key was stored before the allocation failed, so it is cleared here. Otherwise the
        // next call would take rows of the wrong size for the right ones.
        vectors_ = nullptr;
        bounded_ = false;
        return false;
    }
    out = {slack_.data(), given_.data(), nullptr};
    // Fewer prototypes than the bounds were made for: row k of each is still
    // measured from row k of the copy, and the others no longer count.
    fresh_ = !bounded_ || job.protos > protos_;
    if (fresh_) return true;
    // The two largest moves suffice to give every prototype the largest move among the others:
    // second for the farthest one, first for the rest. With moves 5, 3 and 1 the drifts grow by 5
    // + 3, 3 + 5 and 1 + 5. On a tie for the largest, second equals first, so the choice of
    // farthest does not matter.
    int64_t first = 0;
    int64_t second = 0;
    int32_t farthest = -1;
    for (int32_t k = 0; k < job.protos; ++k) {
        const int16_t* was = means_.data() + static_cast<size_t>(k) * bands_;
        const int64_t move = RootAbove(EuclideanDistance(job.means[k], was, bands_));
        moved_[static_cast<size_t>(k)] = move;
        if (move > first) {
            second = first;
            first = move;
            farthest = k;
        } else if (move > second) {
            second = move;
        }
    }
    for (int32_t k = 0; k < job.protos; ++k) {
        int64_t& drift = drift_[static_cast<size_t>(k)];
        drift += moved_[static_cast<size_t>(k)] + (k == farthest ? second : first);
        // Past the limit all vectors are scanned afresh, and Made then sets the drifts back to
        // zero.
        if (drift > kMaxDrift) fresh_ = true;
    }
    if (!fresh_) out.drift = drift_.data();
    return true;
}

// Closes a pass that refreshed the bounds. The copy of the means may be replaced only now, since
// Bounds measured the moves from the old one.
void CarriedPasses::Made(const LabelJob& job) {
    try {
        means_.resize(static_cast<size_t>(job.protos) * job.bands);
        moved_.resize(static_cast<size_t>(job.protos));
        // Drifts restart only with fresh bounds; otherwise they run on, because each stored slack
        // includes the drift at the time it was made.
        if (fresh_) drift_.assign(static_cast<size_t>(job.protos), 0);
    } catch (const std::bad_alloc&) {
        bounded_ = false;
        return;
    }
    for (int32_t k = 0; k < job.protos; ++k)
        std::copy(job.means[k], job.means[k] + job.bands,
                  means_.begin() + static_cast<std::ptrdiff_t>(k) * job.bands);
    protos_ = job.protos;
    bounded_ = true;
}

bool CarriedPasses::Bin(const BinJob& job, bool (*bin)(const BinJob&)) {
    if (!held_) return false;
    // The highest label, and how many changed since the sums were made.
    int32_t highest = 0;
    int32_t changed = 0;
    if (summed_ && sum_count_ == job.count) {
        const int16_t* was = summed_labels_.data();
        for (int32_t i = 0; i < job.count; ++i) {
            highest = std::max<int32_t>(highest, job.labels[i]);
            changed += job.labels[i] != was[i] ? 1 : 0;
        }
    } else {
        for (int32_t i = 0; i < job.count; ++i) highest = std::max<int32_t>(highest, job.labels[i]);
    }
    // Checked before any row is indexed by a label; labels of 0 or below belong to no row and
    // pass.
    if (highest > job.rows) return false;
    const bool products = job.product_bins != nullptr;
    const int32_t entries = products ? job.bands * (job.bands + 1) / 2 : 0;
    if (!summed_ || sum_vectors_ != job.vectors || sum_count_ != job.count ||
        sum_bands_ != job.bands || sum_rows_ != job.rows || product_entries_ != entries ||
        (products && full_ != job.full)) {
        // Lowered until all arrays have their new shape, so that a failed allocation cannot leave
        // sums that look valid.
        summed_ = false;
        // At 64 bands a row holds 2080 products, or 16640 bytes, so up to 4032 rows fit in the
        // limit.
        if (static_cast<size_t>(job.rows) * entries * sizeof(int64_t) > kMaxProductBytes)
            return false;
        try {
            sums_.assign(static_cast<size_t>(job.rows) * job.bands, 0);
            products_.assign(static_cast<size_t>(job.rows) * entries, 0);
            counts_.assign(static_cast<size_t>(job.rows), 0);
            summed_labels_.assign(static_cast<size_t>(job.count), 0);
            sum_rows_at_.resize(static_cast<size_t>(job.rows));
            product_rows_at_.resize(static_cast<size_t>(job.rows));
        } catch (const std::bad_alloc&) {
            return false;
        }
        // The row pointers lead into sums_ and products_, so they must be set again whenever those
        // are assigned anew.
        for (int32_t k = 0; k < job.rows; ++k) {
            sum_rows_at_[static_cast<size_t>(k)] =
                sums_.data() + static_cast<size_t>(k) * job.bands;
            product_rows_at_[static_cast<size_t>(k)] =
                products_.data() + static_cast<size_t>(k) * entries;
        }
        sum_vectors_ = job.vectors;
        sum_count_ = job.count;
        sum_bands_ = job.bands;
        sum_rows_ = job.rows;
        product_entries_ = entries;
        full_ = job.full;
        // The arrays have their shape but hold no sums yet; resum_ forces the full pass below
        // whatever changed says.
        resum_ = true;
        summed_ = true;
    }
    int16_t* summed = summed_labels_.data();
    if (changed == 0 && !resum_) {
        AddSums(job);
        return true;
    }
    // Many labels changed: the sums are made afresh by the binning pass.
    if (resum_ || changed > job.count / kResumShare) {
        // The division rounds down: of 1000 vectors, 125 changed labels are still applied one by
        // one and 126 are not. Below 8 vectors a single change leads here.
        std::fill(sums_.begin(), sums_.end(), 0);
        std::fill(products_.begin(), products_.end(), 0);
        std::fill(counts_.begin(), counts_.end(), 0);
        // The pass fills the carried rows, not the caller's bins, so a failure leaves the caller's
        // bins untouched.
        const BinJob own{job.vectors,    job.count,
                         job.bands,      job.labels,
                         job.rows,       sum_rows_at_.data(),
                         counts_.data(), products ? product_rows_at_.data() : nullptr,
                         job.full};
        if (!bin(own)) {
            summed_ = false;
            return false;
        }
        std::copy(job.labels, job.labels + job.count, summed);
        top_ = highest;
        resum_ = false;
    } else {
        const int32_t bands = job.bands;
        // Adds (sign 1) or takes away (sign -1) vector i in row k - 1, as the
        // plain binning adds it.
        auto apply = [&](int32_t i, int32_t k, int64_t sign) {
            const int16_t* v = job.vectors[i];
            int64_t* sums = sum_rows_at_[static_cast<size_t>(k - 1)];
            // The sums are exact integers, so taking a vector away undoes its adding without any
            // rounding left over.
            for (int32_t j = 0; j < bands; ++j) sums[j] += sign * v[j];
            counts_[static_cast<size_t>(k - 1)] += static_cast<int32_t>(sign);
            if (!products) return;
            int64_t* p = product_rows_at_[static_cast<size_t>(k - 1)];
            if (job.full) {
                for (int32_t r = 0; r < bands; ++r)
                    for (int32_t c = 0; c <= r; ++c)
                        p[PackedIndex(r, c)] += sign * (int32_t{v[r]} * int32_t{v[c]});
            } else {
                for (int32_t j = 0; j < bands; ++j)
                    p[PackedIndex(j, j)] += sign * (int32_t{v[j]} * int32_t{v[j]});
            }
        };
        // The loop ends as soon as the last changed label has been handled.
        for (int32_t i = 0; i < job.count && changed > 0; ++i) {
            // Whole runs of unchanged labels at a time.
            constexpr int32_t kRun = 32;
            if (i % kRun == 0 && i + kRun <= job.count &&
                std::memcmp(job.labels + i, summed + i, kRun * sizeof(int16_t)) == 0) {
                // Moves to the last index of the run; the loop's own increment then reaches the
                // next run.
                i += kRun - 1;
                continue;
            }
            const int32_t now = job.labels[i];
            const int32_t was = summed[i];
            if (now == was) continue;
            --changed;
            // A vector going from label 0 to 3 is only added to row 2, one going from 3 to 0 only
            // taken away from it.
            if (was >= 1) apply(i, was, -1);
            if (now >= 1) apply(i, now, 1);
            summed[i] = static_cast<int16_t>(now);
        }
        // A row emptied by the changes holds zeros, so top_ need not shrink until the sums are
        // next made afresh.
        top_ = std::max(top_, highest);
    }
    AddSums(job);
    return true;
}

// Adds to what the caller's bins already hold. Bin has checked that top_ stays within the rows of
// job; with diagonal products the entries off the diagonal are zero and change nothing.
void CarriedPasses::AddSums(const BinJob& job) const {
    for (int32_t k = 0; k < top_; ++k) {
        const int64_t* sums = sum_rows_at_[static_cast<size_t>(k)];
        for (int32_t j = 0; j < job.bands; ++j) job.mean_bins[k][j] += sums[j];
        job.counts[k] += counts_[static_cast<size_t>(k)];
        if (job.product_bins == nullptr) continue;
        const int64_t* p = product_rows_at_[static_cast<size_t>(k)];
        for (int32_t t = 0; t < product_entries_; ++t) job.product_bins[k][t] += p[t];
    }
}
