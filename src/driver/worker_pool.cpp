#include "driver/worker_pool.h"

#include <algorithm>
#include <new>

#include "system/quit_interception.h"
#include "system/thread_start.h"

PhoneBuffers WithModels(const PhoneBuffers& b, const ModelSet& m) {
    return {.vectors = b.vectors,
            .labels = b.labels,
            .prototypes = *m.prototypes,
            .cluster_covars = *m.cluster_covars,
            .output_covars = *m.output_covars,
            .labeler = b.labeler,
            .rotated = b.rotated,
            .vector_file = b.vector_file,
            .vector_files = b.vector_files,
            .align = b.align,
            .clean_snts = b.clean_snts,
            .clean_frms = b.clean_frms,
            .unclean_snts = b.unclean_snts,
            .unclean_frms = b.unclean_frms,
            .bins = b.bins};
}

void ModelPool::Add(ModelSet set) {
    sets_.push_back(set);
    free_.push_back(&sets_.back());
}

ModelSet* ModelPool::Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    ModelSet* set = free_.back();
    free_.pop_back();
    return set;
}

void ModelPool::Give(ModelSet* set) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(set);
}

Worker::Worker(const RunContext& program, PhoneBuffers* buffers)
    : sets(program.sets),
      buffers(buffers),
      run{program.parameters, program.inputs, sets.sets(), program.first_rotation,
          program.second_rotation} {}

namespace {

ModelSet ModelsOf(PhoneBuffers& b) {
    return {&b.prototypes, &b.cluster_covars, &b.output_covars};
}

// A further worker's buffer set; none when there is not the memory for it.
std::unique_ptr<WorkerSet> MakeSet(const RunContext& run, const PhoneBuffers& program) {
    try {
        return std::make_unique<WorkerSet>(run.parameters, run.inputs.sizes, run.second_rotation,
                                           program.bins, program.vector_files);
    } catch (const DeferredQuit&) {
    } catch (const std::bad_alloc&) {
    }
    return nullptr;
}

std::unique_ptr<PhoneModels> MakeModels(const RunParameters& parameters) {
    try {
        return std::make_unique<PhoneModels>(parameters);
    } catch (const DeferredQuit&) {
    } catch (const std::bad_alloc&) {
    }
    return nullptr;
}

}  // namespace

void WorkerPool::Make(const RunContext& run, PhoneBuffers& program, int32_t phones,
                      int32_t threads) {
    const int32_t count = std::min(threads, phones);
    workers_.push_back(std::make_unique<Worker>(run, &program));
    models_.Add(ModelsOf(program));
    while (static_cast<int32_t>(workers_.size()) < count) {
        std::unique_ptr<WorkerSet> own = MakeSet(run, program);
        if (own == nullptr) break;
        workers_.push_back(std::make_unique<Worker>(run, &own->buffers()));
        models_.Add(ModelsOf(own->buffers()));
        workers_.back()->own = std::move(own);
    }
    // A worker may run ahead of the oldest phone not yet committed by as many
    // phones as there are workers.
    const int32_t sets = std::min(2 * static_cast<int32_t>(workers_.size()), phones);
    while (models_.size() < sets) {
        std::unique_ptr<PhoneModels> spare = MakeModels(run.parameters);
        if (spare == nullptr) break;
        models_.Add({&spare->prototypes, &spare->cluster_covars, &spare->output_covars});
        spares_.push_back(std::move(spare));
    }
    // Created here, so that no phone allocates what a run on one thread does not.
    if (d2leaf.exists())
        for (auto& worker : workers_) worker->table.Create(d2leaf.n());
}

int32_t WorkerPool::Start(const std::function<void(Worker&)>& body) {
    for (auto& worker : workers_) {
        Worker* w = worker.get();
        if (!Start_Thread(w->thread, [body, w] { body(*w); })) break;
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
            worker->thread.detach();
        } else {
            worker->thread.join();
        }
    }
}

void WorkerPool::Release() {
    workers_.clear();
    spares_.clear();
}
