// The byte stream under the forest reader and the data hooks of nodes, trees
// and forests, with the little-endian encodings of the forest file.
// ForestFile is the host file the run opens for the reader; the forest file
// is read sequentially, so a stream needs no seek.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class TreeFile {
  public:
    TreeFile() = default;
    TreeFile(const TreeFile&) = delete;
    TreeFile& operator=(const TreeFile&) = delete;
    virtual ~TreeFile() = default;

    // Reads up to count bytes at the current position; returns the number
    // read, which is smaller only at the end of the file.
    virtual std::size_t Read(void* buffer, std::size_t count) = 0;
    // Writes count bytes; returns the number written.
    virtual std::size_t Write(const void* data, std::size_t count) = 0;
    // The file's name for messages.
    virtual const char* name() const { return ""; }
};

// A host file in binary mode. Closed by its destructor.
class ForestFile final : public TreeFile {
  public:
    ForestFile() = default;
    ~ForestFile() override;

    // mode "read" opens an existing file for reading, "write" creates or
    // truncates one for writing. False when the file cannot be opened.
    bool Open(const char* path, const char* mode = "read");
    void Close();
    bool is_open() const { return file_ != nullptr; }

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* data, std::size_t count) override;
    // The path of the last Open.
    const char* name() const override { return path_.c_str(); }
    // True once a read has failed (not merely met the end of the file).
    bool failed() const { return failed_; }

  private:
    std::FILE* file_ = nullptr;
    std::string path_;
    bool failed_ = false;
};

inline uint16_t DecodeLE16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline int32_t DecodeLE32(const unsigned char* p) {
    uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                 (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return static_cast<int32_t>(u);
}
inline void EncodeLE16(unsigned char* p, uint16_t value) {
    p[0] = static_cast<unsigned char>(value & 0xFF);
    p[1] = static_cast<unsigned char>(value >> 8);
}

// Reads one value of its width, little-endian. False, with value unchanged,
// when the file ends before all of its bytes could be read.
bool ReadByte(TreeFile& file, uint8_t& value);
bool ReadLE16(TreeFile& file, uint16_t& value);
bool ReadLE32(TreeFile& file, int32_t& value);
// Writes value as two little-endian bytes; false when they are not all written.
bool WriteLE16(TreeFile& file, uint16_t value);
