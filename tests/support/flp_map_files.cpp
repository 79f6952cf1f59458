/*
 * Packs FLP records into bytes in vector order and writes them out; a record's position alone ties
 * it to its distid.
 */
#include "flp_map_files.h"

#include "le_coding.h"
#include "tempdir.h"

std::string EncodeFlpMap(const std::vector<FlpRecord>& records) {
    std::string bytes;
    for (const FlpRecord& r : records) {
        PutLE16(bytes, r.phone);
        PutLE16(bytes, r.second);
        PutLE16(bytes, r.third);
    }
    return bytes;
}

void WriteFlpMapFile(const std::string& path, const std::vector<FlpRecord>& records) {
    WriteFileText(path, EncodeFlpMap(records));
}
