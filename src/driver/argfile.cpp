/*
 * Builds an argument list from a text file in two passes: the first counts the chunks to size the
 * pointer array, the second copies them. argc and argv are set only after every copy has
 * succeeded, so a failure (5 for the file, 1 for memory) leaves them unchanged. The caller then
 * owns the list and frees it with Release_Arguments.
 */
#include "driver/argfile.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kChunkBuffer = 255;  // one read: up to 254 characters and the terminator

char* CopyText(const char* text) {
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy != nullptr) std::memcpy(copy, text, n);
    return copy;
}

}  // namespace

int Read_Argument_File(int& argc, char**& argv, const char* path, std::vector<int32_t>* lines) {
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return 5;
    // A directory opens for reading but reads as no lines at all: it cannot be used.
    struct stat status {};
    if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(file);
        return 5;
    }

    char chunk[kChunkBuffer];
    // Slot 0 is the program name, so three short lines give a count of 4.
    int count = 1;
    while (std::fgets(chunk, sizeof chunk, file) != nullptr) ++count;

    char** list = static_cast<char**>(std::malloc(sizeof(char*) * static_cast<size_t>(count)));
    if (list == nullptr) {
        std::fclose(file);
        return 1;
    }
    // Null slots let Release_Arguments free a partly filled list.
    for (int i = 0; i < count; ++i) list[i] = nullptr;
    list[0] = CopyText("train.exe");
    if (list[0] == nullptr) {
        std::fclose(file);
        Release_Arguments(count, list);
        return 1;
    }

    std::rewind(file);
    if (lines != nullptr) lines->assign(1, 0);
    int32_t line = 1;
    for (int i = 1; i < count; ++i) {
        if (std::fgets(chunk, sizeof chunk, file) == nullptr) chunk[0] = '\0';
        size_t len = std::strlen(chunk);
        // Recorded before line advances: a 300-character line fills two slots, both numbered 1,
        // and the next line gets 2.
        if (lines != nullptr) lines->push_back(line);
        // A chunk cut at 254 characters continues its line in the next one.
        if (len > 0 && chunk[len - 1] == '\n') {
            chunk[len - 1] = '\0';
            ++line;
        }
        list[i] = CopyText(chunk);
        if (list[i] == nullptr) {
            std::fclose(file);
            Release_Arguments(count, list);
            return 1;
        }
    }
    std::fclose(file);
    argc = count;
    argv = list;
    return 0;
}

void Release_Arguments(int argc, char** argv) {
    if (argv == nullptr) return;
    for (int i = 0; i < argc; ++i) std::free(argv[i]);
    std::free(argv);
}
