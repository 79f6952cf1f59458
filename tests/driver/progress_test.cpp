// The progress line's text: counts, the rate, and the estimate of the time
// left from the rate so far.
#include "driver/progress.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

TEST(ProgressText, CountsRateElapsedAndTimeLeft) {
    using std::chrono::duration;
    struct Case {
        int32_t phones_done, phones;
        int64_t frames_done, frames;
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        // Nothing done yet: no rate, no estimate.
        {0, 40, 0, 880000, 0.0, "0/40 phones, 0/880k frames, 0 frames/s, 0:00 elapsed, -- left"},
        // A quarter of the frames in 30 s: 90 s left.
        {10, 40, 220000, 880000, 30.0,
         "10/40 phones, 220k/880k frames, 7333 frames/s, 0:30 elapsed, 1:30 left"},
        // Hours, millions of frames.
        {3, 4, 36000000, 48000000, 3600.0 * 1.5,
         "3/4 phones, 36.0M/48.0M frames, 6667 frames/s, 1:30:00 elapsed, 30:00 left"},
        // Every phone done: nothing left, whatever the frames (skipped phones).
        {4, 4, 9000, 9500, 2.5,
         "4/4 phones, 9000/9500 frames, 3600 frames/s, 0:02 elapsed, 0:00 left"},
        // Phones without frames done, the rest still to come: no estimate yet.
        {2, 5, 0, 9500, 4.0, "2/5 phones, 0/9500 frames, 0 frames/s, 0:04 elapsed, -- left"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressText(c.phones_done, c.phones, c.frames_done, c.frames,
                               duration<double>(c.seconds)),
                  c.text);
}

}  // namespace
