/*
 * Reads and writes one file at a time by a handle or a descriptor method; both hold POSIX
 * descriptors, in separate members, and differ in flags, flushing and error codes. Fio_Open works
 * on the file itself, while Fio_Replace writes a temporary that Close flushes and then renames
 * over the path or hands to an active ReplacementScope. In shared mode, set by Fio_Share or
 * Fio_Keep, reads follow the object's own offset and Close leaves the descriptor open. Errors end
 * in Fail, and the code after a Fail call relies on its not returning.
 */
#include "system/fiomgr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system/close_faults.h"
#include "system/io_calls.h"
#include "system/logfile.h"
#include "system/output_replacement.h"
#include "system/sysmgr.h"
#include "system/trace.h"

namespace {

void Trace(const char* label, const char* description) {
    SysMgr_Trace(FioMgrTrace.Display, 1, label, description);
}

std::string Code(const char* prefix, int code) {
    return prefix + std::to_string(code);
}

// The handle method always creates the file, so a missing name can only be
// a missing directory on its path.
std::string HandleOpenSuffix(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return " - path not found";
        case EMFILE:
            return " - too many open files";
        case EACCES:
        case EPERM:
        case EISDIR:
            return " - file access violation";
        default:
            return Code(" - rc=", error);
    }
}

std::string DescriptorOpenSuffix(int error) {
    switch (error) {
        case ENOENT:
            return " - path/file not found";
        case EACCES:
        case EISDIR:
            return " - file access violation";
        case EINVAL:
            return " - invalid access flag given";
        case EMFILE:
            return " - too many open files";
        default:
            return Code(" - errno=", error);
    }
}

std::string WriteSuffix(int method, int error) {
    switch (error) {
        case EBADF:
            return " - invalid file handle";
        case EACCES:
        case EPERM:
            return " - file is read-only/locked";
        case ENOSPC:
            return " - no space left on device";
        default:
            return Code(method == FioMgr::kHandleMethod ? " - rc=" : " - errno=", error);
    }
}

std::string CloseSuffix(int method, int error) {
    if (method == FioMgr::kHandleMethod) return Code(" - rc=", error);
    return error == EBADF ? " - invalid file handle" : Code(" - errno=", error);
}

// "/data/out" gives "/data", "/out" gives "/" and a bare "out" gives ".".
std::string Folder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

FioMgr::FioMgr() {
    Trace("FioMgr -> Constructor", "Constructing FioMgr");
}

FioMgr::~FioMgr() {
    Trace("FioMgr -> Destructor", "Destroying instance of FioMgr");
    // Still open here only when a quit left the writing: never put in place.
    if (!temporary_.empty()) AbandonReplacement();
    // After an abandoned replacement nothing is open any more and this returns at once.
    Close();
}

void FioMgr::Fail(int16_t rc, const char* operation, const std::string& suffix) {
    // Callers build the suffix from errno before the call, so the cleanup here cannot change the
    // reported cause.
    if (!temporary_.empty()) AbandonReplacement();
    std::string message = std::string(operation) + " failed for " + path_ + suffix;
    SysMgr_Quit(rc, message.c_str());
}

void FioMgr::Fio_Open(const char* path, const char* mode, int /*binary*/, int method) {
    Trace("FioMgr -> Fio_Open", "Opening file");
    Close();  // one file at a time: never leak what was open
    shared_ = false;
    mapping_ = nullptr;
    path_ = path;
    size_ = 0;

    if (method == kHandleMethod) {
        // This method ignores mode and always empties the file.
        int handle = io::Open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (handle < 0) Fail(12, "Open", HandleOpenSuffix(errno));
        posix_fadvise(handle, 0, 0, POSIX_FADV_SEQUENTIAL);
        handle_ = handle;
        method_ = kHandleMethod;
        return;
    }

    // Any mode other than "read" or "write" leaves -1 and is refused as an invalid flag.
    int flags = -1;
    if (std::strcmp(mode, "read") == 0) flags = O_RDONLY;
    if (std::strcmp(mode, "write") == 0) flags = O_WRONLY | O_CREAT | O_TRUNC;
    if (flags < 0) Fail(5, "Open", DescriptorOpenSuffix(EINVAL));
    int descriptor = io::Open(path, flags | O_CLOEXEC, 0666);
    if (descriptor < 0) Fail(5, "Open", DescriptorOpenSuffix(errno));
    struct stat status {};
    // If fstat fails the file is still used, with size 0 from the zeroed status.
    if (fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
        // A directory opens for reading here, but it is no data file: refuse
        // it at the open, as a denied access, rather than at the first read.
        ::close(descriptor);
        Fail(5, "Open", DescriptorOpenSuffix(EISDIR));
    }
    descriptor_ = descriptor;
    method_ = kDescriptorMethod;
    size_ = status.st_size;
}

