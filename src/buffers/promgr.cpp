/*
 * Allocates the prototype rows and writes the leading ones to a means file. Creation fixes the row
 * length and capacity; writing takes its row count from the caller, not from the number in use,
 * and passes the rows to a local file object. Row storage reports an inconsistent kind by
 * returning false, which goes to PartitionError.
 */
#include "buffers/promgr.h"

#include "system/fiomgr.h"
#include "system/logfile.h"

using storage::TraceOp;

ProMgr::ProMgr() {
    TraceOp(ProMgrTrace, "ProMgr -> Constructor", "Constructing ProMgr");
}

ProMgr::~ProMgr() {
    TraceOp(ProMgrTrace, "ProMgr -> Destructor", "Freeing prototype buffer");
    if (!rows_.Release()) storage::PartitionError("Pro_FreeBuffer: Error in memory partition");
}

void ProMgr::CreateBuffer(int32_t bands, int32_t capacity) {
    TraceOp(ProMgrTrace, "ProMgr -> CreateBuffer", "Creating buffer for prototypes");
    bands_ = bands;
    capacity_ = capacity;
    const RowLabels labels{"Proto ptr array", "Contiguous Proto Array",
                           "Partitioned Proto Array Element"};
    if (!rows_.Create(capacity, bands, labels))
        storage::PartitionError("Pro_CreateBuffer: Error in memory partition");
}

void ProMgr::WriteProtos(const char* path, int32_t count) {
    TraceOp(ProMgrTrace, "ProMgr -> WriteProtos", "Writing prototypes");
    FioMgr fio;
    name_.SetPath(path);
    written_ = count;
    if (ProMgrTrace.Log >= 2) {
        Logfile& log = TrainingLogger();
        log.section("Writing Prototypes");
        log.print("%-24s %s", "File", path);
        log.flush();
        log.print("%-24s %ld protos x %d bands", "Dimensions", static_cast<long>(count), bands_);
        log.flush();
        // The bytes logged cover the whole capacity, not the rows written: 39 bands and capacity
        // 256 give 19968.
        log.print("%-24s %ld protos / %ld bytes / %s\n", "Buffer", static_cast<long>(capacity_),
                  static_cast<long>(bands_) * capacity_ * 2, storage::KindWord(kind()));
        log.flush();
    }
    // Opens through name_, so SetPath has to come first.
    fio.Fio_Replace(name_.c_str(), FioMgr::kHandleMethod);
    if (!rows_.WriteRows(fio, count, bands_))
        storage::PartitionError("Pro_WriteBuffer: Error in memory partition");
    fio.Close();
}
