#include "driver/phone_workers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "driver/helper_pool.h"
#include "driver/input_preparation.h"
#include "driver/iterations.h"
#include "driver/parameters.h"
#include "driver/phone_state.h"
#include "driver/progress.h"
#include "driver/pruning.h"
#include "driver/statistics_pass.h"
#include "driver/worker_set.h"
#include "system/fpu.h"
#include "system/output_capture.h"
#include "system/quit_interception.h"
#include "system/sysmgr.h"
#include "system/thread_start.h"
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
    // buffers: the program-wide set for the first worker; none for the
    // others, which make their own on their thread.
    Worker(const RunContext& program, PhoneBuffers* buffers)
        : sets(program.sets),
          buffers(buffers),
          run{program.parameters, program.inputs, sets.sets(), program.first_rotation,
              program.second_rotation} {}
    ~Worker() { table.Release(); }

    OwnFileSets sets;
    std::unique_ptr<WorkerSet> own;
    PhoneBuffers* buffers;  // its models give way to the phone's
    RunContext run;         // the run, with the worker's file sets
    LeafPointerTable table;
    std::thread thread;
    int32_t phone = -1;  // the phone in work, on the worker's thread
    // Under the mutex of the workers: the thread has left its work, or
    // waits for the end of the process (PhoneWorkers::Park).
    bool ended = false;
    bool parked = false;
};

