/*
 * Owns the label array as one block of 16-bit values. Creation records the count and storage kind,
 * allocates the block and zeroes it; the destructor checks the kind again before it frees the
 * block.
 */
#include "buffers/lblmgr.h"

#include <algorithm>

#include "system/logfile.h"

using storage::TraceOp;

LblMgr::LblMgr() {
    TraceOp(LblMgrTrace, "LblMgr -> Constructor", "Constructing instance of LblMgr");
}

LblMgr::~LblMgr() {
    TraceOp(LblMgrTrace, "LblMgr -> Destructor", "Freeing label buffer");
    // Without a CreateBuffer call there is no block, and the kind checks below are skipped.
    if (labels_ == nullptr) return;
    if (kind_ == storage::kPartitioned) SysMgr_Quit(7, "ERROR: Bad case in lblmgr");
    if (kind_ != storage::kContiguous)
        storage::PartitionError("LblMgr_FreeBuffer: Error in memory partition");
    BitMgr_Free(labels_);
    labels_ = nullptr;
}

void LblMgr::CreateBuffer(int32_t count, int32_t /*unused*/) {
    TraceOp(LblMgrTrace, "LblMgr -> CreateBuffer", "Creating buffer for labels");
    count_ = count;
    // Two bytes per label. Labels are reached through one plain pointer, so a partitioned decision
    // ends the run with code 1.
    kind_ = storage::DecideKind(count, 2);
    if (kind_ == storage::kPartitioned)
        SysMgr_Quit(1, "ERROR: Unable to allocate space for Label Buffer");
    if (kind_ != storage::kContiguous)
        storage::PartitionError("LblMgr_CreateBuffer: Error in memory partition");
    labels_ = static_cast<int16_t*>(BitMgr_Alloc(count, 2, "Label Buffer"));
    ClearLabels();
    if (LblMgrTrace.Log >= 2) {
        Logfile& log = TrainingLogger();
        log.section("Creating Label Buffer");
        log.print("%-24s %ld labels / %ld bytes\n", "Buffer", static_cast<long>(count),
                  static_cast<long>(count) * 2);
        log.flush();
    }
}

// Fills count_ entries, so CreateBuffer sets count_ and labels_ before it calls this.
void LblMgr::ClearLabels() {
    std::fill(labels_, labels_ + count_, int16_t{0});
}
