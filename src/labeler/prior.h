// The prior of a prototype and its normalisation factor, as the pruning
// makes them for the initial prototypes and UpdateProtos for re-estimated
// ones: the same arithmetic in both, so that both round alike.
#pragma once

// A prototype's prior and its normalisation factor, ln det - 2 ln prior.
struct Weight {
    float prior;
    float factor;
};

// The prior of a prototype of count vectors among frames, times the phone
// prior: the quotient and the product at extended precision, rounded once to
// single precision. The factor from that single-precision prior and the log
// determinant, at extended precision, rounded once.
Weight PriorWeight(float count, float frames, float phone_prior, float log_determinant);
