#include "driver/vector_files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "filesets/setmgr.h"
#include "system/fiomgr.h"
#include "system/io_calls.h"
#include "system/mapped_copy.h"

namespace {

// The table is grown beyond the kept files for the output, sequence and log
// files of every thread.
constexpr int kSpareDescriptors = 64;
int32_t ShareOfOpenFileLimit() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    const rlim_t soft = limit.rlim_cur == RLIM_INFINITY ? rlim_t{1} << 20 : limit.rlim_cur;
    return static_cast<int32_t>(std::min<rlim_t>(soft / 2, rlim_t{1} << 20));
}

// Mappings take address space, which a limit on it shares out among the
// threads when the phones start (address_budget.h): under a limit the kept
// files are read, not mapped.
bool MappingsAllowed() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return false;
    return MappedCopy_Prepare();
}

}  // namespace

void VectorFiles::Prepare(const SetMgr& vectors) {
    std::lock_guard<std::mutex> lock(prepare_);
    if (prepared_.load(std::memory_order_relaxed)) return;
    if (capacity_ == kHalfTheLimit) capacity_ = std::max(1, ShareOfOpenFileLimit());
    mapping_ = MappingsAllowed();
    count_ = std::max<int32_t>(0, vectors.count());
    entries_ = std::make_unique<Entry[]>(static_cast<size_t>(count_));
    prepared_.store(true, std::memory_order_release);
}

void VectorFiles::Reserve(const SetMgr& vectors, int32_t capacity) {
    {
        std::lock_guard<std::mutex> lock(prepare_);
        capacity_ = std::max(0, capacity);
    }
    if (!prepared_.load(std::memory_order_acquire)) Prepare(vectors);
    GrowTable();
}

void VectorFiles::GrowTable() const {
    // A descriptor at the highest number needed grows the table once; a
    // table that cannot grow that far is left as it is.
    const int top = std::min(count_, capacity_) + kSpareDescriptors;
    const int probe = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, top);
    if (probe >= 0) ::close(probe);
}

void VectorFiles::Open(SetMgr& vectors, int32_t s, FioMgr& file) {
    if (!prepared_.load(std::memory_order_acquire)) Prepare(vectors);
    if (s >= 0 && s < count_) {
        const Entry& entry = entries_[static_cast<size_t>(s)];
        const int kept = entry.descriptor.load(std::memory_order_acquire);
        if (kept >= 0) {
            file.Fio_Share(entry.name.c_str(), kept, entry.size, entry.mapping);
            return;
        }
    }
    vectors.BuildName(s);
    file.Fio_Open(vectors.file_name(), "read", 1, FioMgr::kDescriptorMethod);
    if (s < 0 || s >= count_) return;
    // Not kept yet: opened as file's own. Threads that select the same new
    // sentence at once each open it rather than wait for each other; the
    // first to claim the entry keeps its descriptor.
    Entry& entry = entries_[static_cast<size_t>(s)];
    int expected = kUnopened;
    if (!entry.descriptor.compare_exchange_strong(expected, kClaimed)) return;
    if (held_.fetch_add(1) >= capacity_) {
        held_.fetch_sub(1);
        entry.descriptor.store(kUnopened);
        return;
    }
    entry.size = file.size();
    entry.name = vectors.file_name();
    const int descriptor = file.Fio_Keep();
    entry.mapping = descriptor >= 0 ? Map(descriptor, entry.size) : nullptr;
    if (entry.mapping != nullptr) mapped_.fetch_add(1);
    file.Fio_UseMapping(entry.mapping);
    entry.descriptor.store(descriptor, std::memory_order_release);
}

const char* VectorFiles::Map(int descriptor, int64_t size) const {
    if (!mapping_ || size <= 0 || static_cast<uint64_t>(size) > SIZE_MAX) return nullptr;
    return io::Map(descriptor, static_cast<size_t>(size));
}

void VectorFiles::CloseAll() {
    std::lock_guard<std::mutex> lock(prepare_);
    Close();
}

void VectorFiles::Close() {
    for (int32_t s = 0; s < count_; ++s) {
        Entry& entry = entries_[static_cast<size_t>(s)];
        const int descriptor = entry.descriptor.exchange(-1);
        if (descriptor < 0) continue;
        if (entry.mapping != nullptr) io::Unmap(entry.mapping, static_cast<size_t>(entry.size));
        ::close(descriptor);
    }
    entries_.reset();
    count_ = 0;
    held_ = 0;
    mapped_ = 0;
    prepared_ = false;
}
