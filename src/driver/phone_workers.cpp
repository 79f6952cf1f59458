#include "driver/phone_workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "driver/iterations.h"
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

// One phone on its way from a worker to the commit.
struct PhoneSlot {
    bool done = false;  // the work has ended: the slot can be committed
    OutputCapture capture;
    std::optional<DeferredQuit> quit;
    PhoneState* held = nullptr;  // the phone, while its output files wait
};

struct Worker {
    Worker(const RunContext& program, FileSets& sets, PhoneBuffers& buffers,
           std::unique_ptr<WorkerSet> own_set)
        : own(std::move(own_set)),
          buffers(buffers),
          run{program.parameters, program.inputs, sets, program.first_rotation,
              program.second_rotation} {}
    ~Worker() { table.Release(); }

    std::unique_ptr<WorkerSet> own;  // none for the first worker
    PhoneBuffers& buffers;
    RunContext run;  // the run, with the worker's file sets
    LeafPointerTable table;
    std::thread thread;
};

// d2leaf gains the entries that a phone's reading added outside the phone's
// own tree: the leaves of the trees read on the way, which stay in the forest.
void KeepTreesReadOnTheWay(const LeafPointerTable& phone_table, const Treelite* root) {
    for (int32_t d = 0; d <= phone_table.n(); ++d) {
        DistidTreelite* leaf = phone_table.Find(static_cast<uint32_t>(d));
        if (leaf != nullptr && d2leaf.Find(static_cast<uint32_t>(d)) == nullptr &&
            Root_Of(leaf) != root)
            d2leaf.Set(static_cast<uint32_t>(d), leaf);
    }
}

class PhoneWorkers final : public QuitInterception {
  public:
    PhoneWorkers(const RunContext& run, PhoneBuffers& buffers, int32_t phones, int32_t threads);
    ~PhoneWorkers() { StopAndJoin(); }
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

    std::vector<PhoneSlot> slots_;
    std::vector<std::unique_ptr<Worker>> workers_;

    // Changed under mutex_; every change is announced on changed_.
    std::mutex mutex_;
    std::condition_variable changed_;
    int32_t next_ = 0;       // the next phone to take
    int32_t read_turn_ = 0;  // the phone whose tree may be read
    int32_t committed_ = 0;  // phones committed
    // Phones from limit_ on are not started, and abandoned when started:
    // a phone before them has quit.
    std::atomic<int32_t> limit_;
    std::atomic<bool> stop_{false};
};

PhoneWorkers::PhoneWorkers(const RunContext& run, PhoneBuffers& buffers, int32_t phones,
                           int32_t threads)
    : slots_(static_cast<size_t>(phones)), limit_(phones) {
    const int32_t count = std::min(threads, phones);
    workers_.push_back(std::make_unique<Worker>(run, run.sets, buffers, nullptr));
    for (int32_t i = 1; i < count; ++i) {
        auto own = std::make_unique<WorkerSet>(run.parameters, run.inputs.sizes,
                                               run.second_rotation, run.sets, buffers.bins);
        FileSets& sets = own->sets();
        PhoneBuffers& own_buffers = own->buffers();
        workers_.push_back(std::make_unique<Worker>(run, sets, own_buffers, std::move(own)));
    }
    // Created here, so that no phone allocates what a run on one thread does not.
    if (d2leaf.exists())
        for (auto& worker : workers_) worker->table.Create(d2leaf.n());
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
    if (slot.held != nullptr) Write_Held_Output(*slot.held);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        committed_ = index + 1;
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
    SetExtendedPrecision();
    LeafTableScope table(worker.table);
    DeferQuits defer;
    QuitInterceptionScope quits(defer);
    for (;;) {
        int32_t index = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (Abandoned(next_)) return;
            index = next_++;
        }
        PhoneSlot& slot = slots_[static_cast<size_t>(index)];
        PhoneState phone(worker.run, worker.buffers, index);
        phone.hold_output = true;
        bool ended = true;
        {
            CaptureScope capture(slot.capture);
            try {
                ended = Process(worker, phone);
            } catch (DeferredQuit& quit) {
                slot.quit = std::move(quit);
            }
        }
        if (!ended) return;

        std::unique_lock<std::mutex> lock(mutex_);
        slot.done = true;
        if (slot.quit) limit_ = std::min(limit_.load(), index + 1);
        if (!slot.quit && phone.output_held) slot.held = &phone;
        changed_.notify_all();
        if (slot.quit) return;
        // The commit writes the output files from this worker's buffers.
        if (slot.held != nullptr)
            changed_.wait(lock, [this, index] { return committed_ > index || stop_; });
        if (stop_) return;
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
