// The fast labelling and binning passes, written once over the lane
// operations of an instruction set (lanes_avx512.h, lanes_avx2.h) and
// instantiated by that set's file. Everything here has internal linkage.
//
// The vectors are taken kLanes at a time (a block), transposed so that every
// lane holds one vector, and each prototype's distance is formed for the
// whole block at once. The labels follow the plain form's start labels,
// tie-break and moves.
//
// The rule the plain scans follow: the start prototype a's distance is the
// first best, and a prototype replaces the best only when its distance is
// strictly smaller. Where partial sums never decrease (Euclidean, and the
// diagonal mode with its inverse variances not negative), the early stop of
// the plain scan never changes the result, which is then: a when its
// distance is the smallest, else the lowest-numbered prototype at the
// smallest distance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "labeler/carried_bounds.h"
#include "labeler/full_bounds.h"
#include "labeler/label_kernels.h"
#include "labeler/label_rule.h"

namespace {

// A zeroed, 64-byte aligned array of count values, released at the end of
// the pass; empty when the memory cannot be had.
template <class T>
class Buffer {
  public:
    explicit Buffer(size_t count) {
        const size_t bytes = (count * sizeof(T) + 63) / 64 * 64 + 64;
        data_ = static_cast<T*>(std::aligned_alloc(64, bytes));
        if (data_ != nullptr) std::memset(static_cast<void*>(data_), 0, bytes);
    }
    ~Buffer() { std::free(data_); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    T* get() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }

  private:
    T* data_ = nullptr;
};

template <class... B>
bool AllHeld(const B&... buffers) {
    return (static_cast<bool>(buffers) && ...);
}

int32_t Smaller(int32_t a, int32_t b) {
    return a < b ? a : b;
}

// The sizes of a block: its pairs of components and the transposition chunks.
template <class V>
struct BlockShape {
    explicit BlockShape(int32_t bands)
        : bands(bands),
          pairs((bands + 1) / 2),
          chunks((pairs + V::kLanes - 1) / V::kLanes),
          words(2 * chunks * V::kLanes) {}
    int32_t bands;
    int32_t pairs;   // components 2p and 2p + 1 share a 32-bit lane
    int32_t chunks;  // of kLanes pairs
    int32_t words;   // components, padded to whole chunks
};

// The rows of the block that starts at vector first; the lanes past the last
// vector read a row of zeros. Returns the vectors in the block.
template <class V>
int32_t BlockRows(const LabelJob& job, int32_t first, const int16_t* zeros,
                  const int16_t* rows[V::kLanes]) {
    const int32_t n = Smaller(V::kLanes, job.count - first);
    for (int32_t lane = 0; lane < V::kLanes; ++lane)
        rows[lane] = lane < n ? job.vectors[first + lane] : zeros;
    return n;
}

// The 16-bit pairs of a block as single-precision components:
// out[j * kLanes + lane] = component j of the lane's vector, exactly.
template <class V>
void PairsToFloats(const int32_t* pairs_in, int32_t bands, float* out) {
    constexpr int L = V::kLanes;
    for (int32_t p = 0; 2 * p < bands; ++p) {
        const typename V::VI x = V::LoadI(pairs_in + p * L);
        V::StoreF(out + 2 * p * L, V::ToFloat(V::LowHalf(x)));
        if (2 * p + 1 < bands) V::StoreF(out + (2 * p + 1) * L, V::ToFloat(V::HighHalf(x)));
    }
}

// ---------------------------------------------------------------- the pass
//
// The Euclidean and diagonal passes fill each block with vectors of one own
// label, so that they mostly share their nearest prototype: that prototype
// is taken first, and every other one is left out for the whole block as
// soon as a bound shows it farther in every lane. A block gives each vector
// its strictly nearest prototype, which is its label whatever its start
// label, or 0 where two prototypes tie (or the bounds cannot tell them
// apart); such a vector gets the plain scan over its exact distances.

// Asks for the first and the last line of a row to be brought into the
// cache (a row of 50 components spans two or three; a middle one is left to
// the processor's own prefetching: asking for it too gained nothing).
void FetchRow(const int16_t* row, int32_t bytes) {
    const char* p = reinterpret_cast<const char*>(row);
    __builtin_prefetch(p);
    __builtin_prefetch(p + bytes - 1);
}

// The plain scan of vector i over exact(i, k), its distances to the
// prototypes, from its start label.
template <class Exact>
int32_t PlainScan(const LabelJob& job, int32_t i, Exact exact) {
    int32_t label = StartLabel(job.labels, i, job.protos);
    auto best = exact(i, label - 1);
    for (int32_t k = 0; k < job.protos; ++k) {
        const auto d = exact(i, k);
        if (d < best) {
            best = d;
            label = k + 1;
        }
    }
    return label;
}

// Labels the vectors in blocks of one group each: group k (1 to P) holds
// vectors labelled k, group 0 those whose label names no prototype. The
// vectors go in order into their group's block, and a full block is worked
// on at once (the partly filled ones at the end); block(rows, n, lead,
// found) finds each vector's strictly nearest prototype, or 0 (lead: the
// group's prototype, 0 for none). A vector with one gets it at once: its
// start label does not matter. The others get the plain scan at the end, in
// ascending order, so that the label before each of them is the one this
// pass gave. Returns the moves, -1 without working storage.
template <class V, class Block, class Exact>
int32_t LabelInGroups(const LabelJob& job, const int16_t* zeros, Block block, Exact exact) {
    constexpr int L = V::kLanes;
    const int32_t groups = job.protos + 1;
    Buffer<int32_t> members(static_cast<size_t>(groups) * L), fill(groups), found(L);
    Buffer<unsigned char> open(job.count);
    if (!AllHeld(members, fill, found, open)) return -1;
    int32_t moves = 0;
    bool any_open = false;
    const int32_t row_bytes = 2 * job.bands;
    auto work = [&](int32_t g, int32_t n) {
        const int32_t* at = members.get() + static_cast<size_t>(g) * L;
        const int16_t* block_rows[L];
        for (int32_t lane = 0; lane < L; ++lane)
            block_rows[lane] = lane < n ? job.vectors[at[lane]] : zeros;
        block(block_rows, n, g, found.get());
        // The vectors of group g > 0 hold label g; those of group 0 none.
        const typename V::VI winners = V::LoadI(found.get());
        const unsigned valid = (1u << n) - 1;
        const unsigned changed_lanes =
            g == 0 ? valid : ~V::Bits(V::EqI(winners, V::Set1I(g))) & valid;
        unsigned changed = changed_lanes;
        for (; changed != 0; changed &= changed - 1) {
            const int32_t lane = __builtin_ctz(changed);
            const int32_t winner = found.get()[lane];
            if (winner != 0) {
                job.labels[at[lane]] = static_cast<int16_t>(winner);
                ++moves;
            } else {
                open.get()[at[lane]] = 1;
                any_open = true;
            }
        }
    };
    // Kept out of the loop below, which then holds its values in registers.
    auto work_out_of_line = [&](int32_t g, int32_t n) __attribute__((noinline)) {
        work(g, n);
    };
    const int32_t count = job.count;
    const uint32_t protos = static_cast<uint32_t>(job.protos);
    const int16_t* labels = job.labels;
    const int16_t* const* vectors = job.vectors;
    int32_t* fills = fill.get();
    int32_t* member = members.get();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t own = labels[i];
        const int32_t g = static_cast<uint32_t>(own - 1) < protos ? own : 0;
        const int16_t* row = vectors[i];
        // Its block is worked on within the next few hundred vectors.
        FetchRow(row, row_bytes);
        const int32_t n = fills[g];
        member[g * L + n] = i;
        if (n + 1 == L) {
            work_out_of_line(g, L);
            fills[g] = 0;
        } else {
            fills[g] = n + 1;
        }
    }
    for (int32_t g = 0; g < groups; ++g)
        if (fill.get()[g] > 0) work(g, fill.get()[g]);
    if (any_open)
        for (int32_t i = 0; i < job.count; ++i)
            if (open.get()[i] != 0) StoreLabel(job.labels, i, PlainScan(job, i, exact), moves);
    return moves;
}

