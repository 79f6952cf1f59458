/*
 * Finds the adapter's profile and program file through two environment variables and reports what
 * is wrong with either as warnings. CheckAdapter drives both checks, the profile first, and a
 * problem there does not stop the program check. The paths it finds go back in the AdapterCheck,
 * whose usable flag repeats the caller's used and is not changed by a warning.
 */
#include "runfolder/adapter_check.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "sp/board.h"
#include "sp/profile.h"

namespace {

const char* ProfileReason(int16_t code) {
    switch (code) {
        case board::kNotAnSpLine:
            return "it is not an sp line";
        case board::kBadSpNumber:
            return "its SP number is missing or outside 1 to 16";
        case board::kSpTwice:
            return "its SP is listed on an earlier line";
        case board::kBadField:
            return "a field is missing, not a decimal number or out of range";
        case board::kBadFault:
            return "a fault is unknown or has a bad value";
        default:
            return "it cannot be read";
    }
}

bool ReadText(const std::string& path, std::string& text) {
    // Binary mode keeps carriage returns, which the exact comparison in CheckProgramFile then
    // sees.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    // An empty file inserts nothing and still counts as read, with empty text.
    all << in.rdbuf();
    text = all.str();
    return true;
}

constexpr const char* kFallback =
    "the run warns \"Unable to initialize Quobel Adapter, reverting to main CPU computation\" "
    "and goes on on the main processor";

// Every line the profile reader refuses: each refused line is blanked and
// the text read again, so that later lines are read as the reader would.
void CheckProfile(CheckReport& report, const std::string& path) {
    std::string text;
    if (!ReadText(path, text)) {
        AddWarning(report, board::kProfileVariable, "the profile " + path + " cannot be read",
                   kFallback);
        return;
    }
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Each pass blanks one line, so one pass per line plus a final one is enough. With three lines
    // and only the second refused, pass one warns and blanks it, and pass two returns.
    for (size_t tries = 0; tries <= lines.size(); ++tries) {
        std::string joined;
        for (const std::string& line : lines) joined += line + "\n";
        board::Profile profile{};
        const board::ProfileResult r = board::ParseProfile(joined, profile);
        if (r.code == board::kProfileOk) return;
        AddWarning(report, std::string(board::kProfileVariable) + " " + path,
                   "line " + std::to_string(r.line) + " of the profile " + path +
                       (r.sp > 0 ? " (sp #" + std::to_string(r.sp) + ")" : "") + ": " +
                       ProfileReason(r.code) + " (error " + std::to_string(r.code) + ")",
                   kFallback);
        // A line number outside the list leaves nothing to blank, and another pass would repeat
        // the same warning.
        if (r.line < 1 || r.line > static_cast<int32_t>(lines.size())) return;
        // Cleared, not erased, so that later line numbers still match the file.
        lines[static_cast<size_t>(r.line - 1)].clear();
    }
}

void CheckProgramFile(CheckReport& report, const std::string& path) {
    std::string text;
    std::string problem;
    if (!ReadText(path, text))
        problem = "cannot be read";
    else if (text != std::string(board::kProgramSignature) + "\n")
        problem = std::string("is not the adapter program (the line \"") +
                  board::kProgramSignature + "\")";
    if (!problem.empty())
        AddWarning(report, "PMD " + path, "the adapter program " + path + " " + problem,
                   "PMD must name the folder, ending in /, that holds tarvov.pmd");
}

}  // namespace

AdapterCheck CheckAdapter(CheckReport& report, bool used) {
    AdapterCheck adapter;
    adapter.usable = used;
    // An unset variable and an empty one end in the same warning.
    if (const char* profile = std::getenv(board::kProfileVariable)) adapter.profile = profile;
    if (adapter.profile.empty())
        AddWarning(report, board::kProfileVariable,
                   "RAMULEX_SP_PROFILE is not set: -w finds no adapter",
                   std::string(kFallback) + "; set it to the adapter's profile, or drop -w");
    else
        CheckProfile(report, adapter.profile);
    const char* pmd = std::getenv("PMD");
    if (pmd == nullptr) {
        AddWarning(report, "PMD", "PMD is not set: the adapter program tarvov.pmd cannot be found",
                   "set PMD to the folder, ending in /, that holds tarvov.pmd");
        return adapter;
    }
    // No separator is added: "adapter/" gives "adapter/tarvov.pmd", but "adapter" gives
    // "adaptertarvov.pmd". An empty PMD is not null and looks in the current directory.
    adapter.program_file = std::string(pmd) + "tarvov.pmd";
    CheckProgramFile(report, adapter.program_file);
    return adapter;
}
