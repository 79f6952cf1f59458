#include "driver/phases.h"

#include "driver/iterations.h"
#include "driver/phone_state.h"
#include "driver/phone_workers.h"
#include "driver/program.h"
#include "driver/program_buffers.h"
#include "driver/progress.h"
#include "driver/pruning.h"
#include "driver/statistics_pass.h"
#include "driver/thread_count.h"
#include "driver/vector_files.h"
#include "system/sysmgr.h"
#include "system/trace.h"

void Prune_Phone(const RunContext& run, PhoneBuffers& buffers, int32_t index) {
    PhoneState phone(run, buffers, index);
    if (!Gather_Statistics(phone)) return;
    Prune_Tree(phone);
    if (phone.ok) Cluster_Phone(phone);
}

void Prune_Trees() {
    SysMgr_Trace(PruneTrace.Display, 0, "Prune -> Prune_Trees", "Pruning Trees");
    const int32_t threads = Phone_Threads();
    FileSets sets = ProgramFileSets();
    const RunContext run{Parameters, Inputs, sets, FirstRotation, SecondRotation};
    PhoneBuffers buffers = ProgramBuffers();
    const int32_t phones = Phones.count();
    buffers.vector_files.Reserve(sets.vectors);
    const PhoneLoopProgress progress(sets, phones);
    // The adapter serves one phone at a time.
    if (threads > 1 && phones > 0 && !Parameters.use_sp &&
        Prune_Phones_In_Parallel(run, buffers, phones, threads))
        return;
    for (int32_t index = 0; index < phones; ++index) {
        Prune_Phone(run, buffers, index);
        Progress_PhoneDone(index);
    }
}

void Epilogue() {
    SysMgr_Trace(PruneTrace.Display, 0, "Prune -> Epilogue", "Done");
    Inputs.Release(Phones.count());
    KeptVectorFiles.CloseAll();
}