// ---------------------------------------------------------------- Euclidean
//
// Exact integer sums. A block whose component ranges prove that every
// difference fits 16 bits takes the narrow form: 16-bit differences whose
// squares are summed by pairs in 32-bit lanes, over segments short enough
// that no segment's sum passes 2^32 (the wrapping additions are exact as
// unsigned values below it), the segments added with saturation at 2^32 - 1.
// The first prototype's distances are summed along the rows, the block not
// yet transposed; where one of them reaches 2^32 - 1 the block takes the
// same sums in 64-bit lanes instead. A prototype other than the first is left
// out for the whole block when the triangle inequality puts it farther than
// the first from every vector (when none is left, the block is never
// transposed), or when its first segment already passes the nearest
// distance so far in every lane, or a later one does. Other blocks take the
// wide form: 32-bit differences, squares below 2^32, 64-bit sums, every
// prototype in full.
//
// The distances between the prototypes, which the triangle inequality needs,
// are a P x P table formed on every pass, only where it stays small and its
// P^2 / 2 distances cost little beside the pass (EuclideanTablePays). Without
// it no prototype is left out by the triangle inequality; the other
// shortcuts stay.

// Whether the pass over count vectors and protos prototypes forms the table
// (the bounds in label_kernels.h).
bool EuclideanTablePays(int32_t protos, int32_t count) {
    if (protos <= kEuclideanTableSmall) return true;
    return protos <= kEuclideanTableProtos &&
           static_cast<int64_t>(protos) * kEuclideanTableVectors <= count;
}

constexpr int32_t kCheckPairs = 4;  // pairs of components between two checks (unrolled)

template <class V>
class EuclideanPass {
    using VI = typename V::VI;
    using Mask = typename V::Mask;
    static constexpr int L = V::kLanes;

  public:
    explicit EuclideanPass(const LabelJob& job)
        : job_(job),
          shape_(job.bands),
          stride_(shape_.chunks * L),
          mean_pairs_(job.protos * stride_),
          pmin_(shape_.words),
          pmax_(shape_.words),
          vmin_(shape_.words),
          vmax_(shape_.words),
          block_(shape_.chunks * L * L),
          low_(shape_.pairs * L),
          high_(shape_.pairs * L),
          even_(L / 2),
          odd_(L / 2),
          table_(EuclideanTablePays(job.protos, job.count)),
          apart_(table_ ? static_cast<size_t>(job.protos) * job.protos : 0),
          closest_(table_ ? job.protos : 0) {}

    bool Held() const {
        return AllHeld(mean_pairs_, pmin_, pmax_, vmin_, vmax_, block_, low_, high_, even_, odd_,
                       apart_, closest_);
    }

    // The prototypes as pairs (padded with zeros to whole chunks), the range
    // of every component over them (0 for the padding, where the vectors hold
    // 0 too), and, with the table, their distances apart.
    void Prepare() {
        PrepareMeans();
        PrepareTable();
    }

    // The prototypes as pairs and the ranges of their components.
    void PrepareMeans() {
        const int32_t pairs = shape_.pairs;
        const int32_t protos = job_.protos;
        for (int32_t j = 0; j < job_.bands; ++j) {
            pmin_.get()[j] = 32767;
            pmax_.get()[j] = -32768;
        }
        for (int32_t k = 0; k < protos; ++k) {
            const int16_t* mean = job_.means[k];
            for (int32_t p = 0; p < pairs; ++p) {
                const int16_t lo = mean[2 * p];
                const int16_t hi = 2 * p + 1 < job_.bands ? mean[2 * p + 1] : int16_t{0};
                const uint32_t packed = static_cast<uint16_t>(lo) |
                                        static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16;
                mean_pairs_.get()[k * stride_ + p] = static_cast<int32_t>(packed);
            }
            for (int32_t j = 0; j < job_.bands; ++j) {
                if (mean[j] < pmin_.get()[j]) pmin_.get()[j] = mean[j];
                if (mean[j] > pmax_.get()[j]) pmax_.get()[j] = mean[j];
            }
        }
    }

    // With the table, the prototypes' distances apart.
    void PrepareTable() {
        if (!table_) return;
        const int32_t protos = job_.protos;
        for (int32_t k = 0; k < protos; ++k) closest_.get()[k] = INT64_MAX;
        int64_t* apart = apart_.get();
        for (int32_t k = 0; k < protos; ++k) {
            apart[k * protos + k] = 0;
            for (int32_t l = k + 1; l < protos; ++l) {
                const int64_t d = EuclideanDistance(job_.means[k], job_.means[l], job_.bands);
                apart[k * protos + l] = apart[l * protos + k] = d;
                if (d < closest_.get()[k]) closest_.get()[k] = d;
                if (d < closest_.get()[l]) closest_.get()[l] = d;
            }
        }
    }

    // The strictly nearest prototype of each of the n vectors at rows, or 0
    // (see LabelInGroups); lead: the group's prototype, 0 for none.
    void Block(const int16_t* const* rows, int32_t n, int32_t lead, int32_t* found) {
        const int32_t bands = job_.bands;
        const int32_t chunks = shape_.chunks;
        const int32_t leader = lead > 0 ? lead - 1 : 0;
        const VI first =
            V::RowDistances(rows, bands, chunks, MeanWords(leader), vmin_.get(), vmax_.get());
        const bool narrow = V::Fits(vmin_.get(), vmax_.get(), pmin_.get(), pmax_.get(), chunks);
        const Mask valid = V::FirstLanes(n);
        const bool exact = narrow && !V::AnyOf(V::AndM(V::EqI(first, V::Set1I(-1)), valid));
        const int64_t farthest = V::LargestU(V::SelectI(valid, first, V::ZeroI()));
        // Every other prototype strictly farther (see Narrow32).
        if (exact && table_ && closest_.get()[leader] > 4 * farthest) {
            V::StoreI(found, V::Set1I(leader + 1));
            return;
        }
        V::TransposeBlock(rows, bands, chunks, block_.get());
        if (!narrow) {
            Wide(n, found);
            return;
        }
        int64_t total = 0;
        int64_t pair = 0;
        V::Bounds(vmin_.get(), vmax_.get(), pmin_.get(), pmax_.get(), chunks, total, pair);
        const int32_t segment = SegmentPairs(pair);
        if (exact)
            Narrow32(first, farthest, valid, leader, segment, found);
        else
            Narrow(n, lead, found, segment, total <= 0xffffffffLL);
    }

  private:
    // The pairs of prototype k, as 2 * kLanes 16-bit values per chunk.
    const int16_t* MeanWords(int32_t k) const {
        return reinterpret_cast<const int16_t*>(mean_pairs_.get() + k * stride_);
    }

    // The most pairs (up to kCheckPairs) whose squares stay below 2^32 when
    // each pair's are below pair.
    static int32_t SegmentPairs(int64_t pair) {
        int32_t segment = kCheckPairs;
        while (segment > 1 && segment * pair > 0xffffffffLL) --segment;
        return segment;
    }

    // The squares of pairs p to end - 1 of prototype k, summed in 32 bits.
    VI Segment(const int32_t* mean, int32_t p, int32_t end) const {
        auto add = [this, mean](VI acc, int32_t at) {
            const VI d = V::Sub16(V::LoadI(block_.get() + at * L), V::Set1I(mean[at]));
            return V::DotAdd16(acc, d, d);
        };
        if (end - p == kCheckPairs) {
            // Two sums of two pairs each, for the latency of the adds.
            const VI other = add(add(V::ZeroI(), p + 1), p + 3);
            return V::AddI(add(add(V::ZeroI(), p), p + 2), other);
        }
        // Two running sums, for the latency of the adds.
        VI acc = V::ZeroI();
        VI other = V::ZeroI();
        for (; p + 1 < end; p += 2) {
            acc = add(acc, p);
            other = add(other, p + 1);
        }
        if (p < end) acc = add(acc, p);
        return V::AddI(acc, other);
    }

    // The narrow form in 32-bit lanes, every sum at most 2^32 - 1, which
    // stands for any larger one. first: the distances to the leader, each
    // below 2^32 - 1, so that the nearest is too in every lane and a
    // prototype at 2^32 - 1 is strictly farther: the comparisons are exact.
    void Narrow32(VI first, int64_t farthest, Mask valid, int32_t leader, int32_t segment,
                  int32_t* found) {
        const int32_t pairs = shape_.pairs;
        const int32_t protos = job_.protos;
        const VI zero = V::ZeroI();
        const VI top = V::Set1I(-1);
        const int64_t* apart =
            table_ ? apart_.get() + static_cast<size_t>(leader) * protos : nullptr;
        VI dmin = first;
        VI kmin = V::Set1I(leader + 1);
        VI tie = zero;  // all ones where two prototypes are the nearest
        for (int32_t k = 0; k < protos; ++k) {
            // By the triangle inequality, |v - m_k| >= |m_k - m_l| - |v - m_l|
            // for the leader l; with |m_k - m_l|^2 > 4 |v - m_l|^2 for the
            // farthest vector of the block (integers), prototype k is strictly
            // farther than l from all of them. The leader is 0 apart.
            if (k == leader || (apart != nullptr && apart[k] > 4 * farthest)) continue;
            // Left out as soon as a partial sum passes the nearest in every lane.
            const int32_t* mean = mean_pairs_.get() + k * stride_;
            int32_t end = Smaller(segment, pairs);
            VI d = Segment(mean, 0, end);
            while (end < pairs && !V::AllOf(V::GtU(d, dmin), valid)) {
                const int32_t next = Smaller(end + segment, pairs);
                d = V::AddSaturatedU(d, Segment(mean, end, next));
                end = next;
            }
            if (end < pairs) continue;
            const Mask nearer = V::LtU(d, dmin);
            tie = V::SelectI(nearer, zero, V::SelectI(V::EqI(d, dmin), top, tie));
            kmin = V::SelectI(nearer, V::Set1I(k + 1), kmin);
            dmin = V::MinU(d, dmin);
        }
        V::StoreI(found, V::SelectI(V::EqI(tie, zero), kmin, zero));
    }

