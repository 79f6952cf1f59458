#include "shard_gather.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "inspect/run_log.h"
#include "output_survey.h"

namespace fs = std::filesystem;

namespace {

std::string PhoneList(const std::vector<int32_t>& phones) {
    std::string text;
    for (int32_t p : phones) text += (text.empty() ? "" : " ") + std::to_string(p);
    return text;
}

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One shard's state, as a line; true when it completed.
bool ShardState(const ShardsOnDisk& shards, size_t i, std::string& out) {
    const std::string& name = shards.names[i];
    const fs::path dir = fs::path(shards.folder) / name;
    const std::string head = "shard " + name + " (phones " + PhoneList(shards.phones[i]) + "): ";
    const std::string rerun = "    rerun it alone with: ramulex-shard run " + shards.folder +
                              " --engine local --shard " + std::to_string(std::stoi(name)) + "\n";
    std::ifstream rc_file(dir / "rc");
    int rc = 0;
    if (!(rc_file >> rc)) {
        out +=
            head + "not finished (no return code: not run yet, still running, or killed)\n" + rerun;
        return false;
    }
    const RunLogStatus log = ReadRunLog((dir / shards.log).string());
    if (rc != 0) {
        const RunLogStatus errors = ReadRunLog((dir / "error.log").string());
        out += head + "failed with return code " + std::to_string(rc);
        if (!errors.error.empty()) out += ": " + errors.error;
        out += "\n" + rerun;
        return false;
    }
    if (!log.normal()) {
        out += head + "return code 0, but its log " +
               (log.found ? "does not end in normal completion" : "is missing") + "\n" + rerun;
        return false;
    }
    out += head + "completed\n";
    return true;
}

}  // namespace

int GatherShards(const ShardsOnDisk& shards, std::string& out) {
    bool all = true;
    std::string logs;
    for (size_t i = 0; i < shards.names.size(); ++i) {
        all = ShardState(shards, i, out) && all;
        const fs::path log = fs::path(shards.folder) / shards.names[i] / shards.log;
        logs += "==== shard " + shards.names[i] + ": phones " + PhoneList(shards.phones[i]) + " (" +
                log.string() + ")\n";
        logs += fs::exists(log) ? ReadWhole(log) : std::string("(no training log)\n");
    }
    const fs::path gathered = fs::path(shards.folder) / "training.log";
    std::ofstream(gathered, std::ios::binary | std::ios::trunc) << logs;
    out += "training logs of the shards: " + gathered.string() + "\n";

    // Every phone of the plan has outputs that fit their formats.
    SurveyReport survey;
    try {
        survey = SurveyOutputs(RunFolderTarget(shards.run));
    } catch (const std::exception& e) {
        out += "the outputs of " + shards.run + " cannot be surveyed: " + e.what() + "\n";
        return 1;
    }
    int32_t missing = 0;
    for (const std::vector<int32_t>& phones : shards.phones)
        for (int32_t phone : phones) {
            const PhoneOutput* found = nullptr;
            for (const PhoneOutput& p : survey.phones)
                if (p.phone == phone) found = &p;
            if (found == nullptr || !found->means_bytes) {
                out += "phone " + std::to_string(phone) + ": no means file\n";
                ++missing;
            } else if (!found->problems.empty()) {
                out += "phone " + std::to_string(phone) + ": " + found->problems.front() + "\n";
                ++missing;
            }
        }
    out += missing == 0 ? "every phone of the plan has its outputs\n"
                        : std::to_string(missing) + " phones without sound outputs\n";
    return all && missing == 0 ? 0 : 1;
}
