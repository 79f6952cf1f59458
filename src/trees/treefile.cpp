/*
 * Supplies the forest reader's bytes from a host file and assembles them into little-endian
 * values. The typed readers go through ReadFully into a local buffer and assign the result only
 * when every byte arrived.
 */
#include "trees/treefile.h"

#include <cstring>

#include "system/io_calls.h"

namespace {

// Reads exactly count bytes unless the file ends first; returns the number read.
std::size_t ReadFully(TreeFile& file, unsigned char* buffer, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        // Read may return fewer bytes than asked, so the loop continues until a read returns 0.
        std::size_t n = file.Read(buffer + got, count - got);
        if (n == 0) break;
        got += n;
    }
    return got;
}

}  // namespace

ForestFile::~ForestFile() {
    Close();
}

// An already open file is closed first, and the failure flag starts afresh. Any mode other than
// "write" opens for reading.
bool ForestFile::Open(const char* path, const char* mode) {
    Close();
    path_ = path;
    failed_ = false;
    const char* host_mode = std::strcmp(mode, "write") == 0 ? "wb" : "rb";
    file_ = io::OpenStream(path, host_mode);
    return file_ != nullptr;
}

void ForestFile::Close() {
    if (file_ != nullptr) std::fclose(file_);
    // Cleared so that a second Close, or the destructor after it, does nothing.
    file_ = nullptr;
}

std::size_t ForestFile::Read(void* buffer, std::size_t count) {
    if (file_ == nullptr) return 0;
    return io::ReadStream(buffer, 1, count, file_, failed_);
}

std::size_t ForestFile::Write(const void* data, std::size_t count) {
    if (file_ == nullptr) return 0;
    return std::fwrite(data, 1, count, file_);
}

bool ReadByte(TreeFile& file, uint8_t& value) {
    unsigned char b[1];
    if (ReadFully(file, b, 1) < 1) return false;
    value = b[0];
    return true;
}

bool ReadLE16(TreeFile& file, uint16_t& value) {
    unsigned char b[2];
    if (ReadFully(file, b, 2) < 2) return false;
    value = DecodeLE16(b);
    return true;
}

bool ReadLE32(TreeFile& file, int32_t& value) {
    unsigned char b[4];
    // A short read still uses up the bytes it got.
    if (ReadFully(file, b, 4) < 4) return false;
    value = DecodeLE32(b);
    return true;
}

bool WriteLE16(TreeFile& file, uint16_t value) {
    unsigned char b[2];
    EncodeLE16(b, value);
    return file.Write(b, 2) == 2;
}
