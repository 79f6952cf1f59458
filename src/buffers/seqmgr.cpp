/*
 * Loads a whole list file into one BitMgr block that stays allocated between reads. CreateBuffer
 * has to run before ReadSequence, which allocates nothing and checks the requested count against
 * the capacity set there. Both accept only contiguous storage, because the elements are read and
 * decoded as one byte array.
 */
#include "buffers/seqmgr.h"

#include <cstring>
#include <string>

#include "system/fiomgr.h"
#include "system/logfile.h"

using storage::TraceOp;

SeqMgr::SeqMgr() {
    TraceOp(SeqMgrTrace, "SeqMgr -> Constructor", "Constructing SeqMgr");
}

SeqMgr::~SeqMgr() {
    TraceOp(SeqMgrTrace, "SeqMgr -> Destructor", "Destructing sequence buffer");
    // An unused manager must leave here: kind_ starts at 0, the partitioned value, so the next
    // check would end the run.
    if (data_ == nullptr) return;
    if (kind_ == storage::kPartitioned) SysMgr_Quit(7, "ERROR: Bad case in seqmgr");
    if (kind_ != storage::kContiguous)
        storage::PartitionError("SeqMgr_FreeBuffer: Error in memory partition");
    BitMgr_Free(data_);
    data_ = nullptr;
}

void SeqMgr::CreateBuffer(int32_t element_size, int32_t count, int release_old) {
    TraceOp(SeqMgrTrace, "SeqMgr -> CreateBuffer", "Creating buffer for state sequence");
    // Reuse keeps the old contents and the larger capacity: after 500 elements of 2 bytes, a
    // request for 300 changes nothing and clears nothing. A different element size allocates again
    // even for a smaller count.
    if (element_size == element_size_ && capacity_ >= count) return;
    capacity_ = count;
    element_size_ = element_size;
    kind_ = storage::DecideKind(count, element_size);
    if (release_old != 0 && data_ != nullptr) {
        BitMgr_Free(data_);
        data_ = nullptr;
    }
    // DecideKind answers partitioned when one block cannot be had, so here that kind means out of
    // memory and ends with code 1, not 7.
    if (kind_ == storage::kPartitioned)
        SysMgr_Quit(1, "ERROR: Unable to allocate space for Sequence Buffer");
    if (kind_ != storage::kContiguous)
        SysMgr_Quit(7, "SeqMgr_CreateBuffer: Error in memory partition");
    data_ = static_cast<uint8_t*>(BitMgr_Alloc(count, element_size, "Sequence Buffer"));
    std::memset(data_, 0, static_cast<size_t>(count) * static_cast<size_t>(element_size));
    if (SeqMgrTrace.Log >= 2) {
        Logfile& log = TrainingLogger();
        log.section("Creating State Sequence Buffer");
        log.print("%-24s %d states / %ld bytes\n", "Buffer", capacity_,
                  static_cast<long>(count) * element_size);
        log.flush();
    }
}

void SeqMgr::ReadSequence(const char* path, int32_t count) {
    TraceOp(SeqMgrTrace, "SeqMgr -> ReadSequence", "Reading state sequence");
    FioMgr fio;
    name_.SetPath(path);
    requested_ = count;
    if (SeqMgrTrace.Log >= 2) {
        Logfile& log = TrainingLogger();
        log.section("Reading State Sequence File");
        log.print("%-24s %s   %d stateseqs", "File", path, count);
        log.flush();
    }
    fio.Fio_Open(name_.c_str(), "read", 1, FioMgr::kDescriptorMethod);
    // This also stops a read made before CreateBuffer, while data_ is still null and kind_ still
    // 0.
    if (kind_ == storage::kPartitioned) SysMgr_Quit(7, "ERROR: Bad case in seqmgr");
    if (kind_ != storage::kContiguous)
        storage::PartitionError("SeqMgr_ReadSequence: Error in memory partition");
    // The buffer is sized for the largest file of its set; reading past it
    // would overwrite memory that is not ours.
    if (count < 0 || count > capacity_) {
        std::string message = "ERROR: " + std::to_string(count) + " elements requested from " +
                              name_.c_str() + ", but the sequence buffer holds " +
                              std::to_string(capacity_);
        SysMgr_Quit(7, message.c_str());
    }
    // A file shorter than the list would leave the previous phone's elements
    // in the rest of the buffer, paired silently with this phone's frames.
    const int64_t held = element_size_ > 0 ? fio.size() / element_size_ : 0;
    // The division drops a trailing partial element: a 7-byte file of 2-byte elements holds 3, so
    // a request for 4 ends the run.
    if (held < count) {
        std::string message = "ERROR: " + std::to_string(count) + " elements requested from " +
                              name_.c_str() + ", but the file holds " + std::to_string(held);
        SysMgr_Quit(7, message.c_str());
    }
    fio.Read(data_, count * element_size_);
    fio.Close();
    count_read_ = requested_;
}
