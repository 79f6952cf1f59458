// The phone loop's progress for a person at a terminal: phones done of all,
// frames done of all, frames per second, the time since the loop began and
// an estimate of the time left, on the status line of standard error
// (system/status_line.h). Nothing is shown when standard error is not a
// terminal or RAMULEX_PROGRESS is "0"; the run's output is the same either way.
//
// A phone's frames are its clean and unclean frames as the file sets
// measured them; a phone counts as done when its work has ended, on whatever
// thread it ran.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

struct FileSets;

// The progress of one phone loop, shown while it lives.
class PhoneLoopProgress {
  public:
    PhoneLoopProgress(const FileSets& sets, int32_t phones);
    ~PhoneLoopProgress();
    PhoneLoopProgress(const PhoneLoopProgress&) = delete;
    PhoneLoopProgress& operator=(const PhoneLoopProgress&) = delete;
};

// Phone index (0 to N - 1) is done; does nothing while no loop is shown.
void Progress_PhoneDone(int32_t index);

// The line for phones_done of phones and frames_done of frames after elapsed.
std::string ProgressText(int32_t phones_done, int32_t phones, int64_t frames_done, int64_t frames,
                         std::chrono::duration<double> elapsed);