    // The narrow form in 64-bit lanes. segment: the pairs whose sum surely
    // stays below 2^32; whole: all of them.
    void Narrow(int32_t n, int32_t lead, int32_t* found, int32_t segment, bool whole) {
        using Mask64 = typename V::Mask64;
        const int32_t pairs = shape_.pairs;
        const typename V::Mask valid = V::FirstLanes(n);
        const Mask64 valid_even = V::FirstLanes64(n, 0);
        const Mask64 valid_odd = V::FirstLanes64(n, 1);
        const int32_t head = Smaller(segment, pairs);
        // The nearest so far, in the even and the odd lanes, and the
        // nearest as a 32-bit value (2^32 - 1 for any larger).
        VI dmin_even = V::Set1_64(INT64_MAX);
        VI dmin_odd = dmin_even;
        VI dmin32 = V::Set1I(-1);
        VI kmin_even = V::ZeroI();
        VI kmin_odd = V::ZeroI();
        VI tie_even = V::ZeroI();
        VI tie_odd = V::ZeroI();
        const int32_t leader = lead > 0 ? lead - 1 : 0;
        int64_t farthest = 0;  // the first prototype's largest distance over the block
        for (int32_t i = 0; i < job_.protos; ++i) {
            const int32_t k = i == 0 ? leader : i <= leader ? i - 1 : i;
            // By the triangle inequality, |v - m_k| >= |m_k - m_l| - |v - m_l|
            // for the first prototype l; with |m_k - m_l|^2 > 4 |v - m_l|^2
            // for the farthest vector of the block (integers), prototype k is
            // strictly farther than l from all of them.
            if (i > 0 && table_ &&
                apart_.get()[static_cast<size_t>(leader) * job_.protos + k] > 4 * farthest)
                continue;
            const int32_t* mean = mean_pairs_.get() + k * stride_;
            const VI start = Segment(mean, 0, head);
            if (i > 0 && V::AllOf(V::GtU(start, dmin32), valid)) continue;
            VI even = V::EvenLanes64(start);
            VI odd = V::OddLanes64(start);
            bool farther = false;
            for (int32_t p = head; p < pairs && !farther;) {
                const int32_t end = whole ? pairs : Smaller(p + segment, pairs);
                const VI acc = Segment(mean, p, end);
                even = V::Add64(even, V::EvenLanes64(acc));
                odd = V::Add64(odd, V::OddLanes64(acc));
                p = end;
                farther = i > 0 && p < pairs && V::AllOf64(V::Gt64(even, dmin_even), valid_even) &&
                          V::AllOf64(V::Gt64(odd, dmin_odd), valid_odd);
            }
            if (farther) continue;
            Take(even, k, dmin_even, kmin_even, tie_even);
            Take(odd, k, dmin_odd, kmin_odd, tie_odd);
            dmin32 = V::Saturate32(dmin_even, dmin_odd);
            if (i == 0) farthest = Largest(even, odd, n);
        }
        // The winners, 0 where two prototypes tie, in 32-bit lanes.
        const VI zero = V::ZeroI();
        const VI even = V::Select64(V::Eq64(tie_even, zero), kmin_even, zero);
        const VI odd = V::Select64(V::Eq64(tie_odd, zero), kmin_odd, zero);
        V::StoreI(found, V::OrI(even, V::ShiftToHigh64(odd)));
    }

    // Prototype k at distance d: the new nearest where it is nearer, a tie
    // where it is as near.
    static void Take(VI d, int32_t k, VI& dmin, VI& kmin, VI& tie) {
        const typename V::Mask64 nearer = V::Lt64(d, dmin);
        tie = V::Select64(nearer, V::ZeroI(), V::Select64(V::Eq64(d, dmin), V::Set1_64(1), tie));
        kmin = V::Select64(nearer, V::Set1_64(k + 1), kmin);
        dmin = V::Select64(nearer, d, dmin);
    }

    // The largest of the values in the valid lanes (all not negative).
    static int64_t Largest(VI even, VI odd, int32_t n) {
        return V::Largest64(V::Select64(V::FirstLanes64(n, 0), even, V::ZeroI()),
                            V::Select64(V::FirstLanes64(n, 1), odd, V::ZeroI()));
    }

    // Components 2p and 2p + 1 of a prototype, from its pair p.
    static int32_t LowOf(int32_t pair) { return static_cast<int16_t>(pair & 0xffff); }
    static int32_t HighOf(int32_t pair) {
        return static_cast<int16_t>(static_cast<uint32_t>(pair) >> 16);
    }

    // The transposed block's pairs as 32-bit components, for WideDistances.
    void SplitPairs() {
        for (int32_t p = 0; p < shape_.pairs; ++p) {
            const VI x = V::LoadI(block_.get() + p * L);
            V::StoreI(low_.get() + p * L, V::LowHalf(x));
            V::StoreI(high_.get() + p * L, V::HighHalf(x));
        }
    }

    // The exact distances of the block (after SplitPairs) to prototype k,
    // the even lanes' in even_ and the odd lanes' in odd_.
    void WideDistances(int32_t k) {
        const int32_t* mean = mean_pairs_.get() + static_cast<size_t>(k) * stride_;
        VI e = V::ZeroI();
        VI o = V::ZeroI();
        auto add = [&](const int32_t* column, int32_t component) {
            const VI d = V::SubI(V::LoadI(column), V::Set1I(component));
            const VI square = V::MulLoI(d, d);  // below 2^32: exact as unsigned
            e = V::Add64(e, V::EvenLanes64(square));
            o = V::Add64(o, V::OddLanes64(square));
        };
        for (int32_t p = 0; p < shape_.pairs; ++p) {
            add(low_.get() + p * L, LowOf(mean[p]));
            add(high_.get() + p * L, HighOf(mean[p]));
        }
        V::Store64(even_.get(), e);
        V::Store64(odd_.get(), o);
    }

    // Lane's distance of the last WideDistances.
    int64_t WideLane(int32_t lane) const {
        return lane % 2 == 0 ? even_.get()[lane / 2] : odd_.get()[lane / 2];
    }

  public:
    // Where lane's value is in a row of kLanes 64-bit values stored as the
    // even lanes' then the odd lanes'.
    static int32_t Slot(int32_t lane) { return lane % 2 * (L / 2) + lane / 2; }

    // The exact distances of the vectors at rows to every prototype, in
    // rows of distances (one per prototype, lanes as Slot says), and per
    // lane (as Slot says) the nearest distance, the lowest-numbered
    // prototype at it (1 to P) and the nearest distance of the others.
    void AllDistances(const int16_t* const* rows, int64_t* distances, int64_t* best,
                      int64_t* second, int64_t* label) {
        const int32_t chunks = shape_.chunks;
        // For the ranges of the block's components.
        V::RowDistances(rows, job_.bands, chunks, MeanWords(0), vmin_.get(), vmax_.get());
        const bool narrow = V::Fits(vmin_.get(), vmax_.get(), pmin_.get(), pmax_.get(), chunks);
        V::TransposeBlock(rows, job_.bands, chunks, block_.get());
        int32_t segment = 0;
        if (narrow) {
            int64_t total = 0;
            int64_t pair = 0;
            V::Bounds(vmin_.get(), vmax_.get(), pmin_.get(), pmax_.get(), chunks, total, pair);
            segment = SegmentPairs(pair);
        } else {
            SplitPairs();
        }
        VI nearest[2] = {V::Set1_64(INT64_MAX), V::Set1_64(INT64_MAX)};
        VI other[2] = {nearest[0], nearest[1]};
        VI at[2] = {V::ZeroI(), V::ZeroI()};
        for (int32_t k = 0; k < job_.protos; ++k) {
            if (narrow)
                NarrowDistances(k, segment);
            else
                WideDistances(k);
            const VI d[2] = {V::Load64(even_.get()), V::Load64(odd_.get())};
            for (int h = 0; h < 2; ++h) {
                const typename V::Mask64 nearer = V::Lt64(d[h], nearest[h]);
                other[h] = V::Select64(nearer, nearest[h],
                                       V::Select64(V::Lt64(d[h], other[h]), d[h], other[h]));
                at[h] = V::Select64(nearer, V::Set1_64(k + 1), at[h]);
                nearest[h] = V::Select64(nearer, d[h], nearest[h]);
            }
            V::Store64(distances + k * L, d[0]);
            V::Store64(distances + k * L + L / 2, d[1]);
        }
        for (int h = 0; h < 2; ++h) {
            V::Store64(best + h * (L / 2), nearest[h]);
            V::Store64(second + h * (L / 2), other[h]);
            V::Store64(label + h * (L / 2), at[h]);
        }
    }

