/*
 * Takes the phones from the statistics pass through pruning to clustering, on one thread or
 * several, and then releases what the run held. Prune_Trees passes the wanted thread count through
 * the descriptor budget, then the address space budget. With more than one thread left it tries
 * the parallel run; its own loop does the phones otherwise, or when that returns false.
 */
#include "driver/phases.h"

#include "driver/address_budget.h"
#include "driver/descriptor_budget.h"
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

bool Prune_Phone(PhoneState& phone) {
    if (!Gather_Statistics(phone)) return false;
    Prune_Tree(phone);
    if (phone.ok) Cluster_Phone(phone);
    return true;
}

void Prune_Phone(const RunContext& run, PhoneBuffers& buffers, int32_t index) {
    PhoneState phone(run, buffers, index);
    // The result is dropped: a skipped phone does not stop the run.
    Prune_Phone(phone);
}

void Prune_Trees() {
    SysMgr_Trace(PruneTrace.Display, 0, "Prune -> Prune_Trees", "Pruning Trees");
    FileSets sets = ProgramFileSets();
    const RunContext run{Parameters, Inputs, sets, FirstRotation, SecondRotation};
    PhoneBuffers buffers = ProgramBuffers();
    const int32_t phones = Phones.count();
    const PhoneLoopProgress progress(sets, phones);
    // The adapter serves one phone at a time.
    const int32_t asked = phones > 0 && !Parameters.use_sp ? Phone_Threads() : 1;
    const DescriptorBudget budget = Budget_Descriptors(asked);
    buffers.vector_files.Reserve(sets.vectors, budget.kept_files);
    const int32_t threads = Budget_Address_Space(budget.threads);
    // False means that no phone has run, so the loop below starts at 0 without repeating one.
    if (threads > 1 && Prune_Phones_In_Parallel(run, buffers, phones, threads)) return;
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
