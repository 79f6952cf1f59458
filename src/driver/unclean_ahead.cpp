#include "driver/unclean_ahead.h"

#include "buffers/seqmgr.h"
#include "driver/frame_visits.h"
#include "driver/phone_lists.h"
#include "driver/phone_state.h"
#include "filesets/setmgr.h"
#include "system/output_capture.h"
#include "system/quit_interception.h"

void Read_Unclean_Lists(PhoneState& phone) {
    const int32_t count = phone.unclean_frames;
    FileSets& sets = phone.run.sets;
    PhoneBuffers& buffers = phone.buffers;
    Check_List_Length(sets.unclean_frms, sets.unclean_snts, phone.index);
    sets.unclean_snts.BuildName(phone.index);
    buffers.unclean_snts.ReadSequence(sets.unclean_snts.file_name(), count);
    sets.unclean_frms.BuildName(phone.index);
    buffers.unclean_frms.ReadSequence(sets.unclean_frms.file_name(), count);
}

void Read_Unclean_Lists_Ahead(PhoneState& phone) {
    phone.unclean_ahead = {};
    if (phone.unclean_frames == 0 || !Reading_Is_Quiet()) return;
    // A frame list shorter than its sentence list is refused while its file
    // is open, and a close that fails on the way out could not be held:
    // such lists are read in their place only.
    if (phone.run.sets.unclean_frms.frames(phone.index) != phone.unclean_frames) return;
    OutputCapture shown;
    CaptureScope capture(shown);
    // A quit while this unwinds one goes where the thread's own would.
    DeferQuits defer(ActiveQuitInterception());
    QuitInterceptionScope quits(defer);
    try {
        Read_Unclean_Lists(phone);
    } catch (const DeferredQuit&) {
        return;
    }
    phone.unclean_ahead.lists = shown.empty();
}
