// The pattern every training-data buffer manager follows.
//
// - A manager's first field is an 80-character name: " " at construction,
//   and the path of every file it opens, which is passed to FioMgr so that
//   FioMgr's messages name it (BufferName).
// - A buffer of many equal elements has a storage kind: 1 contiguous (one
//   block, row i at a fixed stride), 0 partitioned (one block per row). The
//   kind is decided at creation by BitMgr_Check on the buffer's total size.
//   Users address elements only through the row pointers (RowStorage).
// - Every walk over the elements branches on the kind; any other value ends
//   the run with code 7 and the operation's own partition message.
// - All memory comes from BitMgr under labels that its messages quote.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

#include "system/bitmgr.h"
#include "system/fiomgr.h"
#include "system/fixed_text.h"
#include "system/sysmgr.h"
#include "system/trace.h"

// The files hold little-endian 16-bit integers and IEEE single-precision
// values, and the managers read and write rows straight from memory.
static_assert(std::endian::native == std::endian::little,
              "buffer files are read and written in host byte order");
static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4,
              "covariance and rotation files hold IEEE single-precision values");

namespace storage {

constexpr int16_t kPartitioned = 0;
constexpr int16_t kContiguous = 1;

// Contiguous when count * size bytes are within BitMgr's limit and can be had now.
inline int16_t DecideKind(int32_t count, int32_t size) {
    return BitMgr_Check(count, size) ? kContiguous : kPartitioned;
}

// "contiguous" or "partitioned", for the creation reports.
inline const char* KindWord(int16_t kind) {
    return kind == kContiguous ? "contiguous" : "partitioned";
}

// An invalid storage kind: code 7 with the operation's partition message.
[[noreturn]] inline void PartitionError(const char* message) {
    SysMgr_Quit(7, message);
}

// The trace entry at the start of every manager operation.
inline void TraceOp(const TraceRecord& record, const char* label, const char* description) {
    SysMgr_Trace(record.Display, 1, label, description);
}

}  // namespace storage

// The manager's name field: the path of the file it last opened.
class BufferName {
  public:
    // Copies path; a path that does not fit ends the run (code 5) instead of
    // opening a shortened name.
    void SetPath(const char* path);
    const char* c_str() const { return text_.c_str(); }

  private:
    FixedText<80> text_{" "};
};

// Element storage of a many-row buffer, addressed through row pointers.
// Labels name the row-pointer array, the single block and the row blocks.
struct RowLabels {
    const char* pointers;
    const char* contiguous;
    const char* partitioned;
};

template <class T>
class RowStorage {
  public:
    RowStorage() = default;
    ~RowStorage() = default;  // owners release explicitly, with their own messages
    RowStorage(const RowStorage&) = delete;
    RowStorage& operator=(const RowStorage&) = delete;

    // Allocates the row-pointer array, then the storage of the given kind for
    // rows x width elements. Returns false when the kind is neither 0 nor 1
    // (the caller reports it); the pointer array is then kept for release.
    bool Create(int16_t kind, int32_t rows, int32_t width, const RowLabels& labels) {
        AllocatePointers(rows, labels.pointers);
        return AllocateRows(kind, width, labels);
    }

    // As above, with the kind decided by BitMgr_Check on the total size once
    // the pointer array is held.
    bool Create(int32_t rows, int32_t width, const RowLabels& labels) {
        AllocatePointers(rows, labels.pointers);
        return AllocateRows(storage::DecideKind(rows, width * int32_t{sizeof(T)}), width, labels);
    }

    // The two steps of Create, for owners that allocate other arrays between them.
    void AllocatePointers(int32_t rows, const char* label) {
        rows_ = static_cast<T**>(BitMgr_Alloc(rows, sizeof(T*), label));
        count_ = rows;
        // A row allocation that ends the run part way leaves the rest unset
        // for Release.
        for (int32_t i = 0; i < count_; ++i) rows_[i] = nullptr;
    }
    bool AllocateRows(int16_t kind, int32_t width, const RowLabels& labels) {
        kind_ = kind;
        if (kind == storage::kContiguous) {
            T* block = static_cast<T*>(
                BitMgr_Alloc(count_, width * int32_t{sizeof(T)}, labels.contiguous));
            for (int32_t i = 0; i < count_; ++i) rows_[i] = block + static_cast<int64_t>(i) * width;
            block_ = block;
            return true;
        }
        if (kind == storage::kPartitioned) {
            for (int32_t i = 0; i < count_; ++i)
                rows_[i] = static_cast<T*>(BitMgr_Alloc(width, sizeof(T), labels.partitioned));
            return true;
        }
        return false;
    }

    // Writes rows 0 to count - 1 of width elements: one Write for contiguous
    // storage, one per row for partitioned storage. Returns false, writing
    // nothing, when the kind is invalid.
    bool WriteRows(FioMgr& file, int32_t count, int32_t width) const {
        const int32_t row_bytes = width * int32_t{sizeof(T)};
        if (kind_ == storage::kContiguous) {
            if (count > 0) file.Write(rows_[0], count * row_bytes);
            return true;
        }
        if (kind_ == storage::kPartitioned) {
            for (int32_t i = 0; i < count; ++i) file.Write(rows_[i], row_bytes);
            return true;
        }
        return false;
    }

    // Releases the element storage, then the row-pointer array. Returns false
    // (releasing nothing but the pointer array) when the kind is invalid.
    bool Release() {
        if (rows_ == nullptr) return true;
        bool valid = true;
        if (kind_ == storage::kPartitioned) {
            for (int32_t i = 0; i < count_; ++i) {
                if (rows_[i] != nullptr) BitMgr_Free(rows_[i]);
                rows_[i] = nullptr;
            }
        } else if (kind_ == storage::kContiguous) {
            if (block_ != nullptr) BitMgr_Free(block_);
            block_ = nullptr;
        } else {
            valid = false;
        }
        BitMgr_Free(rows_);
        rows_ = nullptr;
        count_ = 0;
        return valid;
    }

    T** rows() const { return rows_; }
    int16_t kind() const { return kind_; }
    void set_kind(int16_t kind) { kind_ = kind; }
    bool created() const { return rows_ != nullptr; }

  private:
    T** rows_ = nullptr;
    T* block_ = nullptr;
    int32_t count_ = 0;
    int16_t kind_ = storage::kPartitioned;
};
