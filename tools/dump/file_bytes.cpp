/*
 * Loads a whole file into memory from the context's base and path, and turns a failed open or read
 * into a DumpError.
 */
#include <filesystem>
#include <fstream>
#include <iterator>

#include "dump_error.h"
#include "dumpers.h"

std::string FileBytes(const DumpContext& c) {
    const std::filesystem::path file = std::filesystem::path(c.base) / c.path;
    // Binary mode leaves line ends untouched, so the string's size is the file's.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw DumpError(c.shown + ": cannot be opened");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw DumpError(c.shown + ": cannot be read");
    return bytes;
}
