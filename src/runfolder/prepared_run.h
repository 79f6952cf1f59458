// A run of a folder on objects of its own: the phone inventory, the file
// sets, the rotations, the run inputs and one buffer set, prepared by the
// program's own input preparation phases, one step at a time, for the tools
// that go through a run's phones without being the run. The caller makes
// the folder the working directory and keeps the run quiet (quiet_run.h).
#pragma once

#include <cstdint>
#include <functional>

#include "buffers/eigenmgr.h"
#include "driver/parameters.h"
#include "driver/phone_state.h"
#include "driver/run_inputs.h"
#include "driver/vector_files.h"
#include "driver/worker_set.h"
#include "filesets/setmgr.h"
#include "stanza/phones.h"

// The run's message when the forest file can be read no further: no later
// phone's tree can be read either.
inline constexpr char kForestUnreadable[] = "ERROR: Unable to read forest";

class PreparedRun {
  public:
    explicit PreparedRun(const RunParameters& parameters) : parameters_(parameters) {}
    PreparedRun(const PreparedRun&) = delete;
    PreparedRun& operator=(const PreparedRun&) = delete;
    ~PreparedRun();

    // A step of the run; false when it quit (the attempt keeps the quit).
    using Attempt = std::function<bool(const std::function<void()>& step)>;
    // Define_Files, Create_Buffers, Initialize_Labeler and Read_Trees in
    // turn, each through attempt, up to the first that quits; after_labeler
    // runs once the labeler's set-up has been attempted, whatever its end.
    // True when every phase succeeded.
    bool Prepare(const Attempt& attempt, const std::function<void()>& after_labeler = {});

    // The parameters as the preparation left them (use_sp off when the
    // adapter cannot be used).
    const RunParameters& parameters() const { return parameters_; }
    int32_t phone_count() const { return phone_count_; }
    const PhoneInventory& phones() const { return phones_; }
    FileSets& sets() { return sets_.sets(); }
    RunInputs& inputs() { return inputs_; }
    PhoneBuffers& buffers() { return set_.buffers(); }
    const RunContext& run() const { return run_; }

  private:
    RunParameters parameters_;
    int32_t phone_count_ = 0;
    PhoneInventory phones_;
    OwnFileSets sets_;
    EigenMgr first_rotation_;
    IndexEigMgr second_rotation_;
    RunInputs inputs_;
    VectorFiles files_;
    WorkerSet set_{files_};
    const RunContext run_{parameters_, inputs_, sets_.sets(), first_rotation_, second_rotation_};
};
