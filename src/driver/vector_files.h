// The vector files one thread has opened, kept open for the run: every phone
// reads along all the sentences, so without them each phone would open,
// examine and close every sentence's file again. A file is opened, with the
// usual checks and messages, the first time a sentence is selected; later
// selections read it through a manager that shares its descriptor. The
// descriptors belong to the thread's descriptor table, so the thread that
// opened them closes them.
#pragma once

#include <cstdint>
#include <vector>

class FioMgr;
class SetMgr;

class VectorFiles {
  public:
    // capacity: the most descriptors kept; 0 takes a share of the
    // process's limit on open files.
    explicit VectorFiles(int32_t capacity = 0) : capacity_(capacity) {}
    ~VectorFiles() { CloseAll(); }
    VectorFiles(const VectorFiles&) = delete;
    VectorFiles& operator=(const VectorFiles&) = delete;

    // Names member s of vectors and makes it file's open file. Beyond the
    // capacity a file is opened for this selection alone, as file's own.
    void Open(SetMgr& vectors, int32_t s, FioMgr& file);
    // Closes every kept descriptor.
    void CloseAll();

    int32_t held() const { return held_; }

  private:
    struct Entry {
        int descriptor = -1;
        int64_t size = 0;
    };
    int32_t Capacity();

    int32_t capacity_;
    int32_t held_ = 0;
    std::vector<Entry> entries_;  // by sentence index
};
