// The rotated vectors of a phone's frames, read along its sentence and frame
// lists: the vector file of a sentence is opened when the list moves to
// another sentence, and RotatedMgr reads ahead over the following frames of
// the same sentence. One vector file is read at a time; the files stay open
// for the next phones (vector_files.h). A switch to a kept file names nothing
// and makes no system call.
#pragma once

#include <cstdint>

class FioMgr;
class RotatedMgr;
class SeqMgr;
class SetMgr;
class VectorFiles;

class SentenceVectors {
  public:
    // vectors: the "Vectors" file set; file: the vector file RotatedMgr reads.
    // files: the vector files kept open, through which file reads.
    SentenceVectors(SetMgr& vectors, FioMgr& file, VectorFiles& files, RotatedMgr& rotated)
        : vectors_(vectors), file_(file), files_(files), rotated_(rotated) {}
    SentenceVectors(const SentenceVectors&) = delete;
    SentenceVectors& operator=(const SentenceVectors&) = delete;

    // Makes sentence s (an index within the sentence range) the open one,
    // closing the previous file, unless it is open already.
    void Select(int32_t s);
    // Copies the rotated vector of entry i of the lists (count entries in
    // all; the entry's sentence must be the open one) into row.
    void Copy(const SeqMgr& sentences, const SeqMgr& frames, int32_t i, int32_t count,
              int16_t* row);
    // The checks Copy makes of entry i's frame against the open file, with
    // nothing read.
    void Check(const SeqMgr& frames, int32_t i);
    // Closes the open file, if any.
    void Close();

  private:
    SetMgr& vectors_;
    FioMgr& file_;
    VectorFiles& files_;
    RotatedMgr& rotated_;
    bool open_ = false;
    int32_t sentence_ = -1;
};
