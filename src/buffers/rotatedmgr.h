// RotatedMgr: the training vectors of one utterance. For a requested frame it
// splices the frame with h neighbours on each side (W = 2h + 1 frames) and
// applies the second rotation (IndexEigMgr), giving rotated-dimension 16-bit
// values. It reads the utterance's vector file strictly forward, in as few
// reads as it can, and keeps every spliced frame and rotated vector of the
// utterance, so that each is read and computed once.
//
// Vector file: frames one after another, no header, each bands 16-bit signed
// little-endian values; frame k starts at byte 2 * bands * k; a trailing
// partial frame is never read.
//
// Splice row r holds input frame r - h clamped into the utterance (rows before
// frame 0 repeat frame 0, rows past the last frame repeat the last frame);
// the rotated vector of frame f is computed from rows f to f + 2h.
//
// The run driver owns the open vector file (a FioMgr it attaches), opens each
// sentence's file, calls ClearFlags, and then asks for the frames of the
// sentence in ascending order. Out-of-order requests that would need a
// backward read, frames outside 0 to maximum frames - 1, frames at or beyond
// the file's own frame count (every frame of an empty file) and a second
// rotation the rotation cannot use end the run with code 7.
#pragma once

#include <cstdint>

#include "buffers/rotation_tables.h"
#include "buffers/storage.h"

class FioMgr;
class IndexEigMgr;
class SeqMgr;

// Entry index of one of the per-phone lists (sentence or frame numbers).
struct ListPosition {
    const SeqMgr* list = nullptr;
    int32_t index = 0;
};

class RotatedMgr {
  public:
    RotatedMgr();
    ~RotatedMgr();
    RotatedMgr(const RotatedMgr&) = delete;
    RotatedMgr& operator=(const RotatedMgr&) = delete;

    void CreateBuffer(int32_t rotated_dimension, int32_t bands, int32_t maximum_frames,
                      int32_t half_width);
    // The driver sets both to 1: frames are read straight into the splice rows
    // with read-ahead along the lists, and the files hold first-rotated
    // vectors. No other mode is built; CalculateRotated refuses it.
    void set_read_ahead(int32_t flag) { read_ahead_ = flag; }
    void set_rotated_input(int32_t flag) { rotated_input_ = flag; }
    // The open vector file of the current utterance, owned by the caller.
    void AttachVectorFile(FioMgr* file) { vector_file_ = file; }
    // The second rotation; refused (code 7) when the rotation would read
    // outside its arrays: fewer eigenvectors than rotated values, a length
    // other than W, or a band index outside 0 to bands - 1. Call after
    // CreateBuffer.
    void AttachSecondRotation(const IndexEigMgr* rotation);

    // Forgets every splice row and rotated vector: for a newly opened file.
    // Clears only the flags the frames asked for since the last call set.
    void ClearFlags();
    // The rotated vector of frame f of the attached file, valid until the
    // next call; never null (a frame the file does not hold ends the run).
    // The positions of the current entry in the sentence and frame lists and
    // the number of entries from it to the end let one read cover the
    // following frames of the same sentence.
    const int16_t* CalculateRotated(int32_t frame, ListPosition sentence, ListPosition frame_list,
                                    int32_t remaining);
    // What CalculateRotated checks of frame before it reads anything: the
    // frame lies within the rows and within the attached file (code 7
    // otherwise). Reads and rotates nothing.
    void CheckFrame(int32_t frame);

    int32_t bands() const { return bands_; }
    int32_t rotated_dimension() const { return rotated_dimension_; }
    int32_t maximum_frames() const { return maximum_frames_; }
    int32_t half_width() const { return half_width_; }
    int32_t window() const { return window_; }
    int32_t last_read() const { return last_read_; }
    int32_t frames_in_file() const { return frames_in_file_; }
    int16_t kind() const { return rotated_.kind(); }
    // The kind is decided at creation; overriding it only exercises the
    // partition checks.
    void set_kind(int16_t kind) { rotated_.set_kind(kind); }

  private:
    int32_t SpanLength(int32_t frame, ListPosition sentence, ListPosition frame_list,
                       int32_t remaining) const;
    void FillSpliceRows(int32_t frame, int32_t length);
    void Rotate(int32_t frame);
    [[noreturn]] void RefuseFrame(int32_t frame) const;
    [[noreturn]] void RefuseFrameBeyondFile(int32_t frame) const;

    BufferName name_;
    int32_t bands_ = 0;
    int32_t rotated_dimension_ = 0;
    int32_t maximum_frames_ = 0;
    int32_t half_width_ = 0;
    const IndexEigMgr* rotation_ = nullptr;
    RotationTables rotation_tables_;  // the rotation as the kernels read it
    RowStorage<int16_t> splices_;
    int16_t* splice_flags_ = nullptr;
    int16_t* rotated_flags_ = nullptr;
    int32_t window_ = 0;
    int32_t read_ahead_ = 0;
    int32_t rotated_input_ = 0;
    int32_t last_read_ = -1;
    // The splice rows (and rotated vectors) whose flags may be set since the
    // last ClearFlags: a sentence touches only the rows around its frames.
    int32_t touched_low_ = 0;
    int32_t touched_high_ = 0;
    int32_t frames_in_file_ = 0;
    FioMgr* vector_file_ = nullptr;
    RowStorage<int16_t> rotated_;
};
