#include "driver/phone_workers.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <optional>
#include <thread>

#include "driver/forest_turn.h"
#include "driver/helper_pool.h"
#include "driver/iterations.h"
#include "driver/parameters.h"
#include "driver/phone_commits.h"
#include "driver/phone_output.h"
#include "driver/phone_state.h"
#include "driver/progress.h"
#include "driver/pruning.h"
#include "driver/statistics_pass.h"
#include "driver/worker_pool.h"
#include "system/fpu.h"
#include "system/output_capture.h"
#include "system/quit_interception.h"
#include "system/sysmgr.h"

namespace {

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

// The parts of the run wired together: the workers (WorkerPool) take phones
// from the ordered commit (PhoneCommits), read their trees in turn
// (ForestTurn), hand parts of their passes to the threads that have no phone
// (HelperPool) and write their phones' files; the calling thread commits.
class PhoneWorkers final : public QuitInterception {
  public:
    PhoneWorkers(const RunContext& run, PhoneBuffers& buffers, int32_t phones, int32_t threads)
        : run_(run), program_buffers_(buffers), phones_(phones), threads_(threads), turn_(phones) {}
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

    void Work(Worker& worker);
    // False when the worker leaves its work: its phone quit or was abandoned.
    bool WorkPhone(Worker& worker, int32_t index);
    // The phone's pass, and the new versions of its output files in slot;
    // false when the phone was abandoned: the run ends before it.
    bool Process(Worker& worker, PhoneState& phone, PhoneCommits::Slot& slot);
    // The phone of index is done, with its quit if it has one.
    void EndPhone(int32_t index);
    // A quit that meets the worker while it unwinds its phone's quit (a
    // destructor on the way quits too) cannot be thrown. The phone ends with
    // the quit unwound, which ends the run as on one thread, and the worker
    // waits for the end of the process without going back to its frames.
    [[noreturn]] void Park(Worker& worker, int16_t rc, const char* message);
    void Commit(int32_t index);
    void StopAndJoin();

    const RunContext& run_;
    PhoneBuffers& program_buffers_;
    const int32_t phones_;
    const int32_t threads_;
    WorkerPool pool_;
    std::optional<PhoneCommits> commits_;  // its window comes with the workers
    ForestTurn turn_;
    // Workers without a phone to take help the phones in work, and so do
    // the threads beyond one per phone.
    HelperPool helpers_;
};

bool PhoneWorkers::Prepare() {
    // The traces of objects a run on one thread does not have are not its
    // output, and neither is a lack of memory for them.
    OutputCapture not_shown;
    CaptureScope capture(not_shown);
    DeferQuits defer;
    QuitInterceptionScope quits(defer);
    try {
        pool_.Make(run_, program_buffers_, phones_, threads_);
    } catch (const DeferredQuit&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    // A worker may run ahead of the oldest phone not yet committed by as many
    // phones as there are workers.
    commits_.emplace(phones_, std::min(2 * pool_.size(), phones_));
    return true;
}

PhoneWorkers::~PhoneWorkers() {
    StopAndJoin();
    program_buffers_.labeler.AttachSplitter(nullptr);
    OutputCapture not_shown;
    CaptureScope capture(not_shown);
    pool_.Release();
}

bool PhoneWorkers::Run() {
    // A thread that cannot be started leaves the run to the threads before
    // it, as a worker without the memory for its set does. Without the first
    // worker, the one with the program-wide set, no phone has started: the
    // caller runs them on one thread.
    const int32_t started = pool_.Start([this](Worker& w) { Work(w); });
    if (started == 0) return false;
    // The threads beyond one per phone come only with every worker.
    if (started == pool_.size()) helpers_.Start(threads_ - pool_.size());
    {
        QuitInterceptionScope scope(*this);
        for (int32_t index = 0; index < phones_; ++index) Commit(index);
    }
    StopAndJoin();
    return true;
}

void PhoneWorkers::Commit(int32_t index) {
    PhoneCommits::Slot& slot = commits_->WaitDone(index);
    slot.capture.Replay();
    slot.capture.Clear();
    if (slot.quit) SysMgr_Quit(slot.quit->rc, slot.quit->message);
    if (slot.output) Put_Phone_Output(*slot.output);
    slot.output.reset();
    commits_->Committed(index);
}

void PhoneWorkers::StopAndJoin() {
    if (commits_) commits_->AbandonFrom(0);
    turn_.AbandonFrom(0);
    helpers_.Close();
    pool_.Join();
    helpers_.Join();
}

void PhoneWorkers::Work(Worker& worker) {
    SetExtendedPrecision();
    worker.buffers->labeler.AttachSplitter(&helpers_);
    {
        LeafTableScope table(worker.table);
        Parking parking(*this, worker);
        DeferQuits defer(&parking);
        QuitInterceptionScope quits(defer);
        for (;;) {
            const int32_t index = commits_->Take();
            if (index < 0) {
                helpers_.Help();
                break;
            }
            if (!WorkPhone(worker, index)) break;
        }
    }
    pool_.Left(worker, false);
}

bool PhoneWorkers::WorkPhone(Worker& worker, int32_t index) {
    worker.phone = index;
    PhoneCommits::Slot& slot = commits_->slot(index);
    PhoneState phone(worker.run, *worker.buffers, index);
    phone.hold_output = true;
    bool ended = true;
    {
        CaptureScope capture(slot.capture);
        try {
            ended = Process(worker, phone, slot);
        } catch (DeferredQuit& quit) {
            slot.quit = std::move(quit);
            CloseVectorFile(worker);
        }
    }
    if (!ended) return false;
    const bool quit = slot.quit.has_value();
    EndPhone(index);
    worker.phone = -1;
    Progress_PhoneDone(index);
    return !quit;
}

void PhoneWorkers::EndPhone(int32_t index) {
    if (commits_->slot(index).quit) turn_.AbandonFrom(index + 1);
    // No pass is left to help with once the last phone ended: the helpers
    // may end while the calling thread commits the last phones.
    if (commits_->End(index)) helpers_.Close();
}

void PhoneWorkers::Park(Worker& worker, int16_t rc, const char* message) {
    // The phone's buffers stay with the frames left as they are.
    if (worker.phone >= 0) {
        commits_->slot(worker.phone).quit.emplace(rc, message);
        EndPhone(worker.phone);
    }
    pool_.Left(worker, true);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

bool PhoneWorkers::Process(Worker& worker, PhoneState& phone, PhoneCommits::Slot& slot) {
    const int32_t index = phone.index;
    const bool selected = Select_Phone(phone);
    if (commits_->Abandoned(index) || !turn_.Read(phone, selected, worker.table)) return false;
    if (!selected) return true;
    Gather_Clean_Vectors(phone);
    if (commits_->Abandoned(index)) return false;
    Prune_Tree(phone);
    if (commits_->Abandoned(index)) return false;
    if (phone.ok) Cluster_Phone(phone);
    if (!phone.output_held) return true;
    // The files are written here, on the phone's thread; only their placing
    // waits for the commit.
    if (commits_->Abandoned(index)) return false;
    CovMgr* covars =
        run_.parameters.output_metric != kEuclidean ? &phone.buffers.output_covars : nullptr;
    slot.output = Write_Phone_Files(worker.run.sets, index, phone.buffers.prototypes, covars);
    return true;
}

}  // namespace

bool Prune_Phones_In_Parallel(const RunContext& run, PhoneBuffers& buffers, int32_t phones,
                              int32_t threads) {
    PhoneWorkers workers(run, buffers, phones, threads);
    return workers.Prepare() && workers.Run();
}
