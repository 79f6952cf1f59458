// The workers of a multi-threaded run and the model sets their phones fill,
// all made before any worker starts. Each worker has a buffer set of its own
// (the first worker the program-wide set), file sets to name members with
// and a leaf pointer table; its thread comes later (Start). A phone takes a
// model set (prototypes and covariances) from the pool when it starts and
// keeps it until its output is written: there are as many sets as phones
// may be in flight, twice the workers (fewer with few phones), so that a
// worker can go on while its last phone waits for its commit.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/phone_state.h"
#include "driver/worker_set.h"
#include "trees/leaf_pointers.h"

class CovMgr;
class ProMgr;

// The prototypes and covariances a phone fills and its output is written from.
struct ModelSet {
    ProMgr* prototypes;
    CovMgr* cluster_covars;
    CovMgr* output_covars;
};

// The worker's buffers with the phone's models in place of its own.
PhoneBuffers WithModels(const PhoneBuffers& buffers, const ModelSet& models);

// The model sets no phone holds. Invariant, under the lock: every set is
// either free here or held by one phone (in work, or done and waiting for
// its commit). With no more phones in flight than sets, Take always has one.
class ModelPool {
  public:
    void Add(ModelSet set);  // before any Take
    int32_t size() const { return static_cast<int32_t>(sets_.size()); }
    ModelSet* Take();
    void Give(ModelSet* set);

  private:
    std::deque<ModelSet> sets_;
    std::mutex mutex_;
    std::vector<ModelSet*> free_;
};

struct Worker {
    // buffers: the program-wide set for the first worker; none for the
    // others, which make their own.
    Worker(const RunContext& program, PhoneBuffers* buffers);
    ~Worker() { table.Release(); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    OwnFileSets sets;
    std::unique_ptr<WorkerSet> own;
    PhoneBuffers* buffers;  // its models give way to the phone's
    RunContext run;         // the run, with the worker's file sets
    LeafPointerTable table;
    std::thread thread;
    int32_t phone = -1;   // the phone in work, on the worker's thread
    bool parked = false;  // under the pool's lock, once the worker has left
};

class WorkerPool {
  public:
    // Makes up to min(threads, phones) workers, the first on the
    // program-wide buffers, and the model sets; a worker without the memory
    // for its set is left out with the workers after it, as are spare model
    // sets without the memory. A DeferredQuit or bad_alloc from the first
    // worker's part (its leaf table, the program-wide one's copy) goes to
    // the caller.
    void Make(const RunContext& run, PhoneBuffers& program, int32_t phones, int32_t threads);

    // Destroys the workers and the spare model sets, once joined.
    void Release();

    std::vector<std::unique_ptr<Worker>>& workers() { return workers_; }
    ModelPool& models() { return models_; }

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
    std::vector<std::unique_ptr<PhoneModels>> spares_;
    ModelPool models_;

    // Invariant, under the lock: left_ of the started_ workers have left
    // their work, and each of those is marked parked or not.
    std::mutex mutex_;
    std::condition_variable left_changed_;
    int32_t started_ = 0;
    int32_t left_ = 0;
};
