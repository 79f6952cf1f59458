// The adapter's data-memory layout, the contract between the host side of the
// labeler and the adapter program: word addresses (decimal) of the command
// words and of the regions that carry prototypes and results. Regions are
// laid out for at most kMaxProtos prototypes of kBands bands; with i a
// prototype and b a band:
//
//   512  command (host): 2 clear the cache, 3 label the cached vectors
//   514  number of cached vectors to label (host)
//   515  labels changed by the last labelling, unsigned (adapter)
//   516  number of prototypes (host)
//   517  1: accumulate diagonal sums of squares (host)
//   518  1: diagonal Gaussian labelling, 0: Euclidean (host)
//   594 + i                      vector count of prototype i (adapter)
//   604 + i * bands + b          prototype mean (host)
//   1104 + i * bands + b         band weight, Gaussian labelling (host)
//   1604 + i                     constant term, Gaussian labelling (host)
//   1614 + 2 * (i * bands + b)   twice the sum of band b, 32-bit (adapter)
//   2614 + 4 * (i * bands + b)   sum of squares of band b, 64-bit (adapter)
//
// 32-bit values occupy two words, low half first; a 64-bit value two 32-bit
// values, low half first.
#pragma once

#include <cstdint>

namespace layout {

constexpr uint32_t kCommand = 512;
constexpr uint32_t kVectorCount = 514;
constexpr uint32_t kMoves = 515;
constexpr uint32_t kProtoCount = 516;
constexpr uint32_t kDiagonalOutput = 517;
constexpr uint32_t kGaussianLabelling = 518;
constexpr uint32_t kCounts = 594;
constexpr uint32_t kMeans = 604;
constexpr uint32_t kWeights = 1104;
constexpr uint32_t kConstants = 1604;
constexpr uint32_t kMeanSums = 1614;
constexpr uint32_t kSquareSums = 2614;

constexpr int16_t kClearCache = 2;
constexpr int16_t kLabelCache = 3;

constexpr int32_t kMaxProtos = 10;
constexpr int32_t kBands = 50;
// The most vectors the host caches, labels or bins.
constexpr int32_t kMaxVectors = 20000;
// Words of data memory the adapter program needs: up to the last word of the
// sums of squares.
constexpr uint32_t kProgramWords = kSquareSums + 4 * kMaxProtos * kBands;

}  // namespace layout
