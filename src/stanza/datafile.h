// DataFile: the file part of a stanza file object — its path, its open flags
// and the whole file image after reading and descrambling. Stanza indexes the
// image in place.
//
// Open flags are the host's low-level open flags (<fcntl.h>): the access mode
// (O_RDONLY, O_WRONLY, O_RDWR), O_APPEND, O_CREAT and O_TRUNC. A writable file
// is one opened with an access mode other than O_RDONLY. Plain files are read
// as text (a CR LF pair reads as LF); scrambled files are read as binary and
// descrambled; they can only be opened read-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "system/logfile.h"

// Text-mode reading of a plain file: drops the CR of every CR LF pair in
// place and returns the new length.
size_t DropCarriageReturns(char* bytes, size_t length);

// True when the file's first byte has bit 7 set. A file that cannot be
// opened or read, or is empty, counts as plain.
bool IsScrambledFile(const char* path);

class DataFile {
  public:
    explicit DataFile(Logfile& log) : log_(&log) {}
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    const char* path() const { return path_.c_str(); }
    int flags() const { return flags_; }
    uint32_t length() const { return length_; }
    // The image: length bytes, with room for one more.
    const char* image() const { return image_.get(); }
    bool scrambled() const { return scrambled_; }
    bool writable() const;
    bool write_only() const;

  protected:
    // Checks the flags, opens, reads and descrambles the file. Returns 0 or
    // the negative code of Stanza::open, with its message in the log; on
    // failure the object is left empty.
    int load(const char* path, int flags);
    void release();
    // One line into the log, flushed.
    void Report(const char* format, ...) const RAMULEX_PRINTF(2, 3);

    char* image_data() { return image_.get(); }
    void set_length(uint32_t length) { length_ = length; }
    Logfile& log() const { return *log_; }

  private:
    int read_image(int fd, bool second_descriptor);

    Logfile* log_;
    std::unique_ptr<char[]> image_;
    std::string path_;
    uint32_t length_ = 0;
    int flags_ = 0;
    bool scrambled_ = false;
};