int32_t FioMgr::Read(void* buffer, int32_t count) {
    Trace("FioMgr -> Read", "Reading file");
    const size_t wanted = count < 0 ? 0 : static_cast<size_t>(count);
    ssize_t got;
    // A mapping is preferred, then a read at offset_ when shared, then a plain read at the
    // descriptor's own position. Interrupted reads are repeated.
    do {
        if (mapping_ != nullptr)
            got = io::ReadMapped(descriptor_, mapping_, static_cast<size_t>(size_), buffer, wanted,
                                 offset_);
        else
            got = shared_ ? io::ReadAt(descriptor_, buffer, wanted, offset_)
                          : io::Read(descriptor_, buffer, wanted);
    } while (got < 0 && errno == EINTR);
    // Only shared reads move offset_; a plain read moves the position kept by the system. A result
    // of 0 is returned as it is, not treated as a failure.
    if (got > 0 && shared_) offset_ += got;
    if (got < 0)
        Fail(6, "Read",
             errno == EBADF ? " - bad file handle/file locked" : Code(" - errno=", errno));
    return static_cast<int32_t>(got);
}

void FioMgr::Skip(int32_t offset) {
    Trace("FioMgr -> Skip", "Seeking file");
    // At offset 100, a skip of -100 goes back to the start and one of -101 fails.
    if (shared_) {
        // As a seek of the descriptor would: no position before the start.
        if (descriptor_ < 0 || offset_ + offset < 0) Fail(6, "Seek", "");
        offset_ += offset;
        return;
    }
    if (::lseek(descriptor_, offset, SEEK_CUR) < 0) Fail(6, "Seek", "");
}

int32_t FioMgr::Write(const void* data, int32_t count) {
    Trace("FioMgr -> Write", "Writing file");
    int target = method_ == kHandleMethod ? handle_ : descriptor_;
    const char* bytes = static_cast<const char*>(data);
    // A negative count writes nothing, yet is returned unchanged.
    size_t left = count < 0 ? 0 : static_cast<size_t>(count);
    while (left > 0) {
        ssize_t put = io::Write(target, bytes, left);
        if (put < 0 && errno == EINTR) continue;
        // A full device shows as a short write or as ENOSPC.
        if (put == 0 || (put < 0 && errno == ENOSPC))
            Fail(12, "Write", " - no space left on device");
        if (put < 0) Fail(12, "Write", WriteSuffix(method_, errno));
        // A short write goes on with the rest, so a normal return means that all bytes were
        // accepted.
        bytes += put;
        left -= static_cast<size_t>(put);
    }
    return count;
}

void FioMgr::Close() {
    Trace("FioMgr -> Close", "Closing file");
    // Must come first: a pending replacement uses the same members as a plain file, but has to be
    // renamed as well.
    if (!temporary_.empty()) {
        FinishReplacement();
        return;
    }
    if (method_ == kHandleMethod) {
        int handle = handle_;
        // Cleared before the calls that can fail, so that a later Close, such as the destructor's,
        // does not close the same number twice.
        handle_ = -1;
        method_ = kDescriptorMethod;
        // Write-through: the data reach the device before the handle goes.
        int rc = io::Flush(handle);
        // EINVAL means that the target, a pipe for example, cannot be synced; that is no error.
        if (rc == 0 || errno == EINVAL)
            rc = io::Close(handle);
        else
            ::close(handle);
        if (rc != 0) Fail(4, "Close", CloseSuffix(kHandleMethod, errno));
        return;
    }
    if (descriptor_ < 0) return;
    int descriptor = descriptor_;
    descriptor_ = -1;
    // The descriptor belongs to someone else in shared mode, so it is only forgotten here.
    if (shared_) {
        shared_ = false;
        mapping_ = nullptr;
        return;
    }
    int rc = io::Close(descriptor);
    // The injected failure comes after the real close, so a test leaks no descriptor.
    if (rc == 0 && FioMgr_CloseFails(path_)) {
        rc = -1;
        errno = EIO;
    }
    if (rc != 0) Fail(4, "Close", CloseSuffix(kDescriptorMethod, errno));
}

void FioMgr::Fio_Replace(const char* path, int method) {
    Trace("FioMgr -> Fio_Open", "Opening file");
    Close();
    shared_ = false;
    mapping_ = nullptr;
    path_ = path;
    size_ = 0;
    const bool handle = method == kHandleMethod;
    const int16_t rc = handle ? 12 : 5;
    const auto suffix = [handle](int error) {
        return handle ? HandleOpenSuffix(error) : DescriptorOpenSuffix(error);
    };
    const int access = handle ? O_RDWR : O_WRONLY;
    // The output as it stands must open for writing, as it would in place;
    // one that is not there yet is as open as its folder.
    struct stat old {};
    bool exists = false;
    // Opened without O_CREAT or O_TRUNC, so the check neither creates the output nor empties it.
    const int check = io::Open(path, access | O_CLOEXEC);
    if (check >= 0) {
        exists = fstat(check, &old) == 0;
        ::close(check);
    } else if (errno != ENOENT) {
        Fail(rc, "Open", suffix(errno));
    }
    const std::string temporary = TemporaryName(path);
    const int fd = io::Open(temporary.c_str(), access | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) Fail(rc, "Open", suffix(errno));
    Temporaries_Add(temporary);
    // From here on Close finishes the replacement, while Fail and the destructor abandon it. Set
    // only after the open succeeded, so a failed open leaves nothing to abandon.
    temporary_ = temporary;
    // The mask drops the file type bits. Unlike the mode given to open, fchmod is not reduced by
    // the umask.
    if (exists) fchmod(fd, old.st_mode & 07777);  // the new version keeps the old one's access
    if (handle) {
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        handle_ = fd;
        method_ = kHandleMethod;
    } else {
        descriptor_ = fd;
        method_ = kDescriptorMethod;
    }
}

