/*
 * Flattens the frames into 16-bit values, frame by frame and band by band, and writes the bytes;
 * no frame length is stored.
 */
#include "vector_files.h"

#include "le_coding.h"
#include "tempdir.h"

std::string EncodeVectorFile(const std::vector<Frame>& frames) {
    std::string bytes;
    for (const Frame& frame : frames)
        for (int16_t v : frame) PutLE16(bytes, v);
    return bytes;
}

void WriteVectorFile(const std::string& path, const std::vector<Frame>& frames) {
    WriteFileText(path, EncodeVectorFile(frames));
}
