/*
 * Keeps a path only when it fits whole; otherwise the quit message gives its length and text.
 */
#include "buffers/storage.h"

#include <cstring>
#include <string>

void BufferName::SetPath(const char* path) {
    if (text_.Assign(path)) return;
    std::string message = std::string("ERROR: Path is ") + std::to_string(std::strlen(path)) +
                          " characters long, at most 79 are allowed: " + path;
    SysMgr_Quit(5, message.c_str());
}
