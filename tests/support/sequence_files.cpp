#include "sequence_files.h"

#include "tempdir.h"

std::string EncodeSequence16(const std::vector<int32_t>& values) {
    std::string bytes;
    for (int32_t v : values) {
        uint16_t u = static_cast<uint16_t>(v);
        bytes += static_cast<char>(u & 0xff);
        bytes += static_cast<char>(u >> 8);
    }
    return bytes;
}

void WriteSequenceFile(const std::string& path, const std::vector<int32_t>& values) {
    WriteFileText(path, EncodeSequence16(values));
}