  private:
    // The exact distances of the transposed block to prototype k in the
    // narrow form, as WideDistances leaves them: segments of pairs summed in
    // 32 bits (below 2^32, see SegmentPairs), added in 64 bits.
    void NarrowDistances(int32_t k, int32_t segment) {
        const int32_t* mean = mean_pairs_.get() + static_cast<size_t>(k) * stride_;
        VI e = V::ZeroI();
        VI o = V::ZeroI();
        for (int32_t p = 0; p < shape_.pairs;) {
            const int32_t end = Smaller(p + segment, shape_.pairs);
            const VI acc = Segment(mean, p, end);
            e = V::Add64(e, V::EvenLanes64(acc));
            o = V::Add64(o, V::OddLanes64(acc));
            p = end;
        }
        V::Store64(even_.get(), e);
        V::Store64(odd_.get(), o);
    }

    // Every prototype in full; in each lane the nearest, ascending, and 0
    // where a later one is as near as the nearest.
    void Wide(int32_t n, int32_t* found) {
        SplitPairs();
        int64_t nearest[L];
        int32_t winner[L];
        for (int32_t k = 0; k < job_.protos; ++k) {
            WideDistances(k);
            for (int32_t lane = 0; lane < n; ++lane) {
                const int64_t d = WideLane(lane);
                if (k == 0 || d < nearest[lane]) {
                    nearest[lane] = d;
                    winner[lane] = k + 1;
                } else if (d == nearest[lane]) {
                    winner[lane] = 0;
                }
            }
        }
        for (int32_t lane = 0; lane < n; ++lane) found[lane] = winner[lane];
    }

    const LabelJob& job_;
    BlockShape<V> shape_;
    int32_t stride_;  // pairs per prototype in mean_pairs_
    Buffer<int32_t> mean_pairs_;
    Buffer<int16_t> pmin_, pmax_, vmin_, vmax_;
    Buffer<int32_t> block_, low_, high_;
    Buffer<int64_t> even_, odd_;
    bool table_;               // whether the pass holds the two below
    Buffer<int64_t> apart_;    // the squared distances between the prototypes
    Buffer<int64_t> closest_;  // per prototype, the smallest of them to another
};

// A labelling pass whose blocks a Pass works on; exact(i, k) is the plain
// form's distance of vector i to prototype k, for the vectors the blocks
// leave open.
template <class V, class Pass, class Exact>
int32_t LabelWithPass(const LabelJob& job, Exact exact) {
    Pass pass(job);
    const BlockShape<V> shape(job.bands);
    Buffer<int16_t> zeros(shape.words);
    if (!pass.Held() || !zeros) return -1;
    pass.Prepare();
    return LabelInGroups<V>(
        job, zeros.get(),
        [&](const int16_t* const* rows, int32_t n, int32_t lead, int32_t* found) {
            pass.Block(rows, n, lead, found);
        },
        exact);
}

template <class V>
int32_t LabelEuclidean(const LabelJob& job) {
    return LabelWithPass<V, EuclideanPass<V>>(job, [&job](int32_t i, int32_t k) {
        return EuclideanDistance(job.vectors[i], job.means[k], job.bands);
    });
}

// The Euclidean pass with bounds carried from the pass before (CarriedJob,
// carried_bounds.h). A vector still labelled as its bounds were made for,
// whose moved bounds hold, keeps its label; the others are gathered in
// order into blocks whose exact distances to every prototype are formed in
// full. Each of them then gets the plain scan over those distances from its
// start label (taken in order, so that the label before it is final: the
// vectors before it were kept, or scanned in this block or an earlier one),
// and new bounds.
template <class V>
int32_t LabelEuclideanCarried(const LabelJob& job, const CarriedJob& carried) {
    constexpr int L = V::kLanes;
    EuclideanPass<V> pass(job);
    const BlockShape<V> shape(job.bands);
    Buffer<int16_t> zeros(shape.words);
    Buffer<int32_t> members(L);
    Buffer<int64_t> distances(static_cast<size_t>(job.protos) * L), best(L), second(L), first(L);
    if (!pass.Held() || !AllHeld(zeros, members, distances, best, second, first)) return -1;
    pass.PrepareMeans();
    const int32_t protos = job.protos;
    int32_t moves = 0;
    int32_t n = 0;
    int32_t* member = members.get();
    auto scan = [&] {
        const int16_t* rows[L];
        for (int32_t lane = 0; lane < L; ++lane)
            rows[lane] = lane < n ? job.vectors[member[lane]] : zeros.get();
        pass.AllDistances(rows, distances.get(), best.get(), second.get(), first.get());
        for (int32_t lane = 0; lane < n; ++lane) {
            const int32_t i = member[lane];
            const int32_t slot = EuclideanPass<V>::Slot(lane);
            // The plain scan: the start label unless another is strictly
            // nearer, then the lowest-numbered nearest; when the start label
            // ties the lowest-numbered, that one is among the others.
            const int32_t start = StartLabel(job.labels, i, protos);
            const int64_t nearest = best.get()[slot];
            const bool kept = distances.get()[(start - 1) * L + slot] == nearest;
            const int32_t label = kept ? start : static_cast<int32_t>(first.get()[slot]);
            const int64_t others = label == first.get()[slot] ? second.get()[slot] : nearest;
            StoreLabel(job.labels, i, label, moves);
            const int64_t lower = protos > 1 ? RootBelow(others) : kNoOther;
            const int64_t drift = carried.drift != nullptr ? carried.drift[label - 1] : 0;
            carried.given[i] = static_cast<int16_t>(label);
            carried.slack[i] = lower - RootAbove(nearest) + drift;
        }
        n = 0;
    };
    const int16_t* labels = job.labels;
    const int16_t* given = carried.given;
    const int64_t* slack = carried.slack;
    const int64_t* drift = carried.drift;
    const uint32_t count = static_cast<uint32_t>(protos);
    const int32_t row_bytes = 2 * job.bands;
    for (int32_t i = 0; i < job.count; ++i) {
        const int32_t a = labels[i];
        if (drift != nullptr && a == given[i] && static_cast<uint32_t>(a - 1) < count &&
            drift[a - 1] <= slack[i])
            continue;
        // Its block is worked on within the next few vectors scanned.
        FetchRow(job.vectors[i], row_bytes);
        member[n++] = i;
        if (n == L) scan();
    }
    if (n > 0) scan();
    return moves;
}

// ---------------------------------------------------------------- diagonal
//
// A bounding pass in single precision gives every prototype an interval
// [lo, hi] that holds the plain form's distance D. A vector has a winner when
// exactly one interval reaches below the smallest hi; otherwise the plain
// form's own sequence decides.
//
// The bound. With p_j = q_j * w_j >= 0 (q_j the square in single precision,
// the same in both forms), S = sum p_j and M = |g| + S: each plain step
// rounds once to 64 bits and once to 24, relative error below u2 = 2^-23
// (plus 2^-150 in the subnormal range), so |D - (g + S)| <= B u2 (M + 2^-127)
// to first order, with a factor 1 / (1 - B u2) in full. The pass's sum S' of
// the same terms, in two running sums rounded once per term (u = 2^-24) and
// once where they meet, has |S' - S| <= B u (S + 2^-126) in the same sense.
// Together, with the few roundings of forming the bound itself,
// |D - (g + S')| < 8 B u (|g| + S') + 2^-100 for B <= 4096 and |g| + S'
// below 2^126; beyond that the interval is the whole line. A partial
// sum gives a lower bound the same way: the plain form's partial sums never
// decrease.

constexpr int32_t kCheckComponents = 8;  // components between two checks

