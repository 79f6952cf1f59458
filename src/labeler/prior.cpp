/*
 * Turns a count into a prior and factor: 50 of 200 frames at phone prior 0.5 give 0.125 and
 * log_determinant + 4.16.
 */
#include "labeler/prior.h"

#include <cmath>

#include "system/fpu.h"

Weight PriorWeight(float count, float frames, float phone_prior, float log_determinant) {
    const float prior = static_cast<float>(static_cast<long double>(count) / frames * phone_prior);
    const float factor =
        static_cast<float>(log_determinant + -2.0L * std::log(static_cast<long double>(prior)));
    return {prior, factor};
}
