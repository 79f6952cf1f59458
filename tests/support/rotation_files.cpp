/*
 * Encodes the two kinds of rotation matrix file field by field, in the order the format lays down,
 * and writes the bytes in one go.
 */
#include "rotation_files.h"

#include "le_coding.h"
#include "tempdir.h"

namespace {
// Puts no count before the values, so their number in the file can only be told from the header.
void PutFloats(std::string& out, const std::vector<float>& values) {
    for (float v : values) PutFloat32(out, v);
}
}  // namespace

std::string EncodeSecondRotation(const SecondRotationFile& file) {
    std::string bytes;
    PutLE32(bytes, file.n);
    PutLE32(bytes, file.m);
    PutFloats(bytes, file.eigenvalues);
    // The indexes take two bytes each, so with an odd n the eigenvectors start off a four-byte
    // boundary.
    for (int16_t index : file.indexes) PutLE16(bytes, index);
    PutFloats(bytes, file.eigenvectors);
    return bytes;
}

std::string EncodeFirstRotation(const FirstRotationFile& file) {
    std::string bytes;
    PutLE32(bytes, file.unused);
    PutLE32(bytes, file.n);
    PutFloats(bytes, file.eigenvalues);
    PutFloats(bytes, file.eigenvectors);
    return bytes;
}

void WriteSecondRotationFile(const std::string& path, const SecondRotationFile& file) {
    WriteFileText(path, EncodeSecondRotation(file));
}

void WriteFirstRotationFile(const std::string& path, const FirstRotationFile& file) {
    WriteFileText(path, EncodeFirstRotation(file));
}
