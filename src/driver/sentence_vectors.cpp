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
    looked_ahead_ = false;
    rotated_.ClearFlags();
}

// The frames of the next sentence of the lists, all asked for at once while
// this one's are read: the switch to it then finds them on the way, and its
// reads wait for memory hardly at all instead of once per span.
void SentenceVectors::LookAhead(const SeqMgr& sentences, const SeqMgr& frames, int32_t i,
                                int32_t count) {
    looked_ahead_ = true;
    int32_t j = i + 1;
    while (j < count && sentences.Element16(j) == sentence_) ++j;
    if (j >= count) return;
    int64_t size = 0;
    const char* mapping = files_.Mapping(sentences.Element16(j), size);
    rotated_.PrefetchEntries(mapping, size, {&sentences, j}, {&frames, j}, count - j);
}

void SentenceVectors::Copy(const SeqMgr& sentences, const SeqMgr& frames, int32_t i, int32_t count,
                           int16_t* row) {
    const int16_t* v =
        rotated_.CalculateRotated(frames.Element16(i), {&sentences, i}, {&frames, i}, count - i);
    CopyRow(v, row);
    if (!looked_ahead_) LookAhead(sentences, frames, i, count);
}

void SentenceVectors::Check(const SeqMgr& frames, int32_t i) {
    rotated_.CheckFrame(frames.Element16(i));
}

void SentenceVectors::Close() {
    file_.Close();
    open_ = false;
    sentence_ = -1;
}
