/*
 * Allocates a phone's covariance rows, normalisation factors and priors as one set and writes them
 * out as one file. CreateBuffer validates and fixes the sizes that the later steps rely on, so it
 * has to run before rows are filled or WriteCovars is called. The object owns the blocks, and its
 * destructor hands them back.
 */
#include "buffers/covmgr.h"

#include <cstdint>
#include <string>

#include "system/fiomgr.h"
#include "system/logfile.h"

using storage::TraceOp;

namespace {

bool Fits16(int64_t value) {
    return value >= 0 && value <= INT16_MAX;
}

void Release(float*& block) {
    if (block == nullptr) return;
    BitMgr_Free(block);
    block = nullptr;
}

}  // namespace

CovMgr::CovMgr() {
    TraceOp(CovMgrTrace, "CovMgr -> Constructor", "Constructing CovMgr");
}

CovMgr::~CovMgr() {
    TraceOp(CovMgrTrace, "CovMgr -> Destructor", "Destructing covariance buffer");
    if (!rows_.created()) return;
    if (!rows_.Release()) storage::PartitionError("Cov_FreeBuffer: Error in memory partition");
    Release(factors_);
    Release(priors_);
}

void CovMgr::CreateBuffer(int32_t bands, int32_t capacity, int full) {
    TraceOp(CovMgrTrace, "CovMgr -> CreateBuffer", "Creating buffer for covariances");
    // The product is formed in 64 bits so that an oversized request is still seen as oversized.
    // Full rows of 255 bands need 255 * 256 / 2 = 32640 values and fit; 256 bands need 32896 and
    // are refused.
    const int64_t entries =
        full != 0 ? static_cast<int64_t>(bands) * (bands + 1) / 2 : static_cast<int64_t>(bands);
    // The sizes live in 16-bit fields; a value cut to 16 bits would leave the
    // buffer smaller than its users address.
    if (!Fits16(bands) || !Fits16(entries) || !Fits16(capacity)) {
        std::string message = "ERROR: Covariance buffer of " + std::to_string(capacity) +
                              " prototypes x " + std::to_string(entries) +
                              " values is beyond its 16-bit sizes (at most 32767)";
        SysMgr_Quit(2, message.c_str());
    }
    bands_ = static_cast<int16_t>(bands);
    entries_ = static_cast<int16_t>(entries);
    capacity_ = static_cast<int16_t>(capacity);
    rows_.AllocatePointers(capacity_, "Covar ptr array");
    factors_ = static_cast<float*>(BitMgr_Alloc(capacity_, 4, "Normalization factor array"));
    priors_ = static_cast<float*>(BitMgr_Alloc(capacity_, 4, "Prior array"));
    // Takes the row size in bytes, four per value, and must come before AllocateRows, which lays
    // the rows out by this kind.
    const int16_t kind = storage::DecideKind(capacity_, entries_ * 4);
    if (!rows_.AllocateRows(
            kind, entries_,
            {"Covar ptr array", "Contiguous Covar Array", "Partitioned Covar Array Element"}))
        storage::PartitionError("CreateBuffer: Error in memory partition");
}

void CovMgr::WriteCovars(const char* path, int32_t count) {
    TraceOp(CovMgrTrace, "CovMgr -> WriteCovars", "Writing covariances");
    FioMgr fio;
    name_.SetPath(path);
    written_ = static_cast<int16_t>(count);
    if (CovMgrTrace.Log >= 2) {
        Logfile& log = TrainingLogger();
        log.section("Writing Prototypes");
        log.print("%-24s %s", "File", path);
        log.flush();
        log.print("%-24s %d covars x %d bands", "Dimensions", count, bands_);
        log.flush();
        log.print("%-24s %d covars / %ld bytes / %s\n", "Buffer", capacity_,
                  static_cast<long>(entries_) * capacity_ * 4, storage::KindWord(kind()));
        log.flush();
    }
    fio.Fio_Replace(name_.c_str(), FioMgr::kDescriptorMethod);
    if (!rows_.WriteRows(fio, count, entries_))
        storage::PartitionError("WriteBuffer: Error in memory partition");
    // count may not exceed capacity_, since both arrays hold only that many values. For 100 rows
    // of 50 bands, the factors start at byte 20000 and the priors at 20400.
    fio.Write(factors_, count * 4);
    fio.Write(priors_, count * 4);
    fio.Close();
}
