// Rotation matrix files, binary and little-endian with no padding.
//
// Second rotation:  int32 n, int32 m, float32 eigenvalues[n],
//                   int16 band indexes[n], float32 eigenvectors[n * m].
// First rotation:   int32 (not interpreted), int32 n, float32 eigenvalues[n],
//                   float32 eigenvector rows[n * n].
//
// The header fields and the arrays are written as given, so a test can write
// a file whose header promises more than it holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SecondRotationFile {
    int32_t n = 0;
    int32_t m = 0;
    std::vector<float> eigenvalues;
    std::vector<int16_t> indexes;
    std::vector<float> eigenvectors;  // eigenvector j at entries j*m to j*m+m-1
};

struct FirstRotationFile {
    int32_t unused = 0;
    int32_t n = 0;
    std::vector<float> eigenvalues;
    std::vector<float> eigenvectors;  // row-major n x n
};

std::string EncodeSecondRotation(const SecondRotationFile& file);
std::string EncodeFirstRotation(const FirstRotationFile& file);
void WriteSecondRotationFile(const std::string& path, const SecondRotationFile& file);
void WriteFirstRotationFile(const std::string& path, const FirstRotationFile& file);
