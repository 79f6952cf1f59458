// The fast labelling and binning passes on AVX-512 (built with its own target
// options; see label_kernels.h).
#include "labeler/label_kernels.h"
#include "labeler/label_simd.h"
#include "labeler/lanes_avx512.h"

const LabelKernels kAvx512LabelKernels{
    LabelEuclidean<Avx512Lanes>,        LabelDiagonal<Avx512Lanes>, LabelFull<Avx512Lanes>,
    LabelEuclideanCarried<Avx512Lanes>, Bin<Avx512Lanes>,           FullIntervals<Avx512Lanes>};
