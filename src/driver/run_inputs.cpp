/*
 * Loads the inputs that last for the whole run and manages the pool of Qx bins. The FLP map must
 * be read before CreateLeafPointers, which takes its size from the number of distids found there.
 * Provide fills the pool, Lend hands its bins out in order, and Restart makes them all available
 * again for the next phone. Input that cannot be opened or is too short ends the run, so callers
 * get no error to handle.
 */
#include "driver/run_inputs.h"

#include <sys/stat.h>

#include <bit>
#include <climits>
#include <cstdio>
#include <new>

#include "driver/report.h"
#include "system/bitmgr.h"
#include "system/io_calls.h"
#include "system/sysmgr.h"
#include "trees/qx.h"

static_assert(sizeof(FlpEntry) == 6, "an FLP map entry holds one 6-byte record");

namespace {

constexpr int32_t kDimension = 50;
constexpr int32_t kChunkRecords = 1024;

// Reads up to count records of size bytes, a chunk at a time, giving each to
// take(index, bytes). Returns the number of whole records read; a failing
// read ends it as the end of the file does.
template <class Take>
int32_t ReadRecords(std::FILE* file, int32_t size, int32_t count, Take take) {
    // The buffer has room for records of at most 8 bytes; the callers use 6 and 4.
    unsigned char chunk[kChunkRecords * 8];
    int32_t done = 0;
    bool failed = false;
    while (done < count) {
        // A count of 2500 is read in chunks of 1024, 1024 and 452 records.
        const int32_t want = count - done < kChunkRecords ? count - done : kChunkRecords;
        const auto got = static_cast<int32_t>(io::ReadStream(chunk, size, want, file, failed));
        for (int32_t i = 0; i < got; ++i) take(done + i, chunk + i * size);
        done += got;
        if (got < want) break;
    }
    return done;
}

}  // namespace

// ---- QxBins

Qx* QxBins::NewQx() {
    // A failed allocation gives null instead of an exception, and Provide turns that into the
    // fatal message.
    Qx* bin = new (std::nothrow) Qx;
    if (bin != nullptr) bin->Allocate(kDimension, 0);
    // A bin without its arrays would silently drop every vector given to it.
    if (bin != nullptr && bin->dimension() != kDimension) {
        delete bin;
        bin = nullptr;
    }
    return bin;
}

// The pool is replaced, not extended, so bins lent earlier become invalid when it grows.
void QxBins::Provide(int32_t leaves) {
    if (leaves <= count_) return;
    Release();
    bins_ = static_cast<Qx**>(BitMgr_Alloc(leaves, sizeof(Qx*), "Pointers to bins"));
    for (int32_t i = 0; i < leaves; ++i) {
        Qx* bin = maker_();
        if (bin == nullptr) SysMgr_Quit(1, "ERROR: Unable to allocate Qx bin");
        bins_[i] = bin;
        // The count rises with each finished bin, so it covers only array entries that have been
        // set.
        count_ = i + 1;
    }
}

Qx* QxBins::Lend() {
    if (used_ >= count_) return nullptr;
    Qx* bin = bins_[used_++];
    // Clearing here keeps the sums of the previous phone out of the new leaf.
    bin->Clear(0);
    return bin;
}

void QxBins::Release() {
    for (int32_t i = 0; i < count_; ++i) delete bins_[i];
    if (bins_ != nullptr) BitMgr_Free(bins_);
    bins_ = nullptr;
    count_ = 0;
    used_ = 0;
}

// ---- RunInputs

QxForest* RunInputs::NewForest() {
    return new (std::nothrow) QxForest;
}

void RunInputs::ReadFlpMap(const char* path) {
    struct stat status {};
    if (::stat(path, &status) != 0) QuitWith(9, "ERROR: can't stat file %s", path);
    // The division drops an incomplete last record: 20 bytes give 3 records.
    const int64_t records = status.st_size / 6;
    // A count beyond any request BitMgr grants is left for it to refuse.
    const int32_t n = records < INT32_MAX ? static_cast<int32_t>(records) : INT32_MAX - 1;
    // One extra entry is needed because distids start at 1; the cap above keeps n + 1 from
    // overflowing.
    flp_map_ = static_cast<FlpEntry*>(BitMgr_Alloc(n + 1, sizeof(FlpEntry), "FLP Map"));
    distids_ = n;
    std::FILE* file = io::OpenStream(path, "rb");
    if (file == nullptr) QuitWith(9, "ERROR: can't open file %s", path);
    const int32_t read = ReadRecords(file, 6, n, [this](int32_t i, const unsigned char* bytes) {
        flp_map_[i + 1] = {DecodeLE16(bytes), DecodeLE16(bytes + 2), DecodeLE16(bytes + 4)};
    });
    std::fclose(file);
    flp_map_[0] = {};
    if (read < n) QuitWith(9, "ERROR: Size of FLP map does match what was read in %s", path);
}

void RunInputs::ReadPriors(const char* path, int32_t phones) {
    priors_ = static_cast<float*>(BitMgr_Alloc(phones, sizeof(float), "Priors"));
    std::FILE* file = io::OpenStream(path, "rb");
    if (file == nullptr) QuitWith(11, "ERROR: Can't open prior file %s", path);
    const int32_t read = ReadRecords(file, 4, phones, [this](int32_t i, const unsigned char* b) {
        // The bytes are decoded as a little-endian integer first, so the result does not depend on
        // the machine's byte order.
        priors_[i] = std::bit_cast<float>(static_cast<uint32_t>(DecodeLE32(b)));
    });
    std::fclose(file);
    if (read < phones) QuitWith(11, "ERROR: Can't read prior file %s", path);
}

void RunInputs::CreateLeafPointers() {
    d2leaf.Create(distids_);
}

void RunInputs::OpenForest(const char* path) {
    forest_ = forest_maker_();
    if (forest_ == nullptr) SysMgr_Quit(1, "ERROR: Unable to allocate forest");
    if (!forest_file_.Open(path, "read")) QuitWith(11, "ERROR: Can't open flp tree file %s", path);
}

// The lock lets phones on different threads delete their trees in the shared forest; without a
// forest nothing happens.
void RunInputs::DeleteTree(int32_t index) {
    std::lock_guard<std::mutex> lock(forest_lock_);
    if (forest_ != nullptr) forest_->Delete_Tree(index);
}

// This does not take the forest lock, so every phone must have finished. The pointers are cleared,
// so a second call does not free the map, priors or forest again.
void RunInputs::Release(int32_t phones) {
    forest_file_.Close();
    if (flp_map_ != nullptr) BitMgr_Free(flp_map_);
    flp_map_ = nullptr;
    distids_ = 0;
    if (priors_ != nullptr) BitMgr_Free(priors_);
    priors_ = nullptr;
    bins_.Release();
    d2leaf.Release();
    if (forest_ != nullptr) {
        for (int32_t i = 0; i <= phones; ++i) forest_->Delete_Tree(i);
        delete forest_;
        forest_ = nullptr;
    }
}
