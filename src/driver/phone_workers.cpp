#include "driver/phone_workers.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "driver/input_preparation.h"
#include "driver/iterations.h"
#include "driver/parameters.h"
#include "driver/phone_state.h"
#include "driver/pruning.h"
#include "driver/statistics_pass.h"
#include "driver/worker_set.h"
#include "system/fpu.h"
#include "system/output_capture.h"
#include "system/quit_interception.h"
#include "system/sysmgr.h"
#include "trees/leaf_pointers.h"

namespace {

// The prototypes and covariances a phone fills and its output is written from.
struct Models {
    ProMgr* prototypes;
    CovMgr* cluster_covars;
    CovMgr* output_covars;
};

// One phone on its way from a worker to the commit.
struct PhoneSlot {
    bool done = false;  // the work has ended: the slot can be committed
    OutputCapture capture;
    std::optional<DeferredQuit> quit;
    Models* held = nullptr;  // the models the output files are written from
};

struct Worker {
    Worker(const RunContext& program, PhoneBuffers& buffers, std::unique_ptr<WorkerSet> own_set)
        : own(std::move(own_set)),
          sets(program.sets),
          buffers(buffers),
          run{program.parameters, program.inputs, sets.sets(), program.first_rotation,
              program.second_rotation} {}
    ~Worker() { table.Release(); }

    std::unique_ptr<WorkerSet> own;  // none for the first worker
    FileSetCopies sets;
    PhoneBuffers& buffers;  // its models give way to the phone's
    RunContext run;         // the run, with the worker's file sets
    LeafPointerTable table;
    std::thread thread;
};

// The worker's buffers with the phone's models in place of its own.
PhoneBuffers WithModels(const PhoneBuffers& b, const Models& m) {
    return {b.vectors,        b.labels,     *m.prototypes, *m.cluster_covars,
            *m.output_covars, b.labeler,    b.rotated,     b.vector_file,
            b.align,          b.clean_snts, b.clean_frms,  b.unclean_snts,
            b.unclean_frms,   b.bins};
}

// A phone that quits may leave its sentence's vector file open. The worker
// closes it, in its own descriptor table; a run on one thread would have
// ended before, so neither the close nor a failure of it is reported.
void CloseVectorFile(Worker& worker) {
    OutputCapture not_shown;
    CaptureScope capture(not_shown);
    try {
        worker.buffers.vector_file.Close();
    } catch (const DeferredQuit&) {
    }
}

// d2leaf gains the entries that a phone's reading added outside the phone's
// own tree: the leaves of the trees read on the way, which stay in the forest.
void KeepTreesReadOnTheWay(const LeafPointerTable& phone_table, const Treelite* root) {
    for (int32_t d = 0; d <= phone_table.n(); ++d) {
        const auto distid = static_cast<uint32_t>(d);
        DistidTreelite* leaf = phone_table.Find(distid);
        if (leaf != nullptr && d2leaf.Find(distid) == nullptr && Root_Of(leaf) != root)
            d2leaf.Set(distid, leaf);
    }
}

class PhoneWorkers final : public QuitInterception {
  public:
    PhoneWorkers(const RunContext& run, PhoneBuffers& buffers, int32_t phones, int32_t threads);
    ~PhoneWorkers();
    PhoneWorkers(const PhoneWorkers&) = delete;
    PhoneWorkers& operator=(const PhoneWorkers&) = delete;

    // Starts the workers, commits every phone in order and joins them.
    void Run();
    // A quit of the committing thread: no worker may run while the process ends.
    void Intercept(int16_t, const char*) override { StopAndJoin(); }

  private:
    void Work(Worker& worker);
    // False when the phone was abandoned: the run ends before it.
    bool Process(Worker& worker, PhoneState& phone);
    void ReadTree(Worker& worker, PhoneState& phone);
    bool Abandoned(int32_t index) const {
        return stop_.load(std::memory_order_relaxed) ||
               index >= limit_.load(std::memory_order_relaxed);
    }
    void Commit(int32_t index);
    void StopAndJoin();

    const RunContext& run_;
    std::vector<PhoneSlot> slots_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<std::unique_ptr<PhoneModels>> spare_models_;
    std::vector<Models> models_;
    // Phones taken and not yet committed. Each holds one of the models, so
    // there are as many models as phones may be in flight.
    int32_t in_flight_ = 0;

