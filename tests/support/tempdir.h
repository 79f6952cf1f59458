// A fresh temporary directory for a test, removed with everything in it when
// the object goes. With enter set, the working directory moves into it for
// the object's life ("error.log" and "train.dat" live in the working directory).
#pragma once

#include <string>

class TempDir {
  public:
    explicit TempDir(bool enter = false);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
    std::string previous_;
};

// Whole-file helpers for tests and tools.
std::string ReadFileText(const std::string& path);
bool FileExists(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);
