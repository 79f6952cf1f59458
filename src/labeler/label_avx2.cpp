// The fast labelling and binning passes on AVX2 with FMA (built with its own
// target options; see label_kernels.h).
#include "labeler/label_kernels.h"
#include "labeler/label_simd.h"
#include "labeler/lanes_avx2.h"

const LabelKernels kAvx2LabelKernels{
    LabelEuclidean<Avx2Lanes>,        LabelDiagonal<Avx2Lanes>, LabelFull<Avx2Lanes>,
    LabelEuclideanCarried<Avx2Lanes>, Bin<Avx2Lanes>,           FullIntervals<Avx2Lanes>};