template <class V>
class DiagonalPass {
    using VF = typename V::VF;
    using VI = typename V::VI;
    static constexpr int L = V::kLanes;

  public:
    explicit DiagonalPass(const LabelJob& job)
        : job_(job),
          shape_(job.bands),
          means_(job.protos * job.bands),
          components_(job.bands * L),
          lows_(job.protos * L),
          block_(shape_.chunks * L * L),
          width_(V::Set1F(8.0f * static_cast<float>(job.bands) * 0x1p-24f)),
          floor_(V::Set1F(0x1p-100f)),
          limit_(V::Set1F(0x1p126f)),
          infinity_(V::Set1F(__builtin_inff())) {}

    bool Held() const { return AllHeld(means_, components_, lows_, block_); }

    void Prepare() {
        for (int32_t k = 0; k < job_.protos; ++k)
            for (int32_t j = 0; j < job_.bands; ++j)
                means_.get()[k * job_.bands + j] = job_.means[k][j];
    }

    void Block(const int16_t* const* rows, int32_t n, int32_t lead, int32_t* found) {
        const int32_t bands = job_.bands;
        V::TransposeBlock(rows, bands, shape_.chunks, block_.get());
        PairsToFloats<V>(block_.get(), bands, components_.get());
        const typename V::Mask valid = V::FirstLanes(n);
        VF upper = infinity_;
        const int32_t leader = lead > 0 ? lead - 1 : 0;
        for (int32_t i = 0; i < job_.protos; ++i) {
            const int32_t k = i == 0 ? leader : i <= leader ? i - 1 : i;
            const float* mean = means_.get() + k * bands;
            const float* w = job_.weights[k];
            const float g = job_.factors[k];
            VF s0 = V::Set1F(0.0f);
            VF s1 = s0;
            bool farther = false;
            for (int32_t j = 0; j < bands && !farther;) {
                const int32_t end = Smaller(j + kCheckComponents, bands);
                for (; j + 1 < end; j += 2) {
                    s0 = Term(j, mean, w, s0);
                    s1 = Term(j + 1, mean, w, s1);
                }
                if (j < end) s0 = Term(j++, mean, w, s0);
                // Farther than the nearest upper bound in every lane: no winner.
                farther =
                    i > 0 && j < bands && V::AllOf(V::GtF(Low(V::AddF(s0, s1), g), upper), valid);
            }
            if (farther) {
                V::StoreF(lows_.get() + k * L, infinity_);
                continue;
            }
            const VF sum = V::AddF(s0, s1);
            V::StoreF(lows_.get() + k * L, Low(sum, g));
            upper = V::MinF(upper, High(sum, g));
        }

        // The prototypes that can still win: lo <= the smallest hi.
        VI count = V::ZeroI();
        VI first = V::ZeroI();
        for (int32_t k = 0; k < job_.protos; ++k) {
            const typename V::Mask can = V::LeF(V::LoadF(lows_.get() + k * L), upper);
            first = V::SelectI(V::AndM(can, V::EqI(first, V::ZeroI())), V::Set1I(k + 1), first);
            count = V::CountIf(can, count);
        }
        V::StoreI(found, V::SelectI(V::EqI(count, V::Set1I(1)), first, V::ZeroI()));
    }

  private:
    // s + (the square of component j's difference) * w[j], rounded once.
    VF Term(int32_t j, const float* mean, const float* w, VF s) const {
        const VF d = V::SubF(V::LoadF(components_.get() + j * L), V::Set1F(mean[j]));
        return V::FmaF(V::MulF(d, d), V::Set1F(w[j]), s);
    }
    VF Magnitude(VF sum, float g) const { return V::AddF(V::Set1F(g < 0.0f ? -g : g), sum); }
    VF Low(VF sum, float g) const {
        const VF magnitude = Magnitude(sum, g);
        const VF low = V::SubF(V::AddF(V::Set1F(g), sum), V::FmaF(width_, magnitude, floor_));
        return V::SelectF(V::GeF(magnitude, limit_), V::SubF(V::Set1F(0.0f), infinity_), low);
    }
    VF High(VF sum, float g) const {
        const VF magnitude = Magnitude(sum, g);
        const VF high = V::AddF(V::AddF(V::Set1F(g), sum), V::FmaF(width_, magnitude, floor_));
        return V::SelectF(V::GeF(magnitude, limit_), infinity_, high);
    }

    const LabelJob& job_;
    BlockShape<V> shape_;
    Buffer<float> means_, components_, lows_;
    Buffer<int32_t> block_;
    VF width_, floor_, limit_, infinity_;
};

template <class V>
int32_t LabelDiagonal(const LabelJob& job) {
    return LabelWithPass<V, DiagonalPass<V>>(job, [&job](int32_t i, int32_t k) {
        return DiagonalDistance(job.vectors[i], job.means[k], job.weights[k], job.factors[k],
                                job.bands);
    });
}

// ---------------------------------------------------------------- full
//
// A distance formed in full (for the candidates of the bounded pass below):
// the plain form's order, each step t + x * w (x the
// difference, exact in single precision) rounded to single precision once,
// by a fused multiply-add. The plain form rounds to 64 bits first; the two
// differ only where the 64-bit value lies exactly on a midpoint between two
// single-precision values and the exact one does not. Each step is also
// rounded through double (53 bits, the product exact): where that result
// equals the fused one, so does the plain one (a 53-bit sum on a midpoint
// with the exact value off it rounds to even, the fused one away; a 64-bit
// sum on the midpoint forces the 53-bit one onto it). A lane where the two
// differ in any step gets its distance from the plain sequence instead.

// Rows j0 to j0 + G - 1 of t = W d for the block's two halves, then their
// steps of the distance e, in order.
template <class V, int G>
void TriangleGroup(const float* work, const double* wide, const float* w, const double* wd,
                   int32_t j0, typename V::VH e[2], typename V::MaskH flags[2]) {
    using VH = typename V::VH;
    using VD = typename V::VD;
    constexpr int H = V::kLanes / 2;
    VH t[G][2];
    auto step = [&](VH& acc, int32_t c, VH weight, VD weight_wide, int h) {
        const VH fused = V::FmaH(V::LoadH(work + (2 * c + h) * H), weight, acc);
        const VD sum =
            V::AddD(V::WidenH(acc), V::MulD(V::LoadD(wide + (2 * c + h) * H), weight_wide));
        flags[h] = V::OrH(flags[h], V::DifferH(fused, V::NarrowD(sum)));
        acc = fused;
    };
    auto row_step = [&](int g, int32_t c) {
        const int32_t at = (j0 + g) * (j0 + g + 1) / 2 + c;
        const VH weight = V::Set1H(w[at]);
        const VD weight_wide = V::Set1D(wd[at]);
#pragma GCC unroll 4
        for (int h = 0; h < 2; ++h) step(t[g][h], c, weight, weight_wide, h);
    };
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) t[g][0] = t[g][1] = V::Set1H(0.0f);
    for (int32_t c = 0; c <= j0; ++c)
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) row_step(g, c);
    for (int32_t c = j0 + 1; c < j0 + G; ++c)
#pragma GCC unroll 4
        for (int g = c - j0; g < G; ++g) row_step(g, c);
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g)
#pragma GCC unroll 4
        for (int h = 0; h < 2; ++h) step(e[h], j0 + g, t[g][h], V::WidenH(t[g][h]), h);
}

// The plain form's distances of a block of vectors to one prototype.
template <class V>
class FullExact {
    using VD = typename V::VD;
    static constexpr int L = V::kLanes;
    static constexpr int H = L / 2;

  public:
    explicit FullExact(const LabelJob& job)
        : job_(job),
          entries_(job.bands * (job.bands + 1) / 2),
          means_(job.protos * job.bands),
          weights_(static_cast<size_t>(job.protos) * entries_),
          values_(2 * job.bands * H),
          wide_(2 * job.bands * H),
          work_(2 * job.bands * H),
          result_(L),
          scratch_(job.bands) {}

    bool Held() const {
        return AllHeld(means_, weights_, values_, wide_, work_, result_, scratch_);
    }

    void Prepare() {
        const int32_t bands = job_.bands;
        for (int32_t k = 0; k < job_.protos; ++k) {
            for (int32_t j = 0; j < bands; ++j) means_.get()[k * bands + j] = job_.means[k][j];
            for (int32_t e = 0; e < entries_; ++e)
                weights_.get()[static_cast<size_t>(k) * entries_ + e] = job_.weights[k][e];
        }
    }