// The worker's buffers with the phone's models in place of its own.
PhoneBuffers WithModels(const PhoneBuffers& b, const Models& m) {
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

// A phone that quits may leave its sentence's vector file open. The worker
// closes it; a run on one thread would have ended before, so neither the
// close nor a failure of it is reported.
void CloseVectorFile(Worker& worker) {
    OutputCapture not_shown;
    CaptureScope capture(not_shown);
    try {
        worker.buffers->vector_file.Close();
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
    PhoneWorkers(const RunContext& run, PhoneBuffers& buffers, int32_t phones, int32_t threads)
        : run_(run),
          program_buffers_(buffers),
          threads_(threads),
          slots_(static_cast<size_t>(phones)),
          limit_(phones) {}
    ~PhoneWorkers();
    PhoneWorkers(const PhoneWorkers&) = delete;
    PhoneWorkers& operator=(const PhoneWorkers&) = delete;

    // Makes the workers and what they share; false, with nothing reported,
    // when there is not the memory for it.
    bool Prepare();
    // Starts the workers, commits every phone in order and joins them; false,
    // with no phone run, when not even the first worker's thread can start.
    bool Run();
    // A quit of the committing thread: no worker may run while the process ends.
    void Intercept(int16_t, const char*) override { StopAndJoin(); }

  private:
    // What a worker's quits go to that cannot be thrown: Park.
    class Parking final : public QuitInterception {
      public:
        Parking(PhoneWorkers& workers, Worker& worker) : workers_(workers), worker_(worker) {}
        void Intercept(int16_t rc, const char* message) override {
            workers_.Park(worker_, rc, message);
        }

      private:
        PhoneWorkers& workers_;
        Worker& worker_;
    };

    // Prepare's work: the workers, their file sets and leaf tables, the
    // spare models.
    void Make();
    void Work(Worker& worker);
    void WorkPhones(Worker& worker);
    // The phone of index is done, with its quit if it has one: its models
    // (none when they cannot be had back) are held for its output or free.
    void EndPhone(int32_t index, Models* models, bool held);
    // A quit that meets the worker while it unwinds its phone's quit (a
    // destructor on the way quits too) cannot be thrown. The phone ends with
    // the quit unwound, which ends the run as on one thread, and the worker
    // waits for the end of the process without going back to its frames.
    [[noreturn]] void Park(Worker& worker, int16_t rc, const char* message);
    // Makes the worker's buffer set, on its own thread; false when there is
    // not the memory for it.
    bool MakeBuffers(Worker& worker);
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
    PhoneBuffers& program_buffers_;
    const int32_t threads_;
    std::vector<PhoneSlot> slots_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<std::unique_ptr<PhoneModels>> spare_models_;
    std::deque<Models> models_;  // grows as the workers make their sets
    // Phones taken and not yet committed: at most in_flight_, each holding
    // one of the models, of which there are as many once every worker has
    // made its set.
    int32_t in_flight_ = 0;

    // Changed under mutex_; every change is announced on changed_.
    std::mutex mutex_;
    std::condition_variable changed_;
    int32_t next_ = 0;       // the next phone to take
    int32_t read_turn_ = 0;  // the phone whose tree may be read
    int32_t committed_ = 0;  // phones committed
    int32_t done_ = 0;       // phones whose work has ended
    std::vector<Models*> free_models_;
    // Phones from limit_ on are not started, and abandoned when started:
    // a phone before them has quit.
    std::atomic<int32_t> limit_;
    std::atomic<bool> stop_{false};
    // Workers without a phone to take help the phones in work, and so do
    // the threads beyond one per phone.
    HelperPool helpers_;
    std::vector<std::thread> extra_helpers_;
};

bool PhoneWorkers::Prepare() {
    // The traces of objects a run on one thread does not have are not its
    // output, and neither is a lack of memory for them.
    OutputCapture not_shown;
    CaptureScope capture(not_shown);
    DeferQuits defer;
    QuitInterceptionScope quits(defer);
    try {
        Make();
    } catch (const DeferredQuit&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void PhoneWorkers::Make() {
    PhoneBuffers& buffers = program_buffers_;
    const RunContext& run = run_;
    const auto phones = static_cast<int32_t>(slots_.size());
    const int32_t count = std::min(threads_, phones);
    workers_.push_back(std::make_unique<Worker>(run, &buffers));
    for (int32_t i = 1; i < count; ++i) workers_.push_back(std::make_unique<Worker>(run, nullptr));
    // A worker may run ahead of the oldest phone not yet committed by as many
    // phones as there are workers. Every worker's set brings its models.
    in_flight_ = std::min(2 * count, phones);
    models_.push_back({&buffers.prototypes, &buffers.cluster_covars, &buffers.output_covars});
    free_models_.push_back(&models_.back());
    for (int32_t i = count; i < in_flight_; ++i) {
        spare_models_.push_back(std::make_unique<PhoneModels>(run.parameters));
        PhoneModels& m = *spare_models_.back();
        models_.push_back({&m.prototypes, &m.cluster_covars, &m.output_covars});
        free_models_.push_back(&models_.back());
    }
    // Created here, so that no phone allocates what a run on one thread does not.
    if (d2leaf.exists())
        for (auto& worker : workers_) worker->table.Create(d2leaf.n());
}

PhoneWorkers::~PhoneWorkers() {
    StopAndJoin();
    // The program-wide labeler goes back to the program-wide models.
    AttachLabeler(run_.parameters, program_buffers_);
    program_buffers_.labeler.AttachSplitter(nullptr);
    OutputCapture not_shown;
    CaptureScope capture(not_shown);
    workers_.clear();
    spare_models_.clear();
}

bool PhoneWorkers::Run() {
    // A thread that cannot be started leaves the run to the threads before
    // it, as a worker without the memory for its set does. Without the first
    // worker, the one with the program-wide set, no phone has started: the
    // caller runs them on one thread.
    for (auto& worker : workers_) {
        Worker* w = worker.get();
        if (!Start_Thread(w->thread, [this, w] { Work(*w); })) break;
    }
    if (!workers_.front()->thread.joinable()) return false;
    // The threads beyond one per phone come only with every worker.
    if (workers_.back()->thread.joinable())
        for (auto n = static_cast<int32_t>(workers_.size()); n < threads_; ++n) {
            std::thread helper;
            if (!Start_Thread(helper, [this] {
                    SetExtendedPrecision();
                    helpers_.Help();
                }))
                break;
            extra_helpers_.push_back(std::move(helper));
        }
    {
        QuitInterceptionScope scope(*this);
        for (int32_t index = 0; index < static_cast<int32_t>(slots_.size()); ++index) Commit(index);
    }
    StopAndJoin();
    return true;
}

void PhoneWorkers::Commit(int32_t index) {
    PhoneSlot& slot = slots_[static_cast<size_t>(index)];
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&slot] { return slot.done; });
    }
    slot.capture.Replay();
    slot.capture.Clear();
    if (slot.quit) SysMgr_Quit(slot.quit->rc, slot.quit->message);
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
    helpers_.Close();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] {
            return std::all_of(workers_.begin(), workers_.end(), [](const auto& w) {
                return !w->thread.joinable() || w->ended || w->parked;
            });
        });
    }
    // A parked worker never ends: the process ends without it.
    for (auto& worker : workers_) {
        if (!worker->thread.joinable()) continue;
        if (worker->parked) {
            worker->thread.detach();
        } else {
            worker->thread.join();
        }
    }
    for (std::thread& helper : extra_helpers_)
        if (helper.joinable()) helper.join();
}

