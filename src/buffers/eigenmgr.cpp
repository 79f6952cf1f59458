/*
 * Loads two kinds of rotation matrix file into float arrays and a 16-bit fixed-point copy. Each
 * ReadEigens takes the sizes from the header, checks them against the file's length, allocates,
 * reads the values in file order and passes the entries to ConvertEntries. EigenFile does the
 * reading for both and tracks the position that the checks and messages use. A bad file ends the
 * run with code 7, so the steps after a check rely on it having passed.
 */
#include "buffers/eigenmgr.h"

#include <cmath>
#include <string>

#include "system/fiomgr.h"
#include "system/logfile.h"

using storage::TraceOp;

namespace {

// Reads the fields of one rotation file in order and ends the run when the
// file ends before a field: the arrays would otherwise keep undefined values.
class EigenFile {
  public:
    // Only a reference to the name is kept, so its path must be set before construction and it
    // must outlive the reader.
    explicit EigenFile(const BufferName& name) : name_(name) {
        fio_.Fio_Open(name_.c_str(), "read", 1, FioMgr::kDescriptorMethod);
    }

    void Read(void* buffer, int32_t bytes) {
        const int32_t got = fio_.Read(buffer, bytes);
        // Advanced before the test, so the message has to take got off again. With 8 bytes already
        // read, a request for 40 that yields 10 reports an end after 18 bytes and 48 needed.
        position_ += got;
        if (got == bytes) return;
        std::string message = std::string("ERROR: Rotation matrix file ") + name_.c_str() +
                              " ends after " + std::to_string(position_) + " bytes, " +
                              std::to_string(position_ - got + bytes) + " are needed";
        SysMgr_Quit(7, message.c_str());
    }

    int32_t ReadInt32() {
        int32_t value = 0;
        Read(&value, 4);
        return value;
    }

    // Ends the run unless the file holds the header's n eigenvalues, then
    // bytes_per_value more bytes for each of them, and k rows of m entries:
    // the arrays are sized from the header, so its promise is checked first.
    void CheckPromise(int32_t n, int32_t bytes_per_value, int32_t k, int32_t m) {
        // IndexEigMgr passes n on unchecked, and a negative n would make the values below negative
        // and the room look larger than it is.
        if (n < 0) {
            std::string message = std::string("ERROR: Rotation matrix file ") + name_.c_str() +
                                  " gives a negative number of eigenvectors, " + std::to_string(n);
            SysMgr_Quit(7, message.c_str());
        }
        const int64_t size = fio_.size();
        const int64_t values = static_cast<int64_t>(n) * (4 + bytes_per_value);
        const int64_t room = (size - position_ - values) / 4;  // entries the rest can hold
        // Dividing by k is guarded because a limit of 0 reads no rows. For n = k = 50, m = 10 and
        // 2 extra bytes, the values take 300 bytes after the 8-byte header; a file of 2308 bytes
        // leaves room for 500 entries, 10 a row, and passes, while 2304 bytes leave 499, only 9
        // whole ones a row, and fail.
        if (room >= 0 && (k == 0 || m <= room / k)) return;
        // Wide enough for any header: n and m are 32-bit.
        const long double promised =
            static_cast<long double>(position_) + values + 4.0L * static_cast<long double>(k) * m;
        std::string message = std::string("ERROR: Rotation matrix file ") + name_.c_str() +
                              " holds " + std::to_string(size) +
                              " bytes, but its header promises " +
                              std::to_string(static_cast<unsigned long long>(promised));
        SysMgr_Quit(7, message.c_str());
    }

    void Close() { fio_.Close(); }

