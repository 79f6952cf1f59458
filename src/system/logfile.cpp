/*
 * Writes log entries to a stdio file, and severe ones to a shared error log as well. The writers
 * first look for an active capture on the thread and hand the entry to it; otherwise the text goes
 * through put, which drops it unless the log is open and moves the log to its failed state when a
 * write fails. From then on entries are dropped until open is called again.
 */
#include "system/logfile.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "system/output_capture.h"
#include "system/timetext.h"

namespace {

constexpr const char* kErrorLogName = "error.log";

std::string FormatV(const char* format, va_list args) {
    // The measuring pass uses up the list it is given, so it gets a copy and args stays fresh for
    // the second pass.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return std::string();
    std::string text(static_cast<size_t>(n), '\0');
    // The + 1 makes room for the terminator, which falls on the string's own closing null: "abc"
    // has n 3 and a limit of 4.
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

}  // namespace

std::string TrainingLogPath(const char* name) {
    const char* run = std::getenv("SPCH_RUN");
    return std::string(run ? run : "./") + "/logfiles/" + name + ".log";
}

Logfile::~Logfile() {
    close();
}

int Logfile::create(const char* name, const char* header) {
    const std::string path = TrainingLogPath(name);
    int rc = open(path.c_str(), "a");
    if (rc != 0) return rc;
    put(header);
    put("\n");
    return 0;
}

int Logfile::open(const char* path, const char* mode) {
    if (state_ != kClosed) close();
    // Only the first open sets the stem, and later ones keep it. The cut is at the first dot
    // anywhere in the path: "logs/a.log" gives "logs/a", and "a.b.log" gives "a".
    if (!has_stem_) {
        size_t n = std::strcspn(path, ".");
        if (n >= kStemCapacity) n = kStemCapacity - 1;
        std::memcpy(stem_, path, n);
        stem_[n] = '\0';
        has_stem_ = true;
    }
    file_ = std::fopen(path, mode);
    if (file_ != nullptr) {
        state_ = kOpen;
        return 0;
    }
    state_ = kFailed;
    std::fprintf(stderr, "Logfile: Unable to open logging file [%s]\n", path);
    return -1;
}

void Logfile::close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    state_ = kClosed;
}

// Closing the file at the first failed write means later entries are dropped instead of retried.
void Logfile::fail() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    state_ = kFailed;
}

int Logfile::put(const char* text) {
    if (!is_open()) return 0;
    int rc = std::fputs(text, file_);
    if (rc < 0) fail();
    return rc;
}

int Logfile::write(const char* text) {
    if (OutputCapture* capture = ActiveCapture()) {
        capture->Write(*this, text);
        return 0;
    }
    return put(text);
}

int Logfile::flush() {
    if (OutputCapture* capture = ActiveCapture()) {
        capture->Flush(*this);
        return 0;
    }
    if (!is_open()) return 0;
    int rc = std::fflush(file_);
    if (rc != 0) fail();
    return rc;
}

void Logfile::FormatSection(char* out, unsigned size, const char* title, const char* date20) {
    size_t len = std::strlen(title);
    // Title and dashes together fill 56 columns: a 12-character title gets 44 dashes, one of 56 or
    // more gets none. With a 20-character date the line is 56 + 1 + 2 + 20 + 1 = 80 long.
    size_t dashes = len < 56 ? 56 - len : 0;
    std::string line(title);
    line += ' ';
    line.append(dashes, '-');
    line += " [";
    line += date20;
    line += ']';
    std::snprintf(out, size, "%s", line.c_str());
}

int Logfile::section(const char* title) {
    if (OutputCapture* capture = ActiveCapture()) {
        capture->Section(*this, title);
        return 0;
    }
    if (!is_open()) return 0;
    char date[32];
    SectionDateNow(date, sizeof date);
    char line[512];
    FormatSection(line, sizeof line, title, date);
    std::string text = std::string(line) + "\n";
    if (put(text.c_str()) < 0) return 0;
    return static_cast<int>(text.size());
}

int Logfile::print(const char* format, ...) {
    OutputCapture* capture = ActiveCapture();
    // A capture takes the entry even when the log is not open; without one, a log that is not open
    // skips the formatting.
    if (capture == nullptr && !is_open()) return 0;
    va_list args;
    va_start(args, format);
    std::string entry = FormatV(format, args);
    va_end(args);
    if (capture != nullptr) {
        capture->Print(*this, std::move(entry));
        return 0;
    }
    return put(("    " + entry + "\n").c_str());
}

int Logfile::skip(int n) {
    if (OutputCapture* capture = ActiveCapture()) {
        capture->Skip(*this, n);
        return 0;
    }
    for (int i = 0; i < n; ++i) put("\n");
    return 0;
}

int Logfile::severe(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string body = FormatV(format, args);
    va_end(args);
    if (OutputCapture* capture = ActiveCapture()) {
        capture->Severe(*this, std::move(body));
        return 0;
    }
    const std::string entry = "    " + body + "\n";

    // No capture is active past this point, so section writes straight to the file. If one of
    // these writes fails, the log closes and the rest are dropped, but the error log below still
    // gets the entry.
    if (is_open()) {
        put("\n");
        section("SEVERE ERROR");
        put(entry.c_str());
    }

    // Opened for appending and closed again for each entry, so entries already there are kept.
    std::FILE* errors = std::fopen(kErrorLogName, "a");
    if (errors != nullptr) {
        char date[32];
        SectionDateNow(date, sizeof date);
        std::fprintf(errors, "\n%s  ===================================  [%s]\n", stem_, date);
        std::fputs(entry.c_str(), errors);
        std::fclose(errors);
    }
    return 0;
}
