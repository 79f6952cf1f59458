/*
 * Brings a whole file into memory and keeps it with its path and open flags. load first rejects
 * bad flag combinations, then uses the first byte to tell scrambled from plain, checks that a
 * writable path can be written, and only then opens the file and has read_image fill and decode
 * the buffer. Each failure passes through release, so no partial image remains, and no descriptor
 * outlives load.
 */
#include "stanza/datafile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <limits>
#include <new>

#include "stanza/descrambler.h"

namespace {

// Whether a writable open may go ahead: an existing file must be writable, a
// missing one must be creatable (it is created and removed again).
bool CanWrite(const char* path) {
    struct stat info;
    if (::stat(path, &info) == 0) return ::access(path, W_OK) == 0;
    // O_EXCL makes the call fail if the file has appeared since the stat, so the unlink removes
    // only a file created here. Removing it again lets the real open decide with its own flags:
    // without O_CREAT a missing file still fails.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(path);
    return true;
}

}  // namespace

size_t DropCarriageReturns(char* bytes, size_t length) {
    size_t out = 0;
    for (size_t i = 0; i < length; ++i) {
        // Only a CR directly before an LF goes: "a\r\nb" shrinks from 4 bytes to 3, while a lone
        // CR or one in last place stays. The write position never passes the read position, which
        // makes the in-place copy work.
        if (bytes[i] == '\r' && i + 1 < length && bytes[i + 1] == '\n') continue;
        bytes[out++] = bytes[i];
    }
    return out;
}

bool IsScrambledFile(const char* path) {
    int fd = ::open(path, O_RDONLY);
    if (fd < 0) return false;
    unsigned char first = 0;
    ssize_t n = ::read(fd, &first, 1);
    ::close(fd);
    return n == 1 && (first & 0x80) != 0;
}

bool DataFile::writable() const {
    // The access mode is a field to be masked and compared, not a set of independent bits;
    // O_RDONLY is commonly 0 and cannot be tested as a flag.
    return (flags_ & O_ACCMODE) != O_RDONLY;
}

bool DataFile::write_only() const {
    return (flags_ & O_ACCMODE) == O_WRONLY;
}

void DataFile::Report(const char* format, ...) const {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text goes through "%s" so that a percent sign in a path is not read as a
    // format. Text beyond 1023 characters is cut.
    log_->print("%s", text);
    log_->flush();
}

void DataFile::release() {
    image_.reset();
    path_.clear();
    length_ = 0;
    flags_ = 0;
    scrambled_ = false;
}

int DataFile::load(const char* path, int flags) {
    // A failed load therefore also drops the file held before. The path must not be this object's
    // own path(), which is cleared here.
    release();
    flags_ = flags;
    int access = flags & O_ACCMODE;
    bool wants_write = access != O_RDONLY;
    int rc = 0;
    if (access == O_RDONLY && (flags & O_TRUNC) != 0) {
        Report("ERROR: Stanza::open called with O_TRUNC and O_RDONLY, but this is invalid");
        rc = -12;
    } else if (path == nullptr || path[0] == '\0') {
        Report("ERROR: DataFile::open called with no filename, but this is invalid");
        rc = -3;
    } else if (wants_write && (flags & O_APPEND) != 0) {
        Report("ERROR: Stanza::open called for writeable and O_APPEND, but this is invalid");
        rc = -42;
    }
    if (rc != 0) {
        release();
        return rc;
    }

    // This test must precede the open: with O_TRUNC the open itself would already have emptied the
    // scrambled file.
    scrambled_ = IsScrambledFile(path);
    if (wants_write && scrambled_) {
        Report("ERROR: Encrypted stanza file can only be accessed read-only");
        release();
        return -44;
    }
    if (wants_write && !CanWrite(path)) {
        Report("ERROR: Stanza::open with write mode, but cannot write file");
        release();
        return -3;
    }

    int fd = ::open(path, flags, 0666);
    if (fd < 0) {
        // errno is saved before Report, whose calls may change it. A missing file opened with
        // exactly O_RDONLY returns -1 without a message; with further flags it is reported.
        int error = errno;
        if (!(flags == O_RDONLY && error == ENOENT))
            Report(
                "ERROR: Stanza::open called, but system open failed for %s, mode = %d, errno = %d",
                path, flags, error);
        release();
        return -1;
    }

    // A write-only descriptor cannot read: the image comes through a second
    // one opened read-write with otherwise the same flags.
    int reader = fd;
    if (access == O_WRONLY) {
        reader = ::open(path, (flags & ~O_ACCMODE) | O_RDWR, 0666);
        if (reader < 0) {
            Report("ERROR: Stanza::open called with writeonly, but reopen with read access failed");
            ::close(fd);
            release();
            return -5;
        }
    }
    rc = read_image(reader, reader != fd);
    if (reader != fd) ::close(reader);
    ::close(fd);
    if (rc != 0) {
        release();
        return rc;
    }
    // Set last, so a non-empty path means that the load succeeded.
    path_ = path;
    return 0;
}

int DataFile::read_image(int fd, bool second_descriptor) {
    const char* read_failed = second_descriptor
                                  ? "ERROR: Stanza::open called but system read2 failed"
                                  : "ERROR: Stanza::open called but system read failed";
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        Report("%s", read_failed);
        return -5;
    }
    // The image length is 32-bit and the image needs one byte more.
    if (info.st_size < 0 ||
        static_cast<uint64_t>(info.st_size) >= std::numeric_limits<uint32_t>::max()) {
        Report("ERROR: Stanza::open called, but can't allocate file image");
        return -6;
    }
    size_t size = static_cast<size_t>(info.st_size);
    // The nothrow form turns a lack of memory into code -6 instead of an exception. Because of the
    // extra byte, an empty file also gets a non-null image.
    image_.reset(new (std::nothrow) char[size + 1]);
    if (!image_) {
        Report("ERROR: Stanza::open called, but can't allocate file image");
        return -6;
    }
    if (::lseek(fd, 0, SEEK_SET) < 0) {
        Report("%s", read_failed);
        return -5;
    }
    size_t got = 0;
    // read may deliver less than asked, so the loop continues until the size is reached. An early
    // end means the file shrank after fstat, and the bytes actually read become the length.
    while (got < size) {
        ssize_t n = ::read(fd, image_.get() + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Report("%s", read_failed);
            return -5;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }

    if (scrambled_) {
        DescrambleImage(image_.get(), got);
    } else {
        got = DropCarriageReturns(image_.get(), got);
    }
    length_ = static_cast<uint32_t>(got);
    return 0;
}
