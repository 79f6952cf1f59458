/*
 * Gives the fuzz targets one process-wide folder to write inputs into and run in. WriteInput goes
 * through the folder's full path and so works from whatever directory is current, while
 * RunInFolder changes into the folder, traps a quit, cleans up and changes back.
 */
#include "fuzz_folder.h"

#include <filesystem>

#include "tempdir.h"

namespace fs = std::filesystem;

namespace {

volatile uint64_t g_kept = 0;

// The paths are relative, so this must run while the folder is still the working directory. It
// empties logfiles but keeps it, because FuzzFolder creates it only once.
void RemoveRunLeftovers() {
    std::error_code ignored;
    fs::remove("error.log", ignored);
    if (fs::is_directory("logfiles", ignored))
        for (const auto& entry : fs::directory_iterator("logfiles", ignored))
            fs::remove_all(entry.path(), ignored);
}

}  // namespace

const std::string& FuzzFolder() {
    // With logfiles/ the runs open their training log as in a run folder.
    static const TempDir folder;
    static const bool has_logs = fs::create_directory(folder.path() + "/logfiles");
    (void)has_logs;
    return folder.path();
}

void WriteInput(const std::string& path, std::string_view bytes) {
    WriteFileText(FuzzFolder() + "/" + path, std::string(bytes));
}

std::optional<QuitCalled> RunInFolder(const std::function<void()>& work) {
    const fs::path previous = fs::current_path();
    fs::current_path(FuzzFolder());
    std::optional<QuitCalled> quit = CatchQuit(work);
    RemoveRunLeftovers();
    fs::current_path(previous);
    return quit;
}

void KeepResult(uint64_t value) {
    g_kept = g_kept + value;
}

// The parts are views into data. With parts = 2, "a\0b\0c" gives "a" and "b\0c"; an empty input
// gives one empty part.
std::vector<std::string_view> SplitInput(const uint8_t* data, size_t size, size_t parts) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> out;
    while (out.size() + 1 < parts) {
        const size_t end = rest.find('\0');
        if (end == std::string_view::npos) break;
        out.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    out.push_back(rest);
    return out;
}
