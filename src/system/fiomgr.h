// FioMgr: access to one binary data file at a time. Every failure ends the
// run through SysMgr_Quit with a message that names the operation, the path
// and the cause, so callers never test for I/O errors.
//
// Method 1 reads and writes through a file descriptor. Method 0 creates (or
// replaces) a file for writing with sequential access, and makes it
// write-through: its data reach the device before the file is closed.
//
// Outputs are replaced whole (Fio_Replace, output_replacement.h): written
// under a temporary name, flushed to the device and renamed over the output.
#pragma once

#include <cstdint>
#include <string>

class FioMgr {
  public:
    static constexpr int kHandleMethod = 0;
    static constexpr int kDescriptorMethod = 1;

    FioMgr();
    ~FioMgr();
    FioMgr(const FioMgr&) = delete;
    FioMgr& operator=(const FioMgr&) = delete;

    // mode is "read" or "write"; binary selects untranslated I/O (always the
    // case on this platform); method 1 descriptor, 0 handle. A directory is
    // refused as an open failure with the access-violation suffix.
    void Fio_Open(const char* path, const char* mode, int binary, int method);
    // Opens a new version of the output path for writing, with method 1 or
    // 0, under its temporary name; every message names path. A path that
    // cannot be opened for writing fails as Fio_Open would, before the
    // temporary is made. Close flushes the new version to the device and
    // puts it in place, or leaves that to the thread's ReplacementScope. A
    // failure removes the temporary and leaves the old file as it was.
    void Fio_Replace(const char* path, int method);
    // Renames the finished temporary over path and makes the rename last; a
    // failure removes the temporary and ends the run as a write of path.
    void Fio_PutInPlace(const char* temporary, const char* path, int method);
    // Reads up to count bytes; returns the number read, 0 at end of file.
    int32_t Read(void* buffer, int32_t count);
    // Moves the position by offset bytes from where it is.
    void Skip(int32_t offset);
    // Writes all count bytes; returns count.
    int32_t Write(const void* data, int32_t count);
    // Closes whatever is open; nothing open is left unchanged.
    void Close();
    // Sets path and size from the file's status without opening it (size 0
    // when the file cannot be examined).
    void Query(const char* path);
    // Reads from a descriptor that its owner keeps open (a cache of open
    // files), at a position of this manager's own, from the start; Close
    // only forgets it. Traces as an open. mapping, when not null, is the
    // owner's read-only mapping of the file's first size bytes: reads copy
    // from it instead of reading the descriptor (io::ReadMapped), with the
    // same results, failures and messages.
    void Fio_Share(const char* path, int descriptor, int64_t size, const char* mapping = nullptr);
    // Makes the reads of a kept file (Fio_Keep) copy from its owner's
    // mapping of its first size() bytes, as Fio_Share does.
    void Fio_UseMapping(const char* mapping);
    // Hands the descriptor of the file just opened for reading to the
    // caller, who closes it; the manager goes on reading it as shared.
    // -1, and nothing changed, when no such file is open.
    int Fio_Keep();

    const char* path() const { return path_.c_str(); }
    int64_t size() const { return size_; }
    int method() const { return method_; }
    int descriptor() const { return descriptor_; }

  private:
    // Removes a new version not yet in place, then ends the run.
    [[noreturn]] void Fail(int16_t rc, const char* operation, const std::string& suffix);
    // Flushes and closes a new version; it then waits or goes in place.
    void FinishReplacement();
    // Closes and removes a new version not yet finished.
    void AbandonReplacement();

    std::string path_ = " ";
    int descriptor_ = -1;
    int64_t size_ = 0;
    int16_t method_ = kDescriptorMethod;
    int handle_ = -1;
    bool shared_ = false;  // descriptor_ is another's; offset_ is the position
    int64_t offset_ = 0;
    const char* mapping_ = nullptr;  // the owner's mapping of a shared file, or null
    std::string temporary_;          // the new version being written, or empty
};
