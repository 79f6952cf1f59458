#include "driver/vector_files.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "filesets/setmgr.h"
#include "system/fiomgr.h"

namespace {

// Half of the descriptor table, so that the output, sequence and log files
// always find a slot.
int32_t ShareOfOpenFileLimit() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    const rlim_t soft = limit.rlim_cur == RLIM_INFINITY ? rlim_t{1} << 20 : limit.rlim_cur;
    return static_cast<int32_t>(std::min<rlim_t>(soft / 2, rlim_t{1} << 20));
}

}  // namespace

int32_t VectorFiles::Capacity() {
    if (capacity_ == 0) capacity_ = std::max(1, ShareOfOpenFileLimit());
    return capacity_;
}

void VectorFiles::Open(SetMgr& vectors, int32_t s, FioMgr& file) {
    vectors.BuildName(s);
    if (s >= 0 && static_cast<size_t>(s) < entries_.size()) {
        const Entry& kept = entries_[static_cast<size_t>(s)];
        if (kept.descriptor >= 0) {
            file.Fio_Share(vectors.file_name(), kept.descriptor, kept.size);
            return;
        }
    }
    file.Fio_Open(vectors.file_name(), "read", 1, FioMgr::kDescriptorMethod);
    if (s < 0 || held_ >= Capacity()) return;
    if (static_cast<size_t>(s) >= entries_.size()) entries_.resize(static_cast<size_t>(s) + 1);
    Entry& entry = entries_[static_cast<size_t>(s)];
    entry.size = file.size();
    entry.descriptor = file.Fio_Keep();
    if (entry.descriptor >= 0) ++held_;
}

void VectorFiles::CloseAll() {
    for (Entry& entry : entries_)
        if (entry.descriptor >= 0) ::close(entry.descriptor);
    entries_.clear();
    held_ = 0;
}
