/*
 * Reads a log from top to bottom and keeps a single status that later lines overwrite, so what
 * remains describes the last run in the file. Each line is tried as a run start, then as a section
 * header, then as one of the known entries; whatever fits none is skipped. The matchers hand their
 * text back through one shared string, which counts only after a match.
 */
#include "runfolder/run_log.h"

#include <fstream>
#include <string>

#include "driver/parameters.h"

namespace {

// A section header: the title, a blank, dashes, a blank and the bracketed date.
bool SectionTitle(const std::string& line, std::string& title) {
    // The title ends at the first blank followed by two dashes, and the test for a leading blank
    // keeps indented entries out.
    const size_t dashes = line.find(" --");
    if (dashes == std::string::npos || line.empty() || line.back() != ']' || line[0] == ' ')
        return false;
    title = line.substr(0, dashes);
    return true;
}

// An entry "    <label, 24 columns> <value>" of label; its value.
bool Entry(const std::string& line, const char* label, std::string& value) {
    const std::string prefix = std::string("    ") + label;
    if (line.rfind(prefix, 0) != 0) return false;
    const size_t start = line.find_first_not_of(' ', prefix.size());
    value = start == std::string::npos ? "" : line.substr(start);
    return true;
}

}  // namespace

RunLogStatus ReadRunLog(const std::string& path) {
    RunLogStatus status;
    std::ifstream in(path, std::ios::binary);
    if (!in) return status;
    status.found = true;
    std::string line, value;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == kProcessName) {
            // The reset also clears found, which therefore has to be set again.
            status = RunLogStatus{};
            status.found = true;
        } else if (SectionTitle(line, value)) {
            status.last_section = value;
            if (value == "Quitting - Error Detected") status.quit = true;
        } else if (Entry(line, "Started", value)) {
            status.started = value;
        } else if (Entry(line, "Finished", value)) {
            status.finished = value;
        } else if (Entry(line, "Error Condition", value)) {
            status.error = value;
        } else if (Entry(line, "Return Code", value)) {
            try {
                // stoi throws when no number leads the text or it does not fit an int; rc then
                // keeps its former state.
                status.rc = std::stoi(value);
            } catch (const std::exception&) {
            }
        }
    }
    return status;
}
