// Little-endian encoding and decoding of the integers and single-precision
// values of the program's binary files, byte by byte, so that the files
// written and read by the tests do not depend on the host's layout.
#pragma once

#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>

inline void PutLE16(std::string& out, int32_t value) {
    const uint16_t u = static_cast<uint16_t>(value);
    out += static_cast<char>(u & 0xff);
    out += static_cast<char>(u >> 8);
}

inline void PutLE32(std::string& out, int64_t value) {
    const uint32_t u = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((u >> shift) & 0xff);
}

inline void PutFloat32(std::string& out, float value) {
    PutLE32(out, std::bit_cast<uint32_t>(value));
}

// Decoders read at offset and throw when the bytes end first.
inline uint32_t GetLEBytes(const std::string& in, size_t offset, int bytes) {
    if (offset + static_cast<size_t>(bytes) > in.size())
        throw std::out_of_range("value at byte " + std::to_string(offset) + " lies past the end");
    uint32_t u = 0;
    for (int i = 0; i < bytes; ++i)
        u |= static_cast<uint32_t>(static_cast<uint8_t>(in[offset + i])) << (8 * i);
    return u;
}

inline int16_t GetLE16(const std::string& in, size_t offset) {
    return static_cast<int16_t>(GetLEBytes(in, offset, 2));
}

inline int32_t GetLE32(const std::string& in, size_t offset) {
    return static_cast<int32_t>(GetLEBytes(in, offset, 4));
}

inline float GetFloat32(const std::string& in, size_t offset) {
    return std::bit_cast<float>(GetLEBytes(in, offset, 4));
}
