/*
 * Serves rotated frames on request, computing each from a window of consecutive input vectors.
 * CalculateRotated checks the frame, chooses how many splice rows to fill, reads the missing ones
 * forward from the vector file and rotates the window unless a flag shows the result is already
 * held. CreateBuffer comes first, then AttachSecondRotation, and ClearFlags before each new vector
 * file. The flags, the touched range and last_read_ tie the cached rows to the current file
 * position.
 */
#include "buffers/rotatedmgr.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "buffers/eigenmgr.h"
#include "buffers/rotate_kernels.h"
#include "buffers/seqmgr.h"
#include "system/fiomgr.h"
#include "system/logfile.h"

using storage::TraceOp;

namespace {

// Takes the pointer by reference and nulls it, so a block that was not allocated or is already
// freed is skipped.
template <class T>
void Release(T*& block) {
    if (block == nullptr) return;
    BitMgr_Free(block);
    block = nullptr;
}

// The fault text follows the file name directly, so it brings its own leading space.
[[noreturn]] void RefuseRotation(const IndexEigMgr& rotation, const std::string& fault) {
    std::string message = std::string("ERROR: Second rotation file ") + rotation.name() + fault;
    SysMgr_Quit(7, message.c_str());
}

}  // namespace

RotatedMgr::RotatedMgr() {
    TraceOp(RotatedMgrTrace, "RotatedMgr -> Constructor", "Constructing instance of RotatedMgr");
}

RotatedMgr::~RotatedMgr() {
    TraceOp(RotatedMgrTrace, "RotatedMgr -> Destructor", "Freeing rotated buffer");
    if (!rotated_.Release()) storage::PartitionError("FreeBuffer: Error in memory partition");
    splices_.Release();
    Release(splice_flags_);
    Release(rotated_flags_);
}

void RotatedMgr::CreateBuffer(int32_t rotated_dimension, int32_t bands, int32_t maximum_frames,
                              int32_t half_width) {
    TraceOp(RotatedMgrTrace, "RotatedMgr -> CreateBuffer", "Creating buffer for rotateds");
    rotated_dimension_ = rotated_dimension;
    bands_ = bands;
    maximum_frames_ = maximum_frames;
    half_width_ = half_width;
    // The frame itself plus half_width neighbours on each side: half width 4 gives 9.
    window_ = 2 * half_width + 1;
    rotated_.AllocatePointers(maximum_frames, "Rotated ptr array");
    // The extra 2 * half_width rows hold the window of the last frame: frame maximum_frames - 1
    // ends at row maximum_frames + 2 * half_width - 1.
    splice_flags_ = static_cast<int16_t*>(
        BitMgr_Alloc(maximum_frames + 2 * half_width, 2, "Splice Flag array"));
    rotated_flags_ = static_cast<int16_t*>(BitMgr_Alloc(maximum_frames, 2, "Rotated Flag array"));
    touched_low_ = 0;  // the first ClearFlags clears every row
    touched_high_ = maximum_frames + 2 * half_width;
    const int16_t kind = storage::DecideKind(maximum_frames, rotated_dimension * 2);
    if (!rotated_.AllocateRows(
            kind, rotated_dimension,
            {"Rotated ptr array", "Contiguous Rotated Array", "Partitioned Rotated Array Element"}))
        storage::PartitionError("CreateBuffer: Error in memory partition");
    if (RotatedMgrTrace.Log >= 2) {
        Logfile& log = TrainingLogger();
        log.section("Creating Rotated Buffer");
        log.print(
            "%-24s %ld rotateds / %ld bytes / %s\n", "Buffer", static_cast<long>(maximum_frames),
            static_cast<long>(maximum_frames) * rotated_dimension * 2, storage::KindWord(kind));
        log.flush();
    }
}

