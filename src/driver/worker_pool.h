// The workers of a multi-threaded run, all made before any starts. Each
// worker has a buffer set of its own (the first worker the program-wide
// set), file sets to name members with and a leaf pointer table; its thread
// comes later (Start). A phone's buffers are free for the worker's next
// phone as soon as the phone has ended: its output files are written by
// then, and only wait to be put in place.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/phone_state.h"
#include "driver/worker_set.h"
#include "trees/leaf_pointers.h"

struct Worker {
    // buffers: the worker's buffer set, the program-wide one for the first.
    Worker(const RunContext& program, PhoneBuffers* buffers);
    ~Worker() { table.Release(); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    OwnFileSets sets;
    std::unique_ptr<WorkerSet> own;  // the buffers of every worker but the first
    PhoneBuffers* buffers;
    RunContext run;  // the run, with the worker's file sets
    LeafPointerTable table;
    std::thread thread;
    int32_t phone = -1;   // the phone in work, on the worker's thread
    bool parked = false;  // under the pool's lock, once the worker has left
};

class WorkerPool {
  public:
    // Makes up to min(threads, phones) workers, the first on the
    // program-wide buffers; a worker without the memory for its buffer set
    // is left out with the workers after it. Any other lack of memory (a
    // worker's file sets or leaf table) goes to the caller as a DeferredQuit
    // or bad_alloc.
    void Make(const RunContext& run, PhoneBuffers& program, int32_t phones, int32_t threads);

    // Destroys the workers, once joined.
    void Release();

    int32_t size() const { return static_cast<int32_t>(workers_.size()); }

    // Starts each worker's thread on body, in order, until one cannot start;
    // the workers started.
    int32_t Start(const std::function<void(Worker&)>& body);
    // On the worker's thread, as it leaves its work for good: parked when
    // it waits for the end of the process instead of ending.
    void Left(Worker& worker, bool parked);
    // Waits until every started worker has left its work, then joins those
    // that ended; a parked one never ends and is left to the process's end.
    void Join();

  private:
    std::vector<std::unique_ptr<Worker>> workers_;

    // Invariant, under the lock: left_ of the started_ workers have left
    // their work, and each of those is marked parked or not.
    std::mutex mutex_;
    std::condition_variable left_changed_;
    int32_t started_ = 0;
    int32_t left_ = 0;
};
