// The vector files of the run, kept open: every phone reads along all the
// sentences, so without them each phone would open, examine and close every
// sentence's file again. A file is opened, with the usual checks and
// messages, the first time a sentence is selected; later selections, on any
// thread, read it through a manager that shares its descriptor at a position
// of its own, and neither build its name nor make a system call.
//
// A kept file that is not empty is also mapped read-only, once, for every
// thread: its reads are copies from memory (io::ReadMapped), with the
// results, failures and messages of the descriptor's reads, which serve
// wherever there is no mapping (it failed, the file is empty or not kept,
// or the process has a limit on its address space, which a mapping would
// take from the threads' budget).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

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
    // The kept files read from a mapping.
    int32_t mapped() const { return mapped_.load(); }

  private:
    static constexpr int kUnopened = -1;
    static constexpr int kClaimed = -2;  // being kept by the thread that claimed it
    // The fields beside the descriptor are written before a kept descriptor
    // is stored, and only read after it is loaded.
    struct Entry {
        std::atomic<int> descriptor{kUnopened};  // or the kept one
        int64_t size = 0;
        const char* mapping = nullptr;  // of the first size bytes, or null
        std::string name;               // the member's file name
    };

    // Sizes the entries for the set's members, once.
    void Prepare(const SetMgr& vectors);
    void GrowTable() const;
    void Close();

    // The mapping of a file just kept, or null.
    const char* Map(int descriptor, int64_t size) const;

    std::mutex prepare_;
    std::atomic<bool> prepared_{false};
    int32_t capacity_;
    bool mapping_ = false;  // kept files are mapped
    int32_t count_ = 0;
    std::unique_ptr<Entry[]> entries_;  // by sentence index
    std::atomic<int32_t> held_{0};
    std::atomic<int32_t> mapped_{0};
};
