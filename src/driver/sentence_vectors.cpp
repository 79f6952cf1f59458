#include "driver/sentence_vectors.h"

#include <emmintrin.h>

#include <algorithm>

#include "buffers/rotatedmgr.h"
#include "buffers/seqmgr.h"
#include "driver/vector_files.h"
#include "system/fiomgr.h"

namespace {

constexpr int32_t kDimension = 50;

// The row in 16-byte pieces that do not overlap: a reader of the row right
// after (the statistics) then takes each of its loads from one store, where
// the overlapping stores of a general copy make it wait for the row to reach
// the cache, often from memory.
void CopyRow(const int16_t* from, int16_t* to) {
    constexpr int32_t kPiece = 8;
    int32_t k = 0;
    for (; k + kPiece <= kDimension; k += kPiece)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k)));
    for (; k < kDimension; ++k) to[k] = from[k];
}

}  // namespace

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
    CopyRow(v, row);
}

void SentenceVectors::Check(const SeqMgr& frames, int32_t i) {
    rotated_.CheckFrame(frames.Element16(i));
}

void SentenceVectors::Close() {
    file_.Close();
    open_ = false;
    sentence_ = -1;
}
