/*
 * Builds the workers on the calling thread, runs one body on each worker's thread and waits for
 * them all to leave. The calls go Make, Start, Join, Release. The body has to call Left once per
 * started worker, because Join blocks until left_ equals started_.
 */
#include "driver/worker_pool.h"

#include <algorithm>
#include <new>

#include "system/quit_interception.h"
#include "system/thread_start.h"

Worker::Worker(const RunContext& program, PhoneBuffers* buffers)
    : sets(program.sets),
      buffers(buffers),
      run{program.parameters, program.inputs, sets.sets(), program.first_rotation,
          program.second_rotation} {}

namespace {

// A further worker's buffer set; none when there is not the memory for it.
std::unique_ptr<WorkerSet> MakeSet(const RunContext& run, const PhoneBuffers& program) {
    try {
        return std::make_unique<WorkerSet>(run.parameters, run.inputs.sizes, run.second_rotation,
                                           program.bins, program.vector_files);
    } catch (const DeferredQuit&) {
    } catch (const std::bad_alloc&) {
    }
    // Both failures end here as null, which stops Make's loop and leaves a smaller pool.
    return nullptr;
}

}  // namespace

void WorkerPool::Make(const RunContext& run, PhoneBuffers& program, int32_t phones,
                      int32_t threads) {
    // With 8 threads and 3 phones, count is 3: the first worker plus two with sets of their own.
    const int32_t count = std::min(threads, phones);
    workers_.push_back(std::make_unique<Worker>(run, &program));
    while (size() < count) {
        std::unique_ptr<WorkerSet> own = MakeSet(run, program);
        if (own == nullptr) break;
        workers_.push_back(std::make_unique<Worker>(run, &own->buffers()));
        workers_.back()->own = std::move(own);
    }
    // Created here, so that no phone allocates what a run on one thread does not.
    if (d2leaf.exists())
        for (auto& worker : workers_) worker->table.Create(d2leaf.n());
}

int32_t WorkerPool::Start(const std::function<void(Worker&)>& body) {
    for (auto& worker : workers_) {
        Worker* w = worker.get();
        if (!Start_Thread(w->thread, [body, w] { body(*w); })) break;
        // Workers already running may be in Left, hence the lock. left_ can briefly exceed
        // started_, so Join must wait for Start to return.
        std::lock_guard<std::mutex> lock(mutex_);
        ++started_;
    }
    return started_;
}

void WorkerPool::Left(Worker& worker, bool parked) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++left_;
        worker.parked = parked;
    }
    left_changed_.notify_all();
}

void WorkerPool::Join() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        left_changed_.wait(lock, [this] { return left_ == started_; });
    }
    for (auto& worker : workers_) {
        if (!worker->thread.joinable()) continue;
        if (worker->parked) {
            // Joining a parked thread would block forever, and destroying it while still joinable
            // would terminate the process.
            worker->thread.detach();
        } else {
            worker->thread.join();
        }
    }
}

void WorkerPool::Release() {
    workers_.clear();
}
