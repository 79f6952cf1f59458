/*
 * Keeps run and buffers by reference, so both must outlive the state.
 */
#include "driver/phone_state.h"

PhoneState::PhoneState(const RunContext& run, PhoneBuffers& buffers, int32_t index)
    : run(run), buffers(buffers), index(index) {
    if (run.inputs.has_priors()) prior = run.inputs.prior(index);
}