    // The block's components, components[j * kLanes + lane].
    void Load(const float* components) {
        for (int32_t j = 0; j < job_.bands; ++j) {
            const typename V::VF x = V::LoadF(components + j * L);
            V::StoreD(values_.get() + 2 * j * H, V::LowToDouble(x));
            V::StoreD(values_.get() + (2 * j + 1) * H, V::HighToDouble(x));
        }
    }

    // The distances of the n vectors at rows (the block loaded) to
    // prototype k, into out[lane].
    void Distances(int32_t k, const int16_t* const* rows, int32_t n, float* out) {
        const int32_t bands = job_.bands;
        double* wide = wide_.get();
        float* work = work_.get();
        // The differences, exact in single and in double precision.
        for (int32_t c = 0; c < bands; ++c) {
            const VD mean = V::Set1D(means_.get()[k * bands + c]);
#pragma GCC unroll 4
            for (int h = 0; h < 2; ++h) {
                const VD d = V::SubD(V::LoadD(values_.get() + (2 * c + h) * H), mean);
                V::StoreD(wide + (2 * c + h) * H, d);
                V::StoreH(work + (2 * c + h) * H, V::NarrowD(d));
            }
        }
        const float* w = job_.weights[k];
        const double* wd = weights_.get() + static_cast<size_t>(k) * entries_;
        typename V::VH e[2] = {V::Set1H(job_.factors[k]), V::Set1H(job_.factors[k])};
        typename V::MaskH flags[2] = {V::NoneH(), V::NoneH()};
        int32_t j0 = 0;
        for (; j0 + 4 <= bands; j0 += 4) TriangleGroup<V, 4>(work, wide, w, wd, j0, e, flags);
        for (; j0 < bands; ++j0) TriangleGroup<V, 1>(work, wide, w, wd, j0, e, flags);
#pragma GCC unroll 4
        for (int h = 0; h < 2; ++h) {
            V::StoreH(result_.get() + h * H, e[h]);
            const unsigned flagged = V::BitsH(flags[h]);
            for (int m = 0; m < H; ++m) {
                const int32_t lane = h * H + m;
                float d = result_.get()[lane];
                if ((flagged >> m & 1u) != 0 && lane < n)
                    d = FullGaussianDistance(rows[lane], job_.means[k], w, job_.factors[k], bands,
                                             scratch_.get());
                out[lane] = d;
            }
        }
    }

  private:
    const LabelJob& job_;
    const int32_t entries_;
    Buffer<double> means_, weights_, values_, wide_;
    Buffer<float> work_, result_, scratch_;
};

// ---------------------------------------------------------------- full, bounded
//
// The bounds of full_bounds.h put every distance D in an interval [lo, hi]
// from a single-precision pass over a triangular factor, in an order of the
// components where the rows first summed tell most. A block of vectors of
// one own label (LabelInGroups) takes its label's prototype first, in full,
// and every other prototype only until its partial lower bound passes the
// smallest upper bound in every lane: the sum of the first rows bounds D
// from below, growing with each row. A vector whose interval alone reaches
// the smallest upper bound has that prototype as its strictly nearest; where
// several reach it, those prototypes' distances are formed in full (the
// others are strictly farther than the nearest of them) and the strictly
// smallest decides, or, on an exact tie or a NaN, the plain scan at the end.
// A prototype the bounds do not hold for has the interval of the whole line.

template <class V>
class FullBoundPass {
    using VF = typename V::VF;
    static constexpr int L = V::kLanes;
    static constexpr int32_t kRows = 4;  // rows of the factor between two checks

  public:
    explicit FullBoundPass(const LabelJob& job)
        : job_(job),
          shape_(job.bands),
          exact_(job),
          triangle_(job.bands * (job.bands + 1) / 2),
          held_(job.protos),
          order_(static_cast<size_t>(job.protos) * job.bands),
          mean_(static_cast<size_t>(job.protos) * job.bands),
          diagonal_(static_cast<size_t>(job.protos) * job.bands),
          factor_(static_cast<size_t>(job.protos) * triangle_),
          terms_(static_cast<size_t>(job.protos) * 5),
          block_(shape_.chunks * L * L),
          components_(job.bands * L),
          differences_(job.bands * L),
          lows_(job.protos * L),
          highs_(job.protos * L),
          distances_(job.protos * L),
          candidates_(job.protos) {}

    bool Held() const {
        return exact_.Held() &&
               AllHeld(held_, order_, mean_, diagonal_, factor_, terms_, block_, components_,
                       differences_, lows_, highs_, distances_, candidates_);
    }

    void Prepare() {
        exact_.Prepare();
        const int32_t bands = job_.bands;
        for (int32_t k = 0; k < job_.protos; ++k) {
            FullBoundTerms t{order_.get() + static_cast<size_t>(k) * bands,
                             mean_.get() + static_cast<size_t>(k) * bands,
                             diagonal_.get() + static_cast<size_t>(k) * bands,
                             factor_.get() + static_cast<size_t>(k) * triangle_,
                             0.0f,
                             0.0f,
                             0.0f,
                             0.0f,
                             0.0f};
            held_.get()[k] = FormFullBoundTerms(job_, k, t) ? 1 : 0;
            float* terms = terms_.get() + k * 5;
            terms[0] = t.low_base;
            terms[1] = t.high_base;
            terms[2] = t.low_scale;
            terms[3] = t.high_scale;
            terms[4] = t.spread;
        }
    }

    // The strictly nearest prototype of each of the n vectors at rows, or 0
    // (see LabelInGroups); lead: the group's prototype, 0 for none.
    void Block(const int16_t* const* rows, int32_t n, int32_t lead, int32_t* found) {
        Load(rows);
        const typename V::Mask valid = V::FirstLanes(n);
        const VF upper = Intervals(lead > 0 ? lead - 1 : 0, valid, true);
        // The prototypes that can still be the nearest: lo <= the smallest hi.
        unsigned seen = 0, open = 0;  // lanes with a candidate, with two or more
        for (int32_t k = 0; k < job_.protos; ++k) {
            const unsigned can =
                V::Bits(V::LeF(V::LoadF(lows_.get() + k * L), upper)) & V::Bits(valid);
            candidates_.get()[k] = can;
            open |= can & seen;
            seen |= can;
        }
        for (int32_t lane = 0; lane < n; ++lane) found[lane] = 0;
        for (int32_t k = 0; k < job_.protos; ++k) {
            unsigned only = candidates_.get()[k] & ~open;
            for (; only != 0; only &= only - 1) found[__builtin_ctz(only)] = k + 1;
        }
        if (open != 0) Decide(rows, n, open, found);
    }

    // The intervals of every vector at rows to every prototype, into lows
    // and highs (kLanes values per prototype), with no early stop.
    void AllIntervals(const int16_t* const* rows, int32_t n, float* lows, float* highs) {
        Load(rows);
        Intervals(0, V::FirstLanes(n), false);
        for (int32_t k = 0; k < job_.protos; ++k)
            for (int32_t lane = 0; lane < L; ++lane) {
                lows[k * L + lane] = lows_.get()[k * L + lane];
                highs[k * L + lane] = highs_.get()[k * L + lane];
            }
    }

  private:
    void Load(const int16_t* const* rows) {
        V::TransposeBlock(rows, job_.bands, shape_.chunks, block_.get());
        PairsToFloats<V>(block_.get(), job_.bands, components_.get());
        loaded_ = false;
    }

    // Every prototype's interval in lows_ and highs_, the leader's first;
    // with early, a prototype whose lower bound passes the smallest upper
    // bound in every valid lane gets no further rows (and an interval of
    // +inf). Returns the smallest upper bound.
    VF Intervals(int32_t leader, typename V::Mask valid, bool early) {
        const VF infinity = V::Set1F(__builtin_inff());
        const VF below = V::SubF(V::Set1F(0.0f), infinity);
        VF upper = infinity;
        for (int32_t i = 0; i < job_.protos; ++i) {
            const int32_t k = i == 0 ? leader : i <= leader ? i - 1 : i;
            float* low = lows_.get() + k * L;
            float* high = highs_.get() + k * L;
            if (held_.get()[k] == 0) {
                V::StoreF(low, below);
                V::StoreF(high, infinity);
                continue;
            }
            if (!Bound(k, early && i > 0, upper, valid, low, high)) continue;
            upper = V::MinF(upper, V::LoadF(high));
        }
        return upper;
    }

