/*
 * Prepares a run once and then puts the requested phones through Prune_Phone one after another,
 * reading each fate from what is left in the shared buffers. Every step goes through attempt,
 * which turns a quit into a stored code and message, so one phone's quit does not stop the next.
 */
#include "runfolder/phone_fates.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "buffers/promgr.h"
#include "driver/phases.h"
#include "runfolder/prepared_run.h"
#include "runfolder/quiet_run.h"

Recomputation RecomputePhones(const RunFolder& folder, std::vector<int32_t> phones) {
    Recomputation result;
    std::sort(phones.begin(), phones.end());
    phones.erase(std::unique(phones.begin(), phones.end()), phones.end());
    WorkingDirectory inside(folder.dir);
    if (!inside.entered()) {
        result.quit = RunQuit{5, ""};
        return result;
    }
    // Locals are destroyed in reverse order: the prepared run is released while output is still
    // held back and the folder is still the working directory.
    QuietRun quiet;
    PreparedRun prepared(folder.parameters);
    std::optional<RunQuit> quit;
    const auto attempt = [&quit](const std::function<void()>& step) {
        try {
            step();
            return true;
        } catch (const DeferredQuit& q) {
            quit = RunQuit{std::abs(q.rc), q.message};
            return false;
        }
    };
    if (!prepared.Prepare(attempt)) {
        result.quit = quit;
        return result;
    }
    for (int32_t number : phones) {
        // Numbers outside the inventory get no outcome at all.
        if (number < 1 || number > prepared.phone_count()) continue;
        PhoneState phone(prepared.run(), prepared.buffers(), number - 1);
        // The output stays in the buffers: nothing is written or deleted.
        phone.hold_output = true;
        PhoneOutcome outcome;
        outcome.phone = number;
        bool processed = false;
        bool readable = true;
        if (attempt([&] { processed = Prune_Phone(phone); })) {
            const int32_t left = prepared.buffers().prototypes.in_use();
            // The order of the tests matters: a skipped phone is reported as skipped whatever ok
            // and the prototype count say.
            outcome.fate = !processed  ? PhoneFate::kSkipped
                           : !phone.ok ? PhoneFate::kSingular
                           : left <= 0 ? PhoneFate::kAllDropped
                                       : PhoneFate::kTrained;
            if (outcome.fate == PhoneFate::kTrained) outcome.prototypes = left;
        } else {
            outcome.fate = PhoneFate::kQuits;
            outcome.quit = quit;
            attempt([&] { prepared.buffers().vector_file.Close(); });
            // As the pruning does: the tree's leaves leave d2leaf with it.
            prepared.inputs().DeleteTree(number);
            readable = quit->message != kForestUnreadable;
        }
        result.phones.push_back(std::move(outcome));
        // The phones after this one are left out of the result.
        if (!readable) break;
    }
    return result;
}
