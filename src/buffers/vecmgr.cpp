/*
 * Allocates and releases the vector slots through RowStorage, which chooses the storage kind and
 * sets the row pointers, leaving this code to turn an invalid kind into a fatal message.
 */
#include "buffers/vecmgr.h"

#include "system/logfile.h"

using storage::TraceOp;

VecMgr::VecMgr() {
    TraceOp(VecMgrTrace, "VecMgr -> Constructor", "Constructing instance of VecMgr");
}

VecMgr::~VecMgr() {
    TraceOp(VecMgrTrace, "VecMgr -> Destructor", "Freeing vector buffer");
    // Release also returns true when no buffer was ever created, so an unused manager is destroyed
    // without ending the run.
    if (!rows_.Release()) storage::PartitionError("Vec_FreeBuffer: Error in memory partition");
}

void VecMgr::CreateBuffer(int32_t dimension, int32_t capacity, int32_t /*unused*/) {
    TraceOp(VecMgrTrace, "VecMgr -> CreateBuffer", "Creating buffer for vectors");
    dimension_ = dimension;
    capacity_ = capacity;
    const RowLabels labels{"Vector ptr array", "Contiguous Vector Array",
                           "Partitioned Vector Array Element"};
    if (!rows_.Create(capacity, dimension, labels))
        storage::PartitionError("Vec_CreateBuffer: Error in memory partition");
    if (VecMgrTrace.Log >= 2) {
        Logfile& log = TrainingLogger();
        log.section("Creating Vector Buffer");
        // The 2 is the size of one 16-bit value.
        log.print("%-24s %ld vectors / %ld bytes / %s\n", "Buffer", static_cast<long>(capacity),
                  static_cast<long>(dimension) * capacity * 2, storage::KindWord(kind()));
        log.flush();
    }
}
