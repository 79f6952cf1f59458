/*
 * Puts a check in front of file operations that can make them fail on demand. A wrapper first asks
 * InjectedFailure, which counts the operation and decides from the shared counters whether to kill
 * the process, let the real call run, or set errno and report a failure. The counters are shared
 * by all threads under one mutex, while an atomic flag lets runs without injection skip the lock.
 */
#include "system/io_calls.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>

#include "system/io_faults.h"
#include "system/mapped_copy.h"

namespace {

// Injected failures; the counters change under the mutex only.
std::atomic<bool> g_counting{false};
int64_t g_after = 0;
int64_t g_count = 0;
int64_t g_met = 0;
int64_t g_kill_after = -1;  // none
std::mutex g_mutex;
std::atomic<bool> g_no_mappings{false};

// True, with errno set to error, when an injected failure takes this operation.
bool InjectedFailure(int error) {
    // This look without the lock keeps ordinary runs off the mutex; the second look, under it,
    // catches a clear that came in between.
    if (!g_counting.load(std::memory_order_relaxed)) return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_counting.load(std::memory_order_relaxed)) return false;
    ++g_met;
    // With g_kill_after at 2, two operations pass, each taking one off, and the third finds 0 and
    // dies here; -1 never matches.
    if (g_kill_after == 0) ::raise(SIGKILL);
    if (g_kill_after > 0) --g_kill_after;
    if (g_count == 0) return false;
    // With after 2 and count 1, two operations bring g_after down to 0, the third fails, and the
    // fourth returns at the zero g_count above.
    if (g_after > 0) {
        --g_after;
        return false;
    }
    --g_count;
    errno = error;
    return true;
}

}  // namespace

void FioMgr_FailOperations(int64_t after, int64_t count) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_after = after;
    g_count = count;
    g_met = 0;
    g_counting.store(true, std::memory_order_relaxed);
}

void FioMgr_KillAtOperation(int64_t after) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_kill_after = after;
    g_counting.store(true, std::memory_order_relaxed);
}

void FioMgr_ClearOperationFaults() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_after = 0;
    g_count = 0;
    // g_met is left alone, so the tally can still be read after the clear.
    g_kill_after = -1;
    g_counting.store(false, std::memory_order_relaxed);
}

int64_t FioMgr_PendingOperationFaults() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_count;
}

void FioMgr_FailMappings(bool every) {
    g_no_mappings.store(every, std::memory_order_relaxed);
}

int64_t FioMgr_OperationsMet() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_met;
}

namespace io {

int Open(const char* path, int flags, mode_t mode) {
    if (InjectedFailure(EACCES)) return -1;
    return ::open(path, flags, mode);
}

ssize_t Read(int descriptor, void* buffer, size_t count) {
    if (InjectedFailure(EIO)) return -1;
    return ::read(descriptor, buffer, count);
}

ssize_t ReadAt(int descriptor, void* buffer, size_t count, off_t offset) {
    if (InjectedFailure(EIO)) return -1;
    return ::pread(descriptor, buffer, count, offset);
}

ssize_t Write(int descriptor, const void* data, size_t count) {
    if (InjectedFailure(ENOSPC)) return -1;
    return ::write(descriptor, data, count);
}

int Flush(int descriptor) {
    if (InjectedFailure(EIO)) return -1;
    return ::fdatasync(descriptor);
}

int Close(int descriptor) {
    if (InjectedFailure(EIO)) {
        ::close(descriptor);  // the descriptor goes all the same, as after a real failure
        return -1;
    }
    return ::close(descriptor);
}

int Rename(const char* from, const char* to) {
    if (InjectedFailure(ENOSPC)) return -1;
    return std::rename(from, to);
}

const char* Map(int descriptor, size_t size) {
    if (InjectedFailure(ENOMEM)) return nullptr;
    if (g_no_mappings.load(std::memory_order_relaxed)) {
        errno = ENOMEM;
        return nullptr;
    }
    void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, descriptor, 0);
    // MAP_FAILED is not a null pointer, so it is turned into the nullptr that callers test for.
    return mapping == MAP_FAILED ? nullptr : static_cast<const char*>(mapping);
}

void Unmap(const char* mapping, size_t size) {
    ::munmap(const_cast<char*>(mapping), size);
}

ssize_t ReadMapped(int descriptor, const char* mapping, size_t size, void* buffer, size_t count,
                   off_t offset) {
    if (InjectedFailure(EIO)) return -1;
    const size_t start = static_cast<size_t>(offset);
    // start <= size must be tested before size - start, which would otherwise wrap round. With
    // size 100 and offset 90, a count of 10 is copied, while 11 goes to pread, as does a copy that
    // MappedCopy reports as failed.
    if (offset >= 0 && start <= size && count <= size - start &&
        MappedCopy(buffer, mapping + start, count))
        return static_cast<ssize_t>(count);
    return ::pread(descriptor, buffer, count, offset);
}

std::FILE* OpenStream(const char* path, const char* mode) {
    if (InjectedFailure(EACCES)) return nullptr;
    return std::fopen(path, mode);
}

size_t ReadStream(void* buffer, size_t size, size_t count, std::FILE* stream, bool& failed) {
    if (InjectedFailure(EIO)) {
        failed = true;
        return 0;
    }
    const size_t got = std::fread(buffer, size, count, stream);
    // A short count may only mean the end of the stream, so ferror decides. failed is never
    // cleared here: the caller must start it at false.
    if (got < count && std::ferror(stream) != 0) failed = true;
    return got;
}

}  // namespace io
