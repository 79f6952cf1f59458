#include "driver/sentence_vectors.h"

#include <algorithm>

#include "buffers/rotatedmgr.h"
#include "buffers/seqmgr.h"
#include "driver/vector_files.h"
#include "system/fiomgr.h"

namespace {
constexpr int32_t kDimension = 50;
}

void SentenceVectors::Select(int32_t s) {
    if (open_ && s == sentence_) return;
    Close();
    files_.Open(vectors_, s, file_);
    open_ = true;
    sentence_ = s;
    rotated_.ClearFlags();
}

void SentenceVectors::Copy(const SeqMgr& sentences, const SeqMgr& frames, int32_t i, int32_t count,
                           int16_t* row) {
    const int16_t* v =
        rotated_.CalculateRotated(frames.Element16(i), {&sentences, i}, {&frames, i}, count - i);
    std::copy(v, v + kDimension, row);
}

void SentenceVectors::Check(const SeqMgr& frames, int32_t i) {
    rotated_.CheckFrame(frames.Element16(i));
}

void SentenceVectors::Close() {
    file_.Close();
    open_ = false;
    sentence_ = -1;
}
