/*
 * Runs the preparation phases in their fixed order, each using what the earlier ones filled in:
 * the phone count and sizes, then the buffers and rotations.
 */
#include "runfolder/prepared_run.h"

#include "driver/input_preparation.h"

PreparedRun::~PreparedRun() {
    // The count is still 0 when DefineFiles quit.
    inputs_.Release(phone_count_);
    files_.CloseAll();
}

bool PreparedRun::Prepare(const Attempt& attempt, const std::function<void()>& after_labeler) {
    PhoneBuffers& buffers = set_.buffers();
    if (!attempt(
            [&] { phone_count_ = DefineFiles(parameters_, phones_, sets_.sets(), inputs_.sizes); }))
        return false;
    if (!attempt([&] {
            CreateBuffers(parameters_, inputs_.sizes, buffers, first_rotation_, second_rotation_,
                          inputs_);
        }))
        return false;
    const bool labeler =
        attempt([&] { InitializeLabeler(parameters_, phone_count_, buffers, inputs_); });
    if (after_labeler) after_labeler();
    // Tested only now so that after_labeler has run even after a quit.
    if (!labeler) return false;
    return attempt([&] { ReadTrees(parameters_, inputs_); });
}