// Checks the rotation against the sizes set by CreateBuffer, which must have run. The pointer and
// the tables refer to the manager's own arrays, so it must stay alive while frames are rotated.
void RotatedMgr::AttachSecondRotation(const IndexEigMgr* rotation) {
    // Extra eigenvectors are accepted; only the first rotated_dimension_ are used.
    if (rotation->in_use() < rotated_dimension_)
        RefuseRotation(*rotation, " has " + std::to_string(rotation->in_use()) +
                                      " eigenvectors, the rotation needs " +
                                      std::to_string(rotated_dimension_));
    // The length must match exactly, because the kernels find eigenvector o at entry o * window.
    if (rotation->length() != window_)
        RefuseRotation(*rotation, " has eigenvectors of " + std::to_string(rotation->length()) +
                                      " entries, the splice window is " + std::to_string(window_));
    for (int32_t o = 0; o < rotated_dimension_; ++o) {
        // The kernels index the splice rows with this value unchecked.
        const int32_t band = rotation->indexes()[o];
        if (band < 0 || band >= bands_)
            RefuseRotation(*rotation, " gives eigenvector " + std::to_string(o) +
                                          " the band index " + std::to_string(band) +
                                          ", outside 0 to " + std::to_string(bands_ - 1));
    }
    rotation_ = rotation;
    rotation_tables_.Build(rotation->short_eigenvectors(), rotation->indexes(), rotated_dimension_,
                           window_, bands_);
}

void RotatedMgr::ClearFlags() {
    // Only rows from touched_low_ to touched_high_ can hold a flag.
    if (touched_low_ < touched_high_) {
        // touched_high_ counts splice rows and can pass the end of the shorter rotated flag array,
        // hence the min.
        std::fill(rotated_flags_ + touched_low_,
                  rotated_flags_ + std::min(touched_high_, maximum_frames_), int16_t{0});
        std::fill(splice_flags_ + touched_low_, splice_flags_ + touched_high_, int16_t{0});
    }
    // An empty range, low at the top and high at 0, so that the min and max of the next request
    // set both ends.
    touched_low_ = maximum_frames_ + 2 * half_width_;
    touched_high_ = 0;
    // -1 means nothing has been read, so the next file must stand at its first vector.
    last_read_ = -1;
}

// Returns a pointer to the frame's own row in the buffer; a repeated request before the next
// ClearFlags gets the same row without another rotation.
const int16_t* RotatedMgr::CalculateRotated(int32_t frame, ListPosition sentence,
                                            ListPosition frame_list, int32_t remaining) {
    if (read_ahead_ == 0 || rotated_input_ == 0 || vector_file_ == nullptr || rotation_ == nullptr)
        SysMgr_Quit(7,
                    "ERROR: RotatedMgr needs read-ahead over first-rotated vector files, an "
                    "open vector file and a second rotation");
    CheckFrame(frame);
    // Created at the first request, and contiguous because FillSpliceRows fills several rows with
    // one read.
    if (!splices_.created())
        splices_.Create(storage::kContiguous, maximum_frames_ + 2 * half_width_, bands_,
                        {"Splices ptr array", "Contiguous Splices Array", nullptr});
    const int32_t length = SpanLength(frame, sentence, frame_list, remaining);
    touched_low_ = std::min(touched_low_, frame);
    touched_high_ = std::max(touched_high_, frame + length);
    FillSpliceRows(frame, length);
    if (rotated_flags_[frame] == 0) Rotate(frame);
    return rotated_.rows()[frame];
}

void RotatedMgr::CheckFrame(int32_t frame) {
    // Rows outside the arrays would be addressed: the frame lists and the
    // vector file do not belong together.
    if (frame < 0 || frame >= maximum_frames_) RefuseFrame(frame);
    // The division drops an incomplete last vector: with 39 bands, 7850 bytes count as 100 frames.
    frames_in_file_ = static_cast<int32_t>(vector_file_->size() / (2 * bands_));
    // A frame the file does not hold would be served as copies of its last
    // frame: the file is truncated or the lists belong to another file.
    if (frame >= frames_in_file_) RefuseFrameBeyondFile(frame);
}