void FioMgr::FinishReplacement() {
    const int method = method_;
    const int fd = method == kHandleMethod ? handle_ : descriptor_;
    // The data must be on the device before the rename, or a crash could leave the path naming an
    // incomplete file. On failure the descriptor is still in its member, so Fail closes it along
    // with discarding the temporary.
    if (io::Flush(fd) != 0 && errno != EINVAL) Fail(12, "Write", WriteSuffix(method, errno));
    // Cleared before the close, so that a failing close is not followed by a second one in
    // AbandonReplacement. temporary_ stays set until then so that the file is still discarded.
    handle_ = -1;
    descriptor_ = -1;
    method_ = kDescriptorMethod;
    if (io::Close(fd) != 0) Fail(4, "Close", CloseSuffix(method, errno));
    std::string temporary = std::move(temporary_);
    temporary_.clear();
    // An active scope takes over the temporary, and the path keeps its old contents for now.
    if (ReplacementScope* scope = ReplacementScope::Active()) {
        scope->Add({std::move(temporary), path_, method});
        return;
    }
    Fio_PutInPlace(temporary.c_str(), path_.c_str(), method);
}

void FioMgr::AbandonReplacement() {
    const int fd = method_ == kHandleMethod ? handle_ : descriptor_;
    // The plain close ignores errors, since the data are thrown away.
    if (fd >= 0) ::close(fd);
    handle_ = -1;
    descriptor_ = -1;
    method_ = kDescriptorMethod;
    Temporaries_Discard(temporary_);
    temporary_.clear();
}

void FioMgr::Fio_PutInPlace(const char* temporary, const char* path, int method) {
    path_ = path;
    if (io::Rename(temporary, path) != 0) {
        // Saved because discarding the temporary may change errno.
        const int error = errno;
        // Discarded by name, because FinishReplacement has already cleared temporary_ and Fail
        // would not find it.
        Temporaries_Discard(temporary);
        Fail(12, "Write", WriteSuffix(method, error));
    }
    Temporaries_Forget(temporary);
    // The rename lasts once the folder is on the device too.
    const int folder = io::Open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened for reading is no failure, as the rename has already taken
    // effect.
    if (folder < 0) return;
    const int flushed = io::Flush(folder);
    const int error = errno;
    ::close(folder);
    // The new file is already in place when this fails; only its lasting through a crash is in
    // doubt.
    if (flushed != 0 && error != EINVAL) Fail(12, "Write", WriteSuffix(method, error));
}

void FioMgr::Query(const char* path) {
    Trace("FioMgr -> Query", "Querying file statistics");
    path_ = path;
    size_ = 0;
    struct stat status {};
    // A path that cannot be examined gives size 0, not a failure.
    if (::stat(path, &status) == 0) size_ = status.st_size;
    if (FioMgrTrace.Debug >= 2) {
        Logfile& log = TrainingLogger();
        log.section("FioMgr: Query");
        log.print("%-24s %8ld", path_.c_str(), static_cast<long>(size_));
        log.flush();
        log.skip(1);
    }
}

void FioMgr::Fio_Share(const char* path, int descriptor, int64_t size, const char* mapping) {
    Trace("FioMgr -> Fio_Open", "Opening file");
    // Ends the use of the previous file before its members are overwritten.
    Close();
    path_ = path;
    descriptor_ = descriptor;
    size_ = size;
    method_ = kDescriptorMethod;
    shared_ = true;
    // The position is this object's own, so it starts at 0 wherever the descriptor stands.
    offset_ = 0;
    mapping_ = mapping;
}

void FioMgr::Fio_UseMapping(const char* mapping) {
    // Ignored outside shared mode, where offset_ does not advance and mapped reads would repeat
    // the same bytes.
    if (shared_) mapping_ = mapping;
}

int FioMgr::Fio_Keep() {
    // Refuses the handle method, a descriptor that is already shared and an object with nothing
    // open. Otherwise the caller must close the returned descriptor, as Close no longer does.
    if (method_ != kDescriptorMethod || shared_ || descriptor_ < 0) return -1;
    shared_ = true;
    offset_ = 0;  // just opened: nothing read yet
    return descriptor_;
}