  private:
    const BufferName& name_;
    FioMgr fio_;
    int64_t position_ = 0;
};

// A negative limit means all n rows, and a larger one is cut to n: for n = 50, limits of -1, 60
// and 20 give 50, 50 and 20.
int32_t EigenvectorsToRead(int32_t n, int32_t limit) {
    return limit < 0 || limit > n ? n : limit;
}

[[noreturn]] void RefuseMatrix(const BufferName& name, const char* fault) {
    std::string message = std::string("ERROR: Rotation matrix file ") + name.c_str() + fault;
    SysMgr_Quit(7, message.c_str());
}

// Converts count entries to 16-bit fixed point, scaling them first when scale
// is set. Returns S (1 without scaling) and sets factor to 0.9 / A when scaling.
double ConvertEntries(float* entries, int16_t* shorts, int32_t count, int scale,
                      const BufferName& name, float& factor) {
    // Has to come first: a NaN fails every comparison below, so it would slip past both the search
    // for the largest entry and the clamping, and converting it to an integer is undefined.
    for (int32_t i = 0; i < count; ++i)
        if (!std::isfinite(entries[i])) RefuseMatrix(name, " holds an entry that is not finite");
    double s = 1.0;
    if (scale != 0) {
        float largest = 0.0f;
        for (int32_t i = 0; i < count; ++i) {
            const float magnitude = entries[i] > 0.0f ? entries[i] : -entries[i];
            if (magnitude > largest) largest = magnitude;
        }
        // Guards the divisions below. A count of 0 also ends here when scaling is asked for.
        if (largest == 0.0f) RefuseMatrix(name, " has no non-zero entry, so it cannot be scaled");
        // 29491.2 is 0.9 * 32768, so the largest magnitude lands at nine tenths of the 16-bit
        // range. With a largest entry of 0.5, s is 58982.4 and factor 1.8; 0.5 becomes 29491 and
        // -0.25 becomes -14746.
        s = 29491.2 / static_cast<double>(largest);
        factor = static_cast<float>(0.9 / static_cast<double>(largest));
    }
    for (int32_t i = 0; i < count; ++i) {
        float x = entries[i];
        if (scale != 0) {
            x = static_cast<float>(static_cast<double>(x) * s);
            // The float entry is overwritten too, so both arrays end up on the same scale.
            entries[i] = x;
        }
        // The integer cast drops the fraction, so adding or subtracting a half rounds halves away
        // from zero: 2.5 gives 3 and -2.5 gives -3.
        const float r = x >= 0.0f ? static_cast<float>(static_cast<double>(x) + 0.5)
                                  : static_cast<float>(static_cast<double>(x) - 0.5);
        // Clamped while still a float, because converting an out-of-range float is undefined. This
        // matters for unscaled input, where 40000 is stored as 32767.
        if (r > 32767.0f)
            shorts[i] = 32767;
        else if (r < -32768.0f)
            shorts[i] = -32768;
        else
            shorts[i] = static_cast<int16_t>(static_cast<int32_t>(r));
    }
    return s;
}

template <class T>
void Release(T*& block) {
    // A null block is skipped and a freed one is set to null, so a repeated call does nothing.
    if (block == nullptr) return;
    BitMgr_Free(block);
    block = nullptr;
}

}  // namespace

IndexEigMgr::IndexEigMgr() {
    TraceOp(IndexEigMgrTrace, "IndexEigMgr -> Constructor", "Constructing IndexEigMgr");
}

IndexEigMgr::~IndexEigMgr() {
    TraceOp(IndexEigMgrTrace, "IndexEigMgr -> Destructor", "Freeing eigenvector buffer");
    Release(eigenvalues_);
    Release(eigenvectors_);
    Release(short_eigenvectors_);
    Release(indexes_);
}

void IndexEigMgr::CreateBuffer(int32_t n, int32_t m) {
    TraceOp(IndexEigMgrTrace, "IndexEigMgr -> CreateBuffer", "Creating buffer for prototypes");
    count_ = n;
    length_ = m;
    // The eigenvalue array bounds n, so n * 4 below cannot overflow.
    eigenvalues_ = static_cast<float*>(BitMgr_Alloc(n, 4, "Eigenvalue array"));
    // Sized for all n rows even when a limit makes ReadEigens fill only the first to_read_ of
    // them.
    eigenvectors_ = static_cast<float*>(BitMgr_Alloc(m, n * 4, "Eigenvectors"));
    short_eigenvectors_ = static_cast<int16_t*>(BitMgr_Alloc(m, n * 2, "Short Eigenvectors"));
    indexes_ = static_cast<int16_t*>(BitMgr_Alloc(n, 2, "Eigenvector Indexes"));
}

