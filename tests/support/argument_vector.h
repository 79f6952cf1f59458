// An argument list as the argument file makes it, for tests: element 0 is
// "train.exe", then the given texts.
#pragma once

#include <string>
#include <utility>
#include <vector>

class ArgumentVector {
  public:
    explicit ArgumentVector(std::vector<std::string> texts) : texts_(std::move(texts)) {
        texts_.insert(texts_.begin(), "train.exe");
        for (std::string& text : texts_) pointers_.push_back(text.data());
    }
    ArgumentVector(const ArgumentVector&) = delete;
    ArgumentVector& operator=(const ArgumentVector&) = delete;

    int argc() const { return static_cast<int>(texts_.size()); }
    char** argv() { return pointers_.data(); }

  private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};
