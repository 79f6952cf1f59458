/*
 * Tests whether the FLP map and the prior file look like what their options promise, from the
 * values the run has loaded and from the size of the file on disk. Each check returns at once when
 * the run inputs hold no such data, so both belong after the inputs are loaded.
 */
#include "runfolder/input_shapes.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>

#include "driver/run_inputs.h"
#include "driver/statistics_pass.h"

void CheckFlpMap(CheckReport& report, const RunInputs& inputs, int32_t phones) {
    if (!inputs.has_flp_map()) return;
    const OptionSetting* m = report.folder.option("-m");
    const std::string path = m != nullptr ? m->value : "";
    int32_t foreign = 0;
    // Distids count from 1, and a phone number of 0 is foreign as well.
    for (int32_t d = 1; d <= inputs.distids(); ++d)
        if (inputs.flp(d).phone < 1 || inputs.flp(d).phone > phones) ++foreign;
    if (foreign > 0)
        AddWarning(
            report, "-m " + path,
            std::to_string(foreign) + " of the " + std::to_string(inputs.distids()) +
                " records of " + path + " name no phone of the inventory (1 to " +
                std::to_string(phones) + ")",
            "an FLP map gives the phone of each distid in 6-byte records: is -m the FLP map?");
    struct stat status {};
    // A file of 1000 bytes holds 166 records and 4 bytes over, so the warning speaks of the last 4
    // bytes.
    if (::stat(path.c_str(), &status) == 0 && status.st_size % 6 != 0)
        AddWarning(report, "-m " + path,
                   path + " holds " + std::to_string(status.st_size) +
                       " bytes, not a whole number of 6-byte records",
                   "the last " + std::to_string(status.st_size % 6) +
                       " bytes are ignored: the map may be cut short or not an FLP map");
}

void CheckPriors(CheckReport& report, const RunInputs& inputs, int32_t phones) {
    if (!inputs.has_priors()) return;
    const std::string path = report.folder.parameters.prior_file.c_str();
    int32_t bad = 0;
    int32_t first = 0;
    for (int32_t i = 0; i < phones; ++i) {
        const float p = inputs.prior(i);
        if (Is_Probability(p)) continue;
        // Only the first bad prior sets the index, which becomes the example in the message; it
        // counts from 0, so 1 is added there.
        if (bad++ == 0) first = i;
    }
    if (bad == 0) return;
    char example[96];
    std::snprintf(example, sizeof example, "%g for phone %d",
                  static_cast<double>(inputs.prior(first)), first + 1);
    std::string advice =
        "a prior file holds a float32 in (0, 1] for every phone, and the run refuses other "
        "values for a phone it trains: is -i the prior file?";
    struct stat status {};
    // Each prior takes 4 bytes: for 50 phones, anything over 200 bytes adds this sentence. The
    // product is taken in 64 bits so that a large phone count cannot overflow it.
    if (::stat(path.c_str(), &status) == 0 && status.st_size > 4 * static_cast<int64_t>(phones))
        advice += " It holds " + std::to_string(status.st_size) + " bytes, more than the " +
                  std::to_string(4 * static_cast<int64_t>(phones)) + " of the priors.";
    AddWarning(report, "-i " + path,
               std::to_string(bad) + " of the " + std::to_string(phones) + " priors in " + path +
                   " are not probabilities (" + example + ")",
               advice);
}
