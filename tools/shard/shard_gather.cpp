/*
 * Judges a sharded run as a whole, in two independent steps. GatherShards first asks ShardState
 * about each shard's return code and log, adding a line and a rerun command where needed, and
 * joins the logs into one file. It then has ReportRun check the outputs in the original run
 * folder, with each shard's log speaking for that shard's phones. The result is 0 only if both
 * steps find nothing wrong.
 */
#include "shard_gather.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "report/report_format.h"
#include "report/run_report.h"
#include "runfolder/run_log.h"

namespace fs = std::filesystem;

namespace {

std::string PhoneList(const std::vector<int32_t>& phones) {
    std::string text;
    for (int32_t p : phones) text += (text.empty() ? "" : " ") + std::to_string(p);
    return text;
}

// A file that cannot be opened gives an empty string, the same as an empty file; the caller tests
// for existence first.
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
    // Folder names are padded but --shard takes a number, so stoi turns "002" into 2.
    const std::string rerun = "    rerun it alone with: ramulex-shard run " + shards.folder +
                              " --engine local --shard " + std::to_string(std::stoi(name)) + "\n";
    std::ifstream rc_file(dir / "rc");
    int rc = 0;
    // Extraction fails alike for an absent file, an empty one and one without a number, so all of
    // them count as not finished. A code of 0 is a real result.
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
    // A return code of 0 is not enough: the log must also end in normal completion.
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
        // ShardState stands left of && so that it runs for each shard. The other way round, the
        // first failure would keep later shards out of the report.
        all = ShardState(shards, i, out) && all;
        const fs::path log = fs::path(shards.folder) / shards.names[i] / shards.log;
        logs += "==== shard " + shards.names[i] + ": phones " + PhoneList(shards.phones[i]) + " (" +
                log.string() + ")\n";
        logs += fs::exists(log) ? ReadWhole(log) : std::string("(no training log)\n");
    }
    const fs::path gathered = fs::path(shards.folder) / "training.log";
    // The temporary stream is closed at the end of this statement, so the file is written before
    // its path is reported.
    std::ofstream(gathered, std::ios::binary | std::ios::trunc) << logs;
    out += "training logs of the shards: " + gathered.string() + "\n";

    // The run report over the whole set: the run folder's outputs, and for
    // the phones of each shard the shard's log.
    std::vector<LogPart> parts;
    for (size_t i = 0; i < shards.names.size(); ++i)
        parts.push_back({"shard " + shards.names[i],
                         (fs::path(shards.folder) / shards.names[i] / shards.log).string(),
                         shards.phones[i],
                         {},
                         {}});
    const RunReport report = ReportRun(shards.run, std::move(parts));
    out += FormatReportText(report);
    // Both conditions are needed, as a shard can have a nonzero return code while the outputs look
    // sound. A report status of 2 also comes out as 1.
    return all && report.ExitStatus() == 0 ? 0 : 1;
}