void IndexEigMgr::ReadEigens(const char* path, int32_t limit, int scale) {
    TraceOp(IndexEigMgrTrace, "IndexEigMgr -> ReadEigens", "Reading eigenvectors");
    name_.SetPath(path);
    EigenFile file(name_);
    const int32_t n = file.ReadInt32();
    const int32_t m = file.ReadInt32();
    // With m below 1 nothing is allocated or read further, and the file is just closed.
    if (m >= 1) {
        file.CheckPromise(n, 2, EigenvectorsToRead(n, limit), m);
        CreateBuffer(n, m);
        to_read_ = EigenvectorsToRead(n, limit);
        file.Read(eigenvalues_, n * 4);
        // The indexes lie between the eigenvalues and the entries, so this order must stay. For n
        // = 50 and m = 10 they start at byte 208 and the entries at 308.
        file.Read(indexes_, n * 2);
        const int32_t entries = to_read_ * m;
        file.Read(eigenvectors_, entries * 4);
        const double s = ConvertEntries(eigenvectors_, short_eigenvectors_, entries, scale, name_,
                                        scale_factor_);
        if (scale != 0 && IndexEigMgrTrace.Debug >= 1) {
            Logfile& log = TrainingLogger();
            log.print("Formerly scaled each 50x10 by %f, now %f\n",
                      1.0 / (std::sqrt(2.0) * 0.00003487723214285714), s);
            log.flush();
        }
        in_use_ = to_read_;
    }
    file.Close();
}

EigenMgr::EigenMgr() {
    TraceOp(EigenMgrTrace, "EigenMgr -> Constructor", "Constructing EigenMgr");
}

EigenMgr::~EigenMgr() {
    TraceOp(EigenMgrTrace, "EigenMgr -> Destructor", "Freeing eigenvector buffer");
    Release(eigenvalues_);
    Release(eigenvectors_);
    Release(short_eigenvectors_);
}

void EigenMgr::ReadEigens(const char* path, int32_t dimension, int32_t limit, int scale) {
    TraceOp(EigenMgrTrace, "EigenMgr -> ReadEigens", "Reading eigenvectors");
    name_.SetPath(path);
    EigenFile file(name_);
    // Still has to be read, since it moves the file on to n at byte 4.
    file.ReadInt32();  // not interpreted
    const int32_t n = file.ReadInt32();
    if (n >= 1) {
        // The matrix is square and has no index list, hence n entries a row and 0 extra bytes per
        // value. All of a 17 x 17 matrix needs 8 + 68 + 1156 = 1232 bytes.
        file.CheckPromise(n, 0, EigenvectorsToRead(n, limit), n);
        TraceOp(EigenMgrTrace, "EigenMgr -> CreateBuffer", "Creating buffer for prototypes");
        // The caller's dimension is only stored here; the array sizes and the reads follow n.
        dimension_ = dimension;
        order_ = n;
        // The eigenvalue array bounds n, so n * 4 below cannot overflow.
        eigenvalues_ = static_cast<float*>(BitMgr_Alloc(n, 4, "Eigenvalue array"));
        eigenvectors_ = static_cast<float*>(BitMgr_Alloc(n, n * 4, "Eigenvectors"));
        short_eigenvectors_ = static_cast<int16_t*>(BitMgr_Alloc(n, n * 2, "Short Eigenvectors"));
        to_read_ = EigenvectorsToRead(n, limit);
        file.Read(eigenvalues_, n * 4);
        const int32_t entries = to_read_ * n;
        file.Read(eigenvectors_, entries * 4);
        const double s = ConvertEntries(eigenvectors_, short_eigenvectors_, entries, scale, name_,
                                        scale_factor_);
        if (scale != 0 && EigenMgrTrace.Debug >= 2) {
            Logfile& log = TrainingLogger();
            log.print("Formerly scaled each 17x17 by %f, now %f\n",
                      1.0 / (std::sqrt(2.0) * 0.008719308035714286), s);
            log.flush();
        }
        in_use_ = to_read_;
    }
    file.Close();
}
