// FLP map files: no header, one 6-byte record per distid, record i (from 1)
// for distid i: the unsigned 16-bit little-endian number of the phone the
// distid belongs to, then two unsigned 16-bit values the program does not use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FlpRecord {
    uint16_t phone = 0;
    uint16_t second = 0;
    uint16_t third = 0;
};

std::string EncodeFlpMap(const std::vector<FlpRecord>& records);
void WriteFlpMapFile(const std::string& path, const std::vector<FlpRecord>& records);
