// The working folder of the fuzz targets: a fresh temporary folder, made on
// first use and kept for the life of the process. Each input is written
// there as the file the reader under test opens, and its work runs with the
// folder as the working directory (train.dat, error.log and the training
// logs live in the working directory), which is put back afterwards so that
// the fuzzer's own relative paths keep their meaning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quit_trap.h"

// The folder's absolute path.
const std::string& FuzzFolder();
// Writes bytes as the file at path, relative to the folder.
void WriteInput(const std::string& path, std::string_view bytes);
// Runs work in the folder. A documented quit is a normal end and is
// returned; the error.log and training logs the work left are removed.
std::optional<QuitCalled> RunInFolder(const std::function<void()>& work);

// Keeps a value computed from what a reader returned, so that the reads
// that made it stay in the program.
void KeepResult(uint64_t value);

// The parts of an input separated by NUL bytes, at most parts of them (the
// last part keeps any further NUL bytes).
std::vector<std::string_view> SplitInput(const uint8_t* data, size_t size, size_t parts);
