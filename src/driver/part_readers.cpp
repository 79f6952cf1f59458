/*
 * Gives each thread one PartReader, held in t_reader, and fits it to the phone at hand. A call
 * builds a new reader when there is none or its sizes differ from the phone's RotatedMgr; the
 * second rotation and the vector set are renewed in either case. Making, fitting and destroying
 * run under a capture that is not replayed.
 */
#include "driver/part_readers.h"

#include <memory>

#include "driver/phone_state.h"
#include "system/output_capture.h"

namespace {

bool SizedAs(const RotatedMgr& reader, const RotatedMgr& phone) {
    return reader.rotated_dimension() == phone.rotated_dimension() &&
           reader.bands() == phone.bands() && reader.maximum_frames() == phone.maximum_frames() &&
           reader.half_width() == phone.half_width();
}

// The thread's reader, destroyed when the thread ends, its traces unshown.
struct ThreadReader {
    ThreadReader() = default;
    ThreadReader(const ThreadReader&) = delete;
    ThreadReader& operator=(const ThreadReader&) = delete;
    ~ThreadReader() {
        OutputCapture not_shown;
        CaptureScope capture(not_shown);
        // Reset here, since the member's own destruction would come after the capture has ended.
        reader.reset();
    }

    std::unique_ptr<PartReader> reader;
};

thread_local ThreadReader t_reader;

}  // namespace

PartReader& Thread_Part_Reader(const PhoneState& phone) {
    OutputCapture not_shown;
    CaptureScope capture(not_shown);
    const RotatedMgr& model = phone.buffers.rotated;
    std::unique_ptr<PartReader>& reader = t_reader.reader;
    if (reader == nullptr || !SizedAs(reader->rotated, model)) {
        reader.reset();
        auto made = std::make_unique<PartReader>();
        RotatedMgr& rotated = made->rotated;
        rotated.CreateBuffer(model.rotated_dimension(), model.bands(), model.maximum_frames(),
                             model.half_width());
        rotated.set_read_ahead(1);
        rotated.set_rotated_input(1);
        // The pointer outlives the move below, which hands over the object without relocating it.
        rotated.AttachVectorFile(&made->file);
        // Stored only once complete: an exception on the way leaves t_reader empty, and the next
        // call starts anew.
        reader = std::move(made);
    }
    // Attached for every phone: a later run in the same process may have
    // read another rotation into the same object.
    reader->rotated.AttachSecondRotation(&phone.run.second_rotation);
    reader->vectors.CopySet(phone.run.sets.vectors);
    return *reader;
}

void Drop_Thread_Part_Reader() {
    OutputCapture not_shown;
    CaptureScope capture(not_shown);
    t_reader.reader.reset();
}
