// A file that does not fit its format: a length the format cannot have, or
// a value out of its range. ramulex-dump ends with status 1 and the reason,
// one line.
#pragma once

#include <stdexcept>
#include <string>

struct DumpError : std::runtime_error {
    explicit DumpError(const std::string& reason) : std::runtime_error(reason) {}
};

// A request the tool cannot carry out (a kind it cannot tell, an option
// that does not apply): status 2.
struct UsageError : std::runtime_error {
    explicit UsageError(const std::string& reason) : std::runtime_error(reason) {}
};