// The rows to fill for frame: its window, extended over the windows of the
// following entries of the same sentence while consecutive frames are at most
// W apart, so that one read covers them.
int32_t RotatedMgr::SpanLength(int32_t frame, ListPosition sentence, ListPosition frame_list,
                               int32_t remaining) const {
    // With the window's last row already filled, no look-ahead is done. The list positions are
    // copies, so advancing them below leaves the caller's alone.
    if (remaining <= 0 || sentence.list == nullptr || frame_list.list == nullptr ||
        splice_flags_[frame + window_ - 1] != 0)
        return window_;
    const int16_t current = sentence.list->Element16(sentence.index);
    int32_t last = frame;
    // remaining includes the current entry. With W = 9, frame 10 and following entries 14 and 30,
    // 14 is taken and 30 is not (16 apart), so the span is 13 rows, 10 to 22.
    for (int32_t left = remaining - 1; left > 0; --left) {
        ++sentence.index;
        ++frame_list.index;
        if (sentence.list->Element16(sentence.index) != current) break;
        const int32_t next = frame_list.list->Element16(frame_list.index);
        if (next - last > window_) break;
        // The span stays inside the splice rows; such an entry is refused
        // when it is requested.
        if (next < 0 || next >= maximum_frames_) break;
        last = next;
    }
    // A following frame below the current one must not shrink the span below
    // the current frame's own window.
    return window_ + std::max(0, last - frame);
}

// Row r stands for file frame r - half_width_, with the first and last frames repeated beyond the
// file's ends. Reading only moves forward, so an unfilled row behind last_read_ ends the run. With
// half width 4, frame 0 reads file frame 0 into row 0, copies it to rows 1 to 4, then reads frames
// 1 to 4 into rows 5 to 8.
void RotatedMgr::FillSpliceRows(int32_t frame, int32_t length) {
    int16_t** rows = splices_.rows();
    const int32_t frame_bytes = 2 * bands_;
    for (int32_t r = frame; r < frame + length; ++r) {
        if (splice_flags_[r] != 0) continue;
        const int32_t d = r - half_width_;
        if (d <= 0) {
            // Only the first row filled at or before file frame 0 reads it; the later ones copy
            // the row before.
            if (r > 0 && splice_flags_[r - 1] != 0) {
                std::memcpy(rows[r], rows[r - 1], frame_bytes);
            } else {
                if (last_read_ != -1)
                    SysMgr_Quit(7, "ERROR: Reading first frame, last_read should be -1");
                vector_file_->Read(rows[r], frame_bytes);
                last_read_ = 0;
            }
        } else if (d >= frames_in_file_) {
            // CheckFrame keeps the requested frame inside the file, so the row before this one has
            // been filled by now.
            if (splice_flags_[r - 1] == 0)
                SysMgr_Quit(7, "ERROR: At end of utterance, cannot back up one vector");
            std::memcpy(rows[r], rows[r - 1], frame_bytes);
        } else {
            // Skips the frames between the last one read and d; with last_read_ at -1 and d = 6
            // that is 6 frames.
            if (last_read_ + 1 < d)
                vector_file_->Skip((d - last_read_ - 1) * frame_bytes);
            else if (d <= last_read_)
                SysMgr_Quit(7, "ERROR: j <= last_read");
            // frames_in_file_ + half_width_ is the first row past the file's last frame, so the
            // read stops there or at the span's end, and the branch above fills the rest.
            const int32_t k = std::min(frames_in_file_ + half_width_, frame + length) - r;
            vector_file_->Read(rows[r], k * frame_bytes);
            last_read_ = d + k - 1;
            // Flags all k rows, so the loop passes over them.
            std::fill(splice_flags_ + r, splice_flags_ + r + k, int16_t{1});
        }
        splice_flags_[r] = 1;
    }
}

// The fixed-point rotation (rotate_kernels.h), in the selected form.
void RotatedMgr::Rotate(int32_t frame) {
    // The offset makes rows[0] the first row of the window; the frame's own vector is at
    // rows[half_width_].
    RotateFrame(rotation_tables_.view(), splices_.rows() + frame, rotated_.rows()[frame]);
    rotated_flags_[frame] = 1;
}

void RotatedMgr::RefuseFrame(int32_t frame) const {
    std::string message = "ERROR: Frame " + std::to_string(frame) + " of vector file " +
                          vector_file_->path() + " is outside 0 to " +
                          std::to_string(maximum_frames_ - 1);
    SysMgr_Quit(7, message.c_str());
}

void RotatedMgr::RefuseFrameBeyondFile(int32_t frame) const {
    std::string message = "ERROR: Frame " + std::to_string(frame) + " of vector file " +
                          vector_file_->path() + " is beyond its " +
                          std::to_string(frames_in_file_) + " frames";
    SysMgr_Quit(7, message.c_str());
}
