// BitMgr: the accounted allocator of the run's large buffers. Every request
// carries a label that its failure message names, is refused above
// 4096000 bytes, and is charged at the block's usable size to the current,
// peak and total counters reported at the end of the run. The counters are
// atomic: phones that run on several threads allocate at the same time.
#pragma once

#include <atomic>
#include <cstdint>

class Logfile;

class BitMgr {
  public:
    static constexpr int64_t kRequestLimit = 4096000;

    explicit constexpr BitMgr(Logfile& log) : log_(&log) {}

    // Returns a block of count * size bytes, uninitialised; ends the run with
    // code 1 when the request is over the limit or cannot be met.
    void* Alloc(int32_t count, int32_t size, const char* label);
    // Releases a block from Alloc; none is a warning only.
    void Free(void* block);
    // 1 when a block of count * size bytes is within the limit and can be had now.
    int Check(int32_t count, int32_t size);
    // Writes the counters to the log when BitMgr's Log level is 2 or more.
    void Report();

    int64_t current() const { return current_.load(std::memory_order_relaxed); }
    int64_t peak() const { return peak_.load(std::memory_order_relaxed); }
    int64_t total() const { return total_.load(std::memory_order_relaxed); }

  private:
    // 64-bit: a long run's total passes 2^31 bytes.
    Logfile* log_;
    std::atomic<int64_t> current_{16};
    std::atomic<int64_t> peak_{16};
    std::atomic<int64_t> total_{16};
};

BitMgr& TheBitMgr();
void* BitMgr_Alloc(int32_t count, int32_t size, const char* label);
void BitMgr_Free(void* block);
int BitMgr_Check(int32_t count, int32_t size);
void BitMgr_Report();
