/*
 * Keeps a text log of calls in one growing string and formats blocks of values for it. Start
 * empties the log, Add appends a line while recording is on, and Stop hands the text over.
 */
#include "sp/recorder.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Equal neighbours are joined, so 3, 3, 5 becomes "3*2 5"; a count of zero gives empty text.
template <class T>
std::string Runs(const T* values, int32_t count) {
    std::string text;
    for (int32_t j = 0; j < count;) {
        int32_t run = 1;
        while (j + run < count && values[j + run] == values[j]) ++run;
        if (j > 0) text += ' ';
        text += std::to_string(values[j]);
        if (run > 1) {
            text += '*';
            text += std::to_string(run);
        }
        j += run;
    }
    return text;
}

}  // namespace

void CallRecorder::Start() {
    lines_.clear();
    active_ = true;
}

std::string CallRecorder::Stop() {
    active_ = false;
    std::string lines;
    lines.swap(lines_);
    return lines;
}

void CallRecorder::Add(const char* format, ...) {
    if (!active_) return;
    va_list args, again;
    va_start(args, format);
    // The measuring call uses up args, so the second formatting needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length > 0) {
        const size_t at = lines_.size();
        lines_.resize(at + static_cast<size_t>(length) + 1);
        std::vsnprintf(lines_.data() + at, static_cast<size_t>(length) + 1, format, again);
        // The extra byte took the terminating null and now becomes the line end.
        lines_.back() = '\n';
    }
    va_end(again);
}

CallRecorder& TheRecorder() {
    static CallRecorder recorder;
    return recorder;
}

std::string BlockText(const int16_t* words, int32_t count) {
    return Runs(words, count);
}

std::string BlockText(const int32_t* values, int32_t count) {
    return Runs(values, count);
}