    // Prototype k's interval; false, with low at +inf, when its lower bound
    // passed upper in every valid lane before the last row (stop: whether
    // it may).
    bool Bound(int32_t k, bool stop, VF upper, typename V::Mask valid, float* low, float* high) {
        const int32_t bands = job_.bands;
        const int32_t* order = order_.get() + static_cast<size_t>(k) * bands;
        const float* mean = mean_.get() + static_cast<size_t>(k) * bands;
        const float* diagonal = diagonal_.get() + static_cast<size_t>(k) * bands;
        const float* factor = factor_.get() + static_cast<size_t>(k) * triangle_;
        const float* terms = terms_.get() + k * 5;
        float* d = differences_.get();
        // The differences in order and N.
        VF n0 = V::Set1F(0.0f);
        VF n1 = n0;
        int32_t c = 0;
        for (; c + 1 < bands; c += 2) {
            const VF x = V::SubF(V::LoadF(components_.get() + order[c] * L), V::Set1F(mean[c]));
            const VF y =
                V::SubF(V::LoadF(components_.get() + order[c + 1] * L), V::Set1F(mean[c + 1]));
            V::StoreF(d + c * L, x);
            V::StoreF(d + (c + 1) * L, y);
            n0 = V::FmaF(V::MulF(x, V::Set1F(diagonal[c])), x, n0);
            n1 = V::FmaF(V::MulF(y, V::Set1F(diagonal[c + 1])), y, n1);
        }
        if (c < bands) {
            const VF x = V::SubF(V::LoadF(components_.get() + order[c] * L), V::Set1F(mean[c]));
            V::StoreF(d + c * L, x);
            n0 = V::FmaF(V::MulF(x, V::Set1F(diagonal[c])), x, n0);
        }
        const VF norm = V::AddF(n0, n1);
        const VF low_base = V::FmaF(V::Set1F(-terms[4]), norm, V::Set1F(terms[0]));
        const VF low_scale = V::Set1F(terms[2]);
        // The rows of z = F d, their squares summed in two running sums.
        VF s[2] = {V::Set1F(0.0f), V::Set1F(0.0f)};
        int32_t r0 = 0;
        for (; r0 + kRows <= bands; r0 += kRows) {
            Rows<kRows>(factor, d, r0, s);
            if (stop && r0 + kRows < bands &&
                V::AllOf(V::GtF(V::FmaF(low_scale, V::AddF(s[0], s[1]), low_base), upper), valid)) {
                V::StoreF(low, V::Set1F(__builtin_inff()));
                return false;
            }
        }
        for (; r0 < bands; ++r0) Rows<1>(factor, d, r0, s);
        const VF sum = V::AddF(s[0], s[1]);
        V::StoreF(low, V::FmaF(low_scale, sum, low_base));
        V::StoreF(high, V::FmaF(V::Set1F(terms[3]), sum,
                                V::FmaF(V::Set1F(terms[4]), norm, V::Set1F(terms[1]))));
        return true;
    }

    // Rows r0 to r0 + G - 1 of z = F d, each a multiply-add chain in column
    // order, their squares into s.
    template <int G>
    static void Rows(const float* factor, const float* d, int32_t r0, VF s[2]) {
        VF z[G];
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) z[g] = V::Set1F(0.0f);
        for (int32_t c = 0; c <= r0; ++c) {
            const VF x = V::LoadF(d + c * L);
#pragma GCC unroll 4
            for (int g = 0; g < G; ++g)
                z[g] = V::FmaF(V::Set1F(factor[(r0 + g) * (r0 + g + 1) / 2 + c]), x, z[g]);
        }
        for (int32_t c = r0 + 1; c < r0 + G; ++c) {
            const VF x = V::LoadF(d + c * L);
#pragma GCC unroll 4
            for (int g = c - r0; g < G; ++g)
                z[g] = V::FmaF(V::Set1F(factor[(r0 + g) * (r0 + g + 1) / 2 + c]), x, z[g]);
        }
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) s[g % 2] = V::FmaF(z[g], z[g], s[g % 2]);
    }

    // The lanes of open have several candidates: the candidates' distances
    // in full, and the strictly smallest of them, or 0.
    void Decide(const int16_t* const* rows, int32_t n, unsigned open, int32_t* found) {
        if (!loaded_) {
            exact_.Load(components_.get());
            loaded_ = true;
        }
        for (int32_t k = 0; k < job_.protos; ++k)
            if ((candidates_.get()[k] & open) != 0)
                exact_.Distances(k, rows, n, distances_.get() + k * L);
        for (; open != 0; open &= open - 1) {
            const int32_t lane = __builtin_ctz(open);
            int32_t winner = 0;
            float nearest = 0.0f;
            bool unique = false;
            for (int32_t k = 0; k < job_.protos; ++k) {
                if ((candidates_.get()[k] >> lane & 1u) == 0) continue;
                const float x = distances_.get()[k * L + lane];
                if (x != x) {
                    unique = false;  // a NaN: the plain scan decides
                    winner = -1;
                    break;
                }
                if (winner == 0 || x < nearest) {
                    winner = k + 1;
                    nearest = x;
                    unique = true;
                } else if (x == nearest) {
                    unique = false;
                }
            }
            found[lane] = unique && winner > 0 ? winner : 0;
        }
    }

    const LabelJob& job_;
    BlockShape<V> shape_;
    FullExact<V> exact_;
    const int32_t triangle_;
    Buffer<unsigned char> held_;  // per prototype: whether its bounds hold
    Buffer<int32_t> order_;
    Buffer<float> mean_, diagonal_, factor_, terms_;
    Buffer<int32_t> block_;
    Buffer<float> components_, differences_, lows_, highs_, distances_;
    Buffer<unsigned> candidates_;  // per prototype: the lanes where it can be the nearest
    bool loaded_ = false;          // whether exact_ holds this block
};

template <class V>
int32_t LabelFull(const LabelJob& job) {
    Buffer<float> scratch(job.bands);
    if (!scratch) return -1;
    return LabelWithPass<V, FullBoundPass<V>>(job, [&job, &scratch](int32_t i, int32_t k) {
        return FullGaussianDistance(job.vectors[i], job.means[k], job.weights[k], job.factors[k],
                                    job.bands, scratch.get());
    });
}

// The intervals the bounded pass puts around every distance, lows[i * P +
// k] and highs[i * P + k] for vector i and prototype k, with no early stop;
// false without working storage.
template <class V>
bool FullIntervals(const LabelJob& job, float* lows, float* highs) {
    constexpr int L = V::kLanes;
    FullBoundPass<V> pass(job);
    const BlockShape<V> shape(job.bands);
    Buffer<int16_t> zeros(shape.words);
    Buffer<float> lo(job.protos * L), hi(job.protos * L);
    if (!pass.Held() || !AllHeld(zeros, lo, hi)) return false;
    pass.Prepare();
    const int16_t* rows[L];
    for (int32_t first = 0; first < job.count; first += L) {
        const int32_t n = BlockRows<V>(job, first, zeros.get(), rows);
        pass.AllIntervals(rows, n, lo.get(), hi.get());
        for (int32_t lane = 0; lane < n; ++lane)
            for (int32_t k = 0; k < job.protos; ++k) {
                lows[static_cast<size_t>(first + lane) * job.protos + k] = lo.get()[k * L + lane];
                highs[static_cast<size_t>(first + lane) * job.protos + k] = hi.get()[k * L + lane];
            }
    }
    return true;
}

// ---------------------------------------------------------------- binning
//
// The vectors in memory order, each label with its own sums in 32-bit lanes,
// added to the 64-bit bins before they could overflow: component sums every
// 65536 vectors of the label; squares (read as unsigned) when the next one
// would carry a sum past 2^32 - 1; products when the next one would carry a
// sum of squares of a component past 2^31 - 1, which bounds every sum of
// products (|sum v_r v_c| <= sqrt(sum v_r^2 sum v_c^2)). Products go two
// vectors of a label at a time (v1_r v1_c + v2_r v2_c per 16-bit pair, the
// squares at most 2^31), queued per label so that its sums stay in the
// first-level cache. Integer sums are exact in any order.

// The padded rows of a packed lower triangle of order bands: row r holds
// columns 0 to r in whole blocks of lanes; offsets[r] is where it starts.
template <int L>
int32_t PaddedTriangle(int32_t bands, int32_t* offsets) {
    int32_t at = 0;
    for (int32_t r = 0; r < bands; ++r) {
        if (offsets != nullptr) offsets[r] = at;
        at += (r / L + 1) * L;
    }
    return at;
}

template <class V>
class BinPass {
    using VI = typename V::VI;
    static constexpr int L = V::kLanes;
    static constexpr int32_t kQueue = 32;