    // Changed under mutex_; every change is announced on changed_.
    std::mutex mutex_;
    std::condition_variable changed_;
    int32_t next_ = 0;       // the next phone to take
    int32_t read_turn_ = 0;  // the phone whose tree may be read
    int32_t committed_ = 0;  // phones committed
    std::vector<Models*> free_models_;
    // Phones from limit_ on are not started, and abandoned when started:
    // a phone before them has quit.
    std::atomic<int32_t> limit_;
    std::atomic<bool> stop_{false};
};

PhoneWorkers::PhoneWorkers(const RunContext& run, PhoneBuffers& buffers, int32_t phones,
                           int32_t threads)
    : run_(run), slots_(static_cast<size_t>(phones)), limit_(phones) {
    // The traces of objects a run on one thread does not have are not its output.
    OutputCapture not_shown;
    CaptureScope capture(not_shown);
    const int32_t count = std::min(threads, phones);
    workers_.push_back(std::make_unique<Worker>(run, buffers, nullptr));
    for (int32_t i = 1; i < count; ++i) {
        auto own = std::make_unique<WorkerSet>(run.parameters, run.inputs.sizes,
                                               run.second_rotation, buffers.bins);
        PhoneBuffers& own_buffers = own->buffers();
        workers_.push_back(std::make_unique<Worker>(run, own_buffers, std::move(own)));
    }
    // A worker may run ahead of the oldest phone not yet committed by as many
    // phones as there are workers.
    in_flight_ = std::min(2 * count, phones);
    for (auto& worker : workers_) {
        const PhoneBuffers& b = worker->buffers;
        models_.push_back({&b.prototypes, &b.cluster_covars, &b.output_covars});
    }
    while (static_cast<int32_t>(models_.size()) < in_flight_) {
        spare_models_.push_back(std::make_unique<PhoneModels>(run.parameters));
        PhoneModels& m = *spare_models_.back();
        models_.push_back({&m.prototypes, &m.cluster_covars, &m.output_covars});
    }
    for (Models& m : models_) free_models_.push_back(&m);
    // Created here, so that no phone allocates what a run on one thread does not.
    if (d2leaf.exists())
        for (auto& worker : workers_) worker->table.Create(d2leaf.n());
}

PhoneWorkers::~PhoneWorkers() {
    StopAndJoin();
    // The program-wide labeler goes back to the program-wide models.
    AttachLabeler(run_.parameters, workers_.front()->buffers);
    OutputCapture not_shown;
    CaptureScope capture(not_shown);
    workers_.clear();
    spare_models_.clear();
}

void PhoneWorkers::Run() {
    for (auto& worker : workers_) {
        Worker* w = worker.get();
        w->thread = std::thread([this, w] { Work(*w); });
    }
    {
        QuitInterceptionScope scope(*this);
        for (int32_t index = 0; index < static_cast<int32_t>(slots_.size()); ++index) Commit(index);
    }
    StopAndJoin();
}

void PhoneWorkers::Commit(int32_t index) {
    PhoneSlot& slot = slots_[static_cast<size_t>(index)];
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&slot] { return slot.done; });
    }
    slot.capture.Replay();
    slot.capture.Clear();
    if (slot.quit) SysMgr_Quit(slot.quit->rc, slot.quit->message.c_str());
    if (slot.held != nullptr) {
        CovMgr* covars =
            run_.parameters.output_metric != kEuclidean ? slot.held->output_covars : nullptr;
        Write_Phone_Output(run_.sets, index, *slot.held->prototypes, covars);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        committed_ = index + 1;
        if (slot.held != nullptr) free_models_.push_back(slot.held);
        slot.held = nullptr;
    }
    changed_.notify_all();
}

void PhoneWorkers::StopAndJoin() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    for (auto& worker : workers_)
        if (worker->thread.joinable()) worker->thread.join();
}

void PhoneWorkers::Work(Worker& worker) {
    // A table of file descriptors of the worker's own: workers open and close
    // a file per sentence, and on one shared table they wait for each other.
    // What the worker opens, it closes; it reads the forest file through the
    // descriptor the table was copied with. ThreadSanitizer takes descriptors
    // for process-wide objects, so its builds keep the shared table.
#if !defined(__SANITIZE_THREAD__)
    unshare(CLONE_FILES);
#endif
    SetExtendedPrecision();
    LeafTableScope table(worker.table);
    DeferQuits defer;
    QuitInterceptionScope quits(defer);
    for (;;) {
        int32_t index = 0;
        Models* models = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock,
                          [this] { return next_ < committed_ + in_flight_ || Abandoned(next_); });
            if (Abandoned(next_)) return;
            index = next_++;
            // There are as many models as phones in flight.
            models = free_models_.back();
            free_models_.pop_back();
        }
        PhoneSlot& slot = slots_[static_cast<size_t>(index)];
        PhoneBuffers buffers = WithModels(worker.buffers, *models);
        AttachLabeler(run_.parameters, buffers);
        PhoneState phone(worker.run, buffers, index);
        phone.hold_output = true;
        bool ended = true;
        {
            CaptureScope capture(slot.capture);
            try {
                ended = Process(worker, phone);
            } catch (DeferredQuit& quit) {
                slot.quit = std::move(quit);
                CloseVectorFile(worker);
            }
        }
        if (!ended) return;

        {
            std::lock_guard<std::mutex> lock(mutex_);
            slot.done = true;
            if (slot.quit) limit_ = std::min(limit_.load(), index + 1);
            if (!slot.quit && phone.output_held) {
                slot.held = models;
            } else {
                free_models_.push_back(models);
            }
        }
        changed_.notify_all();
        if (slot.quit) return;
    }
}

bool PhoneWorkers::Process(Worker& worker, PhoneState& phone) {
    const int32_t index = phone.index;
    const bool selected = Select_Phone(phone);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this, index] { return read_turn_ == index || Abandoned(index); });
        if (Abandoned(index)) return false;
    }
    // A quit here leaves the turn untaken: the phones after this one are abandoned.
    if (selected) ReadTree(worker, phone);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        read_turn_ = index + 1;
    }
    changed_.notify_all();
    if (!selected) return true;

    Gather_Clean_Vectors(phone);
    if (Abandoned(index)) return false;
    Prune_Tree(phone);
    if (Abandoned(index)) return false;
    if (phone.ok) Cluster_Phone(phone);
    return true;
}

void PhoneWorkers::ReadTree(Worker& worker, PhoneState& phone) {
    // The table a run of one phone after another would show this reading.
    worker.table.CopyFrom(d2leaf);
    Read_Phone_Tree(phone);
    KeepTreesReadOnTheWay(worker.table, phone.root);
}

}  // namespace

void Prune_Phones_In_Parallel(const RunContext& run, PhoneBuffers& buffers, int32_t phones,
                              int32_t threads) {
    PhoneWorkers workers(run, buffers, phones, threads);
    workers.Run();
}
