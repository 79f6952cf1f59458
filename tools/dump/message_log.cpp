/*
 * Gives code that reports only through a Logfile a temporary file of its own, so that its last
 * message can be fetched. The constructor creates and opens the file, LastLine flushes before
 * reading it back, and the destructor closes and removes it.
 */
#include "message_log.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

MessageLog::MessageLog() {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern =
        std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/ramulex-dump-XXXXXX";
    const int fd = mkstemp(pattern.data());
    // path_ stays empty here, which tells the destructor there is nothing to remove.
    if (fd < 0) return;
    close(fd);
    path_ = pattern;
    log_.open(path_.c_str(), "w");
}

MessageLog::~MessageLog() {
    log_.close();
    if (!path_.empty()) unlink(path_.c_str());
}

std::string MessageLog::LastLine() {
    log_.flush();
    std::ifstream in(path_);
    std::string line;
    std::string last;
    while (std::getline(in, line))
        if (line.find_first_not_of(' ') != std::string::npos) last = line;
    const size_t start = last.find_first_not_of(' ');
    return start == std::string::npos ? "" : last.substr(start);
}
