/*
 * Stops the run when a phone's list holds more records than its sentence list.
 */
#include "driver/phone_lists.h"

#include <string>

#include "filesets/setmgr.h"
#include "system/sysmgr.h"

void Check_List_Length(SetMgr& list, SetMgr& sentences, int32_t index) {
    const int32_t records = list.frames(index);
    const int32_t expected = sentences.frames(index);
    if (records <= expected) return;
    // Both names are built for this index before file_name() is read for the message.
    list.BuildName(index);
    sentences.BuildName(index);
    const std::string message = std::string("ERROR: ") + list.file_name() + " holds " +
                                std::to_string(records) + " records, but " + sentences.file_name() +
                                " holds " + std::to_string(expected);
    SysMgr_Quit(7, message.c_str());
}