void PhoneWorkers::Work(Worker& worker) {
    WorkPhones(worker);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        worker.ended = true;
    }
    changed_.notify_all();
}

void PhoneWorkers::WorkPhones(Worker& worker) {
    SetExtendedPrecision();
    LeafTableScope table(worker.table);
    Parking parking(*this, worker);
    DeferQuits defer(&parking);
    QuitInterceptionScope quits(defer);
    if (worker.buffers == nullptr && !MakeBuffers(worker)) return;
    for (;;) {
        int32_t index = 0;
        Models* models = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // A phone that waits for its commit keeps its models; the oldest
            // phone in flight always has its own, so the models come back.
            changed_.wait(lock, [this] {
                return (next_ < committed_ + in_flight_ && !free_models_.empty()) ||
                       Abandoned(next_);
            });
            if (Abandoned(next_)) {
                lock.unlock();
                helpers_.Help();
                return;
            }
            index = next_++;
            models = free_models_.back();
            free_models_.pop_back();
        }
        worker.phone = index;
        PhoneSlot& slot = slots_[static_cast<size_t>(index)];
        PhoneBuffers buffers = WithModels(*worker.buffers, *models);
        AttachLabeler(run_.parameters, buffers);
        buffers.labeler.AttachSplitter(&helpers_);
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
        EndPhone(index, models, !slot.quit && phone.output_held);
        worker.phone = -1;
        Progress_PhoneDone(index);
        if (slot.quit) return;
    }
}

void PhoneWorkers::EndPhone(int32_t index, Models* models, bool held) {
    PhoneSlot& slot = slots_[static_cast<size_t>(index)];
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        slot.done = true;
        last = ++done_ == static_cast<int32_t>(slots_.size());
        if (slot.quit) limit_ = std::min(limit_.load(), index + 1);
        if (held) {
            slot.held = models;
        } else if (models != nullptr) {
            free_models_.push_back(models);
        }
    }
    changed_.notify_all();
    // No pass is left to help with: the helpers may end while the
    // calling thread commits the last phones.
    if (last) helpers_.Close();
}

void PhoneWorkers::Park(Worker& worker, int16_t rc, const char* message) {
    // The phone's models and buffers stay with the frames left as they are.
    if (worker.phone >= 0) {
        slots_[static_cast<size_t>(worker.phone)].quit.emplace(rc, message);
        EndPhone(worker.phone, nullptr, false);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        worker.parked = true;
    }
    changed_.notify_all();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

bool PhoneWorkers::MakeBuffers(Worker& worker) {
    // The traces of objects a run on one thread does not have are not its
    // output. Without the memory for its set the worker stays out of the run,
    // which goes on on the others as a run on fewer threads.
    OutputCapture not_shown;
    CaptureScope capture(not_shown);
    try {
        worker.own =
            std::make_unique<WorkerSet>(run_.parameters, run_.inputs.sizes, run_.second_rotation,
                                        program_buffers_.bins, program_buffers_.vector_files);
    } catch (const DeferredQuit&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    PhoneBuffers& b = worker.own->buffers();
    std::lock_guard<std::mutex> lock(mutex_);
    worker.buffers = &b;
    models_.push_back({&b.prototypes, &b.cluster_covars, &b.output_covars});
    free_models_.push_back(&models_.back());
    changed_.notify_all();
    return true;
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
    if (selected) {
        Check_Prior(phone);
        ReadTree(worker, phone);
    }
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

bool Prune_Phones_In_Parallel(const RunContext& run, PhoneBuffers& buffers, int32_t phones,
                              int32_t threads) {
    PhoneWorkers workers(run, buffers, phones, threads);
    return workers.Prepare() && workers.Run();
}
