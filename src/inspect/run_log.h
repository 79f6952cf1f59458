// What a training log and an "error.log" say of how a run ended: the title
// of the log's last section ("Normal Completion" when the run ended well,
// "Quitting - Error Detected" when it quit, another one when it was cut
// short), the run's start, and the error and return code of a quit.
#pragma once

#include <optional>
#include <string>

struct RunLogStatus {
    bool found = false;        // the file could be read
    std::string last_section;  // title of the last section header; empty when none
    std::string started;       // the "Started" entry's time text; empty when none
    std::string error;         // the last "Error Condition" entry; empty when none
    std::optional<int> rc;     // the last "Return Code" entry
    bool normal() const { return last_section == "Normal Completion"; }
};

// Reads a training log, or an "error.log" (which holds the error entries only).
RunLogStatus ReadRunLog(const std::string& path);
