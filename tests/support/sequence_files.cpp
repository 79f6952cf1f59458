/*
 * Encodes a list of integers through PutLE16 in list order and writes the bytes, with no header or
 * count.
 */
#include "sequence_files.h"

#include "le_coding.h"
#include "tempdir.h"

std::string EncodeSequence16(const std::vector<int32_t>& values) {
    std::string bytes;
    for (int32_t v : values) PutLE16(bytes, v);
    return bytes;
}

void WriteSequenceFile(const std::string& path, const std::vector<int32_t>& values) {
    WriteFileText(path, EncodeSequence16(values));
}
