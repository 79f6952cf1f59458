/*
 * Lets DefineFiles measure the file sets inside the folder, then copies the results for each phone
 * into plain values that outlive the sets. A quit on the way ends the work and is returned with
 * its code and message.
 */
#include "runfolder/run_files.h"

#include "driver/input_preparation.h"
#include "driver/phone_state.h"
#include "driver/run_inputs.h"
#include "driver/worker_set.h"
#include "filesets/setmgr.h"
#include "runfolder/folder_checks.h"
#include "runfolder/quiet_run.h"
#include "stanza/phones.h"

RunFiles MeasureRunFiles(const RunFolder& folder) {
    RunFiles files;
    WorkingDirectory in(folder.dir);
    if (!in.entered()) {
        files.quit = RunQuit{5, ""};
        return files;
    }
    OwnFileSets own;
    FileSets& sets = own.sets();
    PhoneInventory phones;
    InputSizes sizes;
    // Must live before DefineFiles is called and until the end, since it makes a quit throw the
    // DeferredQuit caught here and in member.
    QuietRun quiet;
    try {
        files.phones = DefineFiles(folder.parameters, phones, sets, sizes);
    } catch (const DeferredQuit& q) {
        files.quit = RunQuit{q.rc, q.message};
        return files;
    }
    // The member a run would name, or none when the name is too long.
    auto member = [](SetMgr& set, int32_t k) -> std::string {
        try {
            set.BuildName(k);
            return set.file_name();
        } catch (const DeferredQuit&) {
            return "";
        }
    };
    for (int32_t k = 0; k < files.phones; ++k) {
        PhoneLists phone;
        phone.phone = k + 1;
        // A set can count fewer members than there are phones, so the index is tested first and a
        // phone beyond the end gets 0.
        phone.clean_frames = k < sets.clean_snts.count() ? sets.clean_snts.frames(k) : 0;
        phone.unclean_frames = k < sets.unclean_snts.count() ? sets.unclean_snts.frames(k) : 0;
        if (const char* name = phones.by_number(k).name) phone.name = name;
        phone.skipped_because = SkipReason(sets, k);
        phone.means_file = member(sets.means, k);
        phone.covars_file = member(sets.covars, k);
        files.lists.push_back(std::move(phone));
    }
    for (int32_t s = 0; s < sets.vectors.count(); ++s)
        if (sets.vectors.frames(s) > 0) ++files.vector_files;
    return files;
}
