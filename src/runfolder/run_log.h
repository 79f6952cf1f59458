// What a training log and an "error.log" say of how a run ended: the title
// of the log's last section ("Normal Completion" when the run ended well,
// "SEVERE ERROR" after the quit report "Quitting - Error Detected" when it
// quit, another one or none when it was cut short), the run's start and
// end, and the error and return code of a quit.
// Runs with the same version name append to one log: only the last run,
// from the last line that names the process, is read.
#pragma once

#include <optional>
#include <string>

struct RunLogStatus {
    bool found = false;        // the file could be read
    std::string last_section;  // title of the last section header; empty when none
    std::string started;       // the "Started" entry's time text; empty when none
    std::string finished;      // the "Finished" entry's time text; empty when none
    std::string error;         // the last "Error Condition" entry; empty when none
    std::optional<int> rc;     // the last "Return Code" entry
    bool quit = false;         // the quit report "Quitting - Error Detected" is there
    bool normal() const { return last_section == "Normal Completion"; }
};

// Reads a training log, or an "error.log" (which holds the error entries only).
RunLogStatus ReadRunLog(const std::string& path);
