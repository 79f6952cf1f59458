/*
 * Counts finished phones and their frames and turns the counts into a status line with a rate and
 * a time estimate. The constructor of PhoneLoopProgress measures every phone's frames, starts the
 * status line and then publishes the shared state through one atomic pointer. Progress_PhoneDone
 * adds to that state from any thread, and the destructor withdraws it. The loop object must
 * outlive the last Progress_PhoneDone call of its phones, because the state is deleted with it.
 */
#include "driver/progress.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/phone_state.h"
#include "filesets/setmgr.h"
#include "system/status_line.h"

namespace {

using Clock = std::chrono::steady_clock;

// The frames, total and start are fixed before the loop is published, so threads read them without
// a lock; only the two atomic counters change afterwards.
struct Loop {
    std::vector<int64_t> frames;  // per phone index
    int64_t total = 0;
    Clock::time_point start = Clock::now();
    std::atomic<int32_t> phones_done{0};
    std::atomic<int64_t> frames_done{0};
};

std::atomic<Loop*> g_loop{nullptr};

// An unset variable means yes, and only the exact text "0" means no.
bool Wanted() {
    const char* value = std::getenv("RAMULEX_PROGRESS");
    return value == nullptr || std::strcmp(value, "0") != 0;
}

// h:mm:ss, or m:ss below an hour; whole seconds, rounded down.
std::string Duration(double seconds) {
    const auto s = static_cast<int64_t>(seconds);
    char text[32];
    // For example, 3725 seconds give 1:02:05 and 125 seconds give 2:05.
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%" PRId64 ":%02d:%02d", s / 3600,
                      static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
    } else {
        std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(s / 60),
                      static_cast<int>(s % 60));
    }
    return text;
}

// A count in at most five characters: 9999, 354k, 88.9M.
std::string Count(double n) {
    char text[32];
    if (n < 10000) {
        std::snprintf(text, sizeof text, "%.0f", n);
    } else if (n < 1e6) {
        std::snprintf(text, sizeof text, "%.0fk", n / 1e3);
    } else if (n < 1e8) {
        std::snprintf(text, sizeof text, "%.1fM", n / 1e6);
    } else {
        std::snprintf(text, sizeof text, "%.0fM", n / 1e6);
    }
    return text;
}

}  // namespace

std::string ProgressText(int32_t phones_done, int32_t phones, int64_t frames_done, int64_t frames,
                         std::chrono::duration<double> elapsed) {
    const double seconds = elapsed.count();
    // At zero elapsed time the rate is 0, which avoids a division by zero and leaves the estimate
    // at "--".
    const double rate = seconds > 0 ? static_cast<double>(frames_done) / seconds : 0.0;
    std::string left = "--";
    if (phones_done >= phones) {
        left = Duration(0);
    } else if (rate > 0) {
        // With 30000 of 120000 frames done in 60 seconds, the rate is 500 and the remaining 90000
        // frames give 3:00.
        left = Duration(static_cast<double>(frames - frames_done) / rate);
    }
    char text[160];
    std::snprintf(text, sizeof text, "%d/%d phones, %s/%s frames, %s frames/s, %s elapsed, %s left",
                  phones_done, phones, Count(static_cast<double>(frames_done)).c_str(),
                  Count(static_cast<double>(frames)).c_str(), Count(rate).c_str(),
                  Duration(seconds).c_str(), left.c_str());
    return text;
}

PhoneLoopProgress::PhoneLoopProgress(const FileSets& sets, int32_t phones) {
    if (!Wanted() || phones <= 0) return;
    auto* loop = new Loop;
    for (int32_t i = 0; i < phones; ++i) {
        int64_t f = 0;
        // A phone beyond the end of one set simply gets no frames from it.
        if (i < sets.clean_snts.count()) f += sets.clean_snts.frames(i);
        if (i < sets.unclean_snts.count()) f += sets.unclean_snts.frames(i);
        loop->frames.push_back(f);
        loop->total += f;
    }
    const bool started = StatusLine_Start([loop, phones] {
        return ProgressText(loop->phones_done.load(), phones, loop->frames_done.load(), loop->total,
                            Clock::now() - loop->start);
    });
    if (!started) {
        delete loop;
        return;
    }
    g_loop.store(loop);
}

PhoneLoopProgress::~PhoneLoopProgress() {
    Loop* loop = g_loop.exchange(nullptr);
    if (loop == nullptr) return;
    // The status line's callback holds the raw loop pointer, so it is stopped before the loop is
    // deleted.
    StatusLine_Stop();
    delete loop;
}

void Progress_PhoneDone(int32_t index) {
    Loop* loop = g_loop.load();
    if (loop == nullptr || index < 0 || index >= static_cast<int32_t>(loop->frames.size())) return;
    // The frames are added before the phone, so once the last phone is counted all frames are in.
    loop->frames_done += loop->frames[static_cast<size_t>(index)];
    ++loop->phones_done;
}
