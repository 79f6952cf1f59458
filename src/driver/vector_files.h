// The vector files of the run, kept open: every phone reads along all the
// sentences, so without them each phone would open, examine and close every
// sentence's file again. A file is opened, with the usual checks and
// messages, the first time a sentence is selected; later selections, on any
// thread, read it through a manager that shares its descriptor at a position
// of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class FioMgr;
class SetMgr;

class VectorFiles {
  public:
    static constexpr int32_t kHalfTheLimit = -1;

    // capacity: the most descriptors kept; kHalfTheLimit takes half of the
    // process's limit on open files.
    explicit VectorFiles(int32_t capacity = kHalfTheLimit) : capacity_(capacity) {}
    // Without a lock: a run that ends during an open ends holding one.
    ~VectorFiles() { Close(); }
    VectorFiles(const VectorFiles&) = delete;
    VectorFiles& operator=(const VectorFiles&) = delete;

    // Keeps at most capacity descriptors from now on, sizes the entries for
    // the set's members and grows the descriptor table to hold as many as
    // are kept. Called before further threads start: a table that grows
    // while several threads share it waits for them all, on every growth.
    void Reserve(const SetMgr& vectors, int32_t capacity);
    // Names member s of vectors and makes it file's open file. Beyond the
    // capacity a file is opened for this selection alone, as file's own.
    void Open(SetMgr& vectors, int32_t s, FioMgr& file);
    // Closes every kept descriptor; no selection may be reading them.
    void CloseAll();

    int32_t held() const { return held_.load(); }

  private:
    static constexpr int kUnopened = -1;
    static constexpr int kClaimed = -2;  // being kept by the thread that claimed it
    struct Entry {
        std::atomic<int> descriptor{kUnopened};  // or the kept one, stored after size
        int64_t size = 0;
    };

    // Sizes the entries for the set's members, once.
    void Prepare(const SetMgr& vectors);
    void GrowTable() const;
    void Close();

    std::mutex prepare_;
    std::atomic<bool> prepared_{false};
    int32_t capacity_;
    int32_t count_ = 0;
    std::unique_ptr<Entry[]> entries_;  // by sentence index
    std::atomic<int32_t> held_{0};
};