  public:
    explicit BinPass(const BinJob& job)
        : job_(job),
          padded_((job.bands + L - 1) / L * L),
          chunks_(padded_ / L),
          full_(job.product_bins != nullptr && job.full),
          squared_(job.product_bins != nullptr && !job.full),
          triangle_(full_ ? PaddedTriangle<L>(job.bands, nullptr) : 0),
          offsets_(job.bands),
          sums_(static_cast<size_t>(job.rows) * padded_),
          since_(job.rows),
          counts_(job.rows),
          squares_(job.product_bins != nullptr ? static_cast<size_t>(job.rows) * padded_ : 0),
          products_(static_cast<size_t>(job.rows) * triangle_),
          queued_(job.rows),
          queue_(full_ ? static_cast<size_t>(job.rows) * kQueue : 0),
          pair_(padded_),
          values_(padded_),
          zeros_(padded_) {}

    bool Held() const {
        return AllHeld(offsets_, sums_, since_, counts_, squares_, products_, queued_, queue_,
                       pair_, values_, zeros_);
    }

    void Run() {
        PaddedTriangle<L>(job_.bands, offsets_.get());
        for (int32_t i = 0; i < job_.count; ++i) {
            const int32_t label = job_.labels[i];
            if (label > 0) Add(i, label - 1);
        }
        for (int32_t k = 0; k < job_.rows; ++k) {
            FlushSums(k);
            job_.counts[k] += counts_.get()[k];
            if (full_) Drain(k);
            if (job_.product_bins != nullptr) FlushProducts(k);
        }
    }

  private:
    void Add(int32_t i, int32_t k) {
        const int16_t* row = job_.vectors[i];
        if (squared_) {
            AddWithSquares(row, k);
        } else {
            int32_t* sums = sums_.get() + k * padded_;
            for (int32_t ch = 0; ch < chunks_; ++ch)
                V::StoreI(sums + ch * L,
                          V::AddI(V::LoadI(sums + ch * L), V::WidenRow(row, job_.bands, ch * L)));
        }
        ++counts_.get()[k];
        if (++since_.get()[k] == 65536) FlushSums(k);
        if (full_) {
            int32_t& n = queued_.get()[k];
            queue_.get()[k * kQueue + n] = i;
            if (++n == kQueue) Drain(k);
        }
    }

    // The row and its squares into the sums of label k, in one go. A lane of
    // squares that would carry past 2^32 - 1 shows as a sum smaller than the
    // square added; the squares are then taken back (the lanes wrap, so
    // subtracting restores them), flushed to the 64-bit bins, and start again
    // from this row's.
    void AddWithSquares(const int16_t* row, int32_t k) {
        int32_t* sums = sums_.get() + k * padded_;
        int32_t* squares = squares_.get() + k * padded_;
        int32_t* added = values_.get();
        typename V::Mask carried = V::GtU(V::ZeroI(), V::ZeroI());
        for (int32_t ch = 0; ch < chunks_; ++ch) {
            const VI x = V::WidenRow(row, job_.bands, ch * L);
            V::StoreI(sums + ch * L, V::AddI(V::LoadI(sums + ch * L), x));
            const VI square = V::MulLoI(x, x);  // at most 2^30
            const VI sum = V::AddI(V::LoadI(squares + ch * L), square);
            carried = V::OrM(carried, V::GtU(square, sum));
            V::StoreI(squares + ch * L, sum);
            V::StoreI(added + ch * L, square);
        }
        if (!V::AnyOf(carried)) return;
        for (int32_t ch = 0; ch < chunks_; ++ch)
            V::StoreI(squares + ch * L,
                      V::SubI(V::LoadI(squares + ch * L), V::LoadI(added + ch * L)));
        FlushProducts(k);
        for (int32_t ch = 0; ch < chunks_; ++ch)
            V::StoreI(squares + ch * L, V::LoadI(added + ch * L));
    }

    // Whether adding the squares of row a (and of row b) to squares could
    // carry a sum past 2^31 - 1 (the bound of the products).
    bool Overflows(const int32_t* squares, const int16_t* a, const int16_t* b) const {
        const VI limit = V::Set1I(0x7fffffff);
        typename V::Mask over = V::GtU(V::ZeroI(), V::ZeroI());
        for (int32_t ch = 0; ch < chunks_; ++ch) {
            const VI x = V::WidenRow(a, job_.bands, ch * L);
            VI add = V::MulLoI(x, x);  // at most 2^30
            if (b != nullptr) {
                const VI y = V::WidenRow(b, job_.bands, ch * L);
                add = V::AddI(add, V::MulLoI(y, y));
            }
            const VI sum = V::LoadI(squares + ch * L);
            // sum + add, unsigned, past the limit: add > limit - sum.
            over = V::OrM(over, V::GtU(add, V::SubI(limit, sum)));
        }
        return V::AnyOf(over);
    }

    // The products of the vectors queued for label k, two at a time.
    void Drain(int32_t k) {
        const int32_t* queue = queue_.get() + k * kQueue;
        const int32_t n = queued_.get()[k];
        for (int32_t at = 0; at < n; at += 2)
            Products(k, job_.vectors[queue[at]],
                     at + 1 < n ? job_.vectors[queue[at + 1]] : nullptr);
        queued_.get()[k] = 0;
    }

    // The products of row a with itself and of row b (none: 0) into the sums
    // of label k.
    void Products(int32_t k, const int16_t* a, const int16_t* b) {
        int32_t* squares = squares_.get() + k * padded_;
        if (Overflows(squares, a, b)) {
            if (b != nullptr && Overflows(zeros_.get(), a, b)) {
                // Too large for one 32-bit lane together: one at a time.
                Products(k, a, nullptr);
                Products(k, b, nullptr);
                return;
            }
            FlushProducts(k);
        }
        int32_t* pair = pair_.get();
        for (int32_t ch = 0; ch < chunks_; ++ch) {
            VI x = V::WidenRowUnsigned(a, job_.bands, ch * L);
            if (b != nullptr) x = V::OrI(x, V::ShiftToHighHalf(V::WidenRow(b, job_.bands, ch * L)));
            V::StoreI(pair + ch * L, x);
            // The diagonal, kept apart for the bound.
            V::StoreI(squares + ch * L, V::DotAdd16(V::LoadI(squares + ch * L), x, x));
        }
        int32_t* products = products_.get() + k * triangle_;
        for (int32_t c = 0; c < job_.bands; c += L) {
            // Columns c to c + L - 1 of rows c and below.
            const VI column = V::LoadI(pair + c);
            for (int32_t r = c; r < job_.bands; ++r) {
                int32_t* acc = products + offsets_.get()[r] + c;
                V::StoreI(acc, V::DotAdd16(V::LoadI(acc), column, V::Set1I(pair[r])));
            }
        }
    }

    void FlushSums(int32_t k) {
        int32_t* sums = sums_.get() + k * padded_;
        int64_t* bin = job_.mean_bins[k];
        for (int32_t j = 0; j < job_.bands; ++j) bin[j] += sums[j];
        std::memset(sums, 0, static_cast<size_t>(padded_) * 4);
        since_.get()[k] = 0;
    }

    void FlushProducts(int32_t k) {
        int64_t* bin = job_.product_bins[k];
        int32_t* squares = squares_.get() + k * padded_;
        if (squared_) {
            for (int32_t j = 0; j < job_.bands; ++j)
                bin[j * (j + 3) / 2] += static_cast<uint32_t>(squares[j]);
        } else {
            int32_t* products = products_.get() + k * triangle_;
            for (int32_t r = 0; r < job_.bands; ++r)
                for (int32_t c = 0; c <= r; c += L)
                    V::AddToBin64(bin + r * (r + 1) / 2 + c,
                                  V::LoadI(products + offsets_.get()[r] + c),
                                  Smaller(L, r + 1 - c));
            std::memset(products, 0, static_cast<size_t>(triangle_) * 4);
        }
        std::memset(squares, 0, static_cast<size_t>(padded_) * 4);
    }

    const BinJob& job_;
    const int32_t padded_;    // components, in whole blocks of lanes
    const int32_t chunks_;    // blocks of lanes per row
    const bool full_;         // all products
    const bool squared_;      // the squares only
    const int32_t triangle_;  // padded triangle of products per label, 0 without
    Buffer<int32_t> offsets_, sums_, since_, counts_;
    Buffer<int32_t> squares_;  // per label: the squares (all products: the diagonal's bound)
    Buffer<int32_t> products_;
    Buffer<int32_t> queued_, queue_;  // per label, the vectors queued for their products
    Buffer<int32_t> pair_, values_, zeros_;
};

template <class V>
bool Bin(const BinJob& job) {
    for (int32_t i = 0; i < job.count; ++i)
        if (job.labels[i] > job.rows) return false;
    BinPass<V> pass(job);
    if (!pass.Held()) return false;
    pass.Run();
    return true;
}

}  // namespace
