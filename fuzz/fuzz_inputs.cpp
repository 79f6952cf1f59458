/*
 * Generates the small corpus on disk and reads its files back into memory. They are sorted by path
 * because directory iteration has no fixed order and the whole-run seeds store a file's position
 * in this list.
 */
#include "fuzz_inputs.h"

#include <algorithm>
#include <filesystem>

#include "tempdir.h"

std::vector<InputFile> WriteFuzzCorpus(const std::string& folder) {
    namespace fs = std::filesystem;
    GenerateCorpus(folder, FuzzCorpusOptions());
    fs::remove(fs::path(folder) / corpus_paths::kPlanted);
    std::vector<InputFile> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(
                {fs::relative(entry.path(), folder).string(), ReadFileText(entry.path().string())});
    std::sort(files.begin(), files.end(),
              [](const InputFile& a, const InputFile& b) { return a.path < b.path; });
    return files;
}
