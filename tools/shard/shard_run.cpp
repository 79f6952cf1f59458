/*
 * Reads a plan back from disk and runs its shards through a chosen engine. ReadShards fills
 * ShardsOnDisk from plan.json; RunShards then picks the shards, writes the shard.sh that the
 * engines share, and hands over to Local, Parallel or Slurm. A shard's result travels through its
 * rc file: shard.sh writes it and ReadRc collects it once the engine has returned. Only a Slurm
 * job that is not waited for is judged by its submission alone.
 */
#include "shard_run.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "shard_plan.h"

// Passed to posix_spawnp so that a started engine inherits this tool's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Quotes text for a POSIX shell.
std::string Quoted(const std::string& text) {
    // Within single quotes a shell takes each character literally except the quote itself, so that
    // one closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The inner block closes the stream, and so flushes it, before the mode is set and before anyone
// starts the script.
bool WriteScript(const fs::path& path, const std::string& text, std::string& err) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) {
            err += "cannot write " + path.string() + "\n";
            return false;
        }
    }
    // Spawn and GNU parallel start shard.sh by its path, which needs the execute bit.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return true;
}

// SHARDS/shard.sh NNN: one shard, wherever it runs.
bool WriteShardScript(const ShardsOnDisk& shards, const std::string& program, std::string& err) {
    // The order of the script's lines matters. The old rc is removed before the program starts, so
    // a run killed halfway leaves no rc from an earlier one. The program's status is saved in a
    // variable at once, because the echo that follows would overwrite $?.
    const std::string text =
        "#!/bin/sh\n"
        "# Runs shard NNN of this folder: enters it, runs the program with SPCH_RUN\n"
        "# unset (its log is the shard's own), keeps its console in console.txt and\n"
        "# its return code in rc. Usage: shard.sh NNN\n"
        "cd " +
        Quoted(shards.folder) +
        "/\"$1\" || exit 1\n"
        "rm -f rc\n"
        "unset SPCH_RUN\n" +
        Quoted(program) +
        " >console.txt 2>&1\n"
        "rc=$?\n"
        "echo \"$rc\" >rc\n"
        "exit \"$rc\"\n";
    return WriteScript(fs::path(shards.folder) / "shard.sh", text, err);
}

// One number outside the plan empties the whole selection, so RunShards starts nothing rather than
// part of the request.
std::vector<std::string> Selected(const ShardsOnDisk& shards, const RunRequest& request,
                                  std::string& err) {
    if (request.only.empty()) return shards.names;
    std::vector<std::string> names;
    for (int32_t i : request.only) {
        if (i < 0 || static_cast<size_t>(i) >= shards.names.size()) {
            err += "there is no shard " + std::to_string(i) + "\n";
            return {};
        }
        names.push_back(shards.names[static_cast<size_t>(i)]);
    }
    return names;
}

// Runs argv and waits; its status, or -1 when it could not be started.
int Spawn(const std::vector<std::string>& args) {
    // The pointers refer to the strings in args, which outlive the call; the closing null marks
    // the end of the list, as posix_spawnp requires.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // A name without a slash, such as "parallel" or "sbatch", is looked up in PATH.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    // A signal caught by this tool can interrupt the wait; the child is still running then, so the
    // wait is repeated.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    // Death by a signal is reported the way a shell does it: signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A missing file or one without a number gives -1, which callers count as a failure because it is
// not 0.
int ReadRc(const fs::path& path) {
    std::ifstream in(path);
    int rc = -1;
    if (!(in >> rc)) return -1;
    return rc;
}

// Runs the shards in turn, going on after one that fails. The verdict comes from the rc files, not
// from the status Spawn returns.
int Local(const ShardsOnDisk& shards, const std::vector<std::string>& names, std::string& out) {
    int failed = 0;
    for (const std::string& name : names) {
        Spawn({(fs::path(shards.folder) / "shard.sh").string(), name});
        const int rc = ReadRc(fs::path(shards.folder) / name / "rc");
        out += "shard " + name + ": return code " + std::to_string(rc) + "\n";
        if (rc != 0) ++failed;
    }
    return failed == 0 ? 0 : 1;
}

// GNU parallel starts shard.sh once for each name after ":::". The caller's extra options go
// before the script, since words after it would belong to the command being run.
int Parallel(const ShardsOnDisk& shards, const RunRequest& request,
             const std::vector<std::string>& names, std::string& out, std::string& err) {
    std::vector<std::string> args = {"parallel"};
    if (request.jobs > 0) args.push_back("--jobs=" + std::to_string(request.jobs));
    for (const std::string& login : request.sshlogins) args.push_back("--sshlogin=" + login);
    args.insert(args.end(), request.extra.begin(), request.extra.end());
    args.push_back((fs::path(shards.folder) / "shard.sh").string());
    args.push_back(":::");
    args.insert(args.end(), names.begin(), names.end());
    const int status = Spawn(args);
    // Only a failure to start ends here. A positive status may just mean that some jobs failed,
    // and the rc files tell which.
    if (status < 0) {
        err += "GNU parallel could not be started (is it installed? Debian package parallel)\n";
        return 1;
    }
    int failed = 0;
    for (const std::string& name : names) {
        const int rc = ReadRc(fs::path(shards.folder) / name / "rc");
        out += "shard " + name + ": return code " + std::to_string(rc) + "\n";
        if (rc != 0) ++failed;
    }
    return failed == 0 ? 0 : 1;
}

// Writes job.sbatch, then prints the command, submits the job, or submits it and waits, as the
// request asks.
int Slurm(const ShardsOnDisk& shards, const RunRequest& request,
          const std::vector<std::string>& names, std::string& out, std::string& err) {
    std::string array;
    for (const std::string& name : names)
        array += (array.empty() ? "" : ",") + std::to_string(std::stoi(name));
    const fs::path script = fs::path(shards.folder) / "job.sbatch";
    const std::string text =
        "#!/bin/sh\n"
        "# One task of the job array per shard; each runs the program on the CPUs\n"
        "# that Slurm gave the task.\n"
        "#SBATCH --job-name=ramulex-shards\n"
        "#SBATCH --array=" +
        array +
        "\n"
        "#SBATCH --output=" +
        shards.folder +
        "/slurm-%A_%a.out\n"
        "shard=$(printf '%03d' \"$SLURM_ARRAY_TASK_ID\")\n"
        "RAMULEX_THREADS=${SLURM_CPUS_PER_TASK:-${SLURM_CPUS_ON_NODE:-1}}\n"
        "export RAMULEX_THREADS\n"
        "exec " +
        Quoted((fs::path(shards.folder) / "shard.sh").string()) + " \"$shard\"\n";
    if (!WriteScript(script, text, err)) return 1;
    if (request.print) {
        std::string command = "sbatch";
        for (const std::string& e : request.extra) command += " " + Quoted(e);
        out += "wrote " + script.string() + "; submit it with: " + command + " " +
               Quoted(script.string()) + "\n";
        return 0;
    }
    std::vector<std::string> args = {"sbatch"};
    if (request.wait) args.push_back("--wait");
    // Options must precede the script, because sbatch passes what follows it to the script as
    // arguments.
    args.insert(args.end(), request.extra.begin(), request.extra.end());
    args.push_back(script.string());
    const int status = Spawn(args);
    if (status < 0) {
        err += "sbatch could not be started (is Slurm installed? Debian package slurm-wlm)\n";
        return 1;
    }
    // Without --wait, sbatch returns once the job is submitted and the rc files say nothing about
    // it yet, so its own status decides.
    if (!request.wait) {
        if (status != 0) err += "sbatch ended with " + std::to_string(status) + "\n";
        return status == 0 ? 0 : 1;
    }
    int failed = 0;
    for (const std::string& name : names) {
        const int rc = ReadRc(fs::path(shards.folder) / name / "rc");
        out += "shard " + name + ": return code " + std::to_string(rc) + "\n";
        if (rc != 0) ++failed;
    }
    return failed == 0 ? 0 : 1;
}

}  // namespace

// Names and phones are appended in step, so the same index means the same shard in both; on_disk
// should come in empty. After a false return it may be partly filled.
bool ReadShards(const std::string& shards, ShardsOnDisk& on_disk, std::string& problem) {
    const fs::path folder = fs::absolute(shards);
    std::ifstream in(folder / "plan.json");
    if (!in) {
        problem = (folder / "plan.json").string() + " cannot be read: plan the shards first";
        return false;
    }
    try {
        const nlohmann::json plan = nlohmann::json::parse(in);
        on_disk.folder = folder.string();
        on_disk.run = plan.at("run").get<std::string>();
        on_disk.log = plan.at("log").get<std::string>();
        for (const auto& s : plan.at("shards")) {
            on_disk.names.push_back(s.at("shard").get<std::string>());
            on_disk.phones.push_back(s.at("phones").get<std::vector<int32_t>>());
        }
    } catch (const nlohmann::json::exception& e) {
        problem = (folder / "plan.json").string() + " is not a plan: " + e.what();
        return false;
    }
    return true;
}

// The link /proc/self/exe gives the running tool's own path on Linux, whatever folder it was
// started from.
std::string DefaultProgram() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path beside = self.parent_path() / "ramulex";
        if (fs::exists(beside)) return beside.string();
    }
    return "ramulex";
}

int RunShards(const ShardsOnDisk& shards, const RunRequest& request, std::string& out,
              std::string& err) {
    const std::vector<std::string> names = Selected(shards, request, err);
    // Selected has already explained a bad shard number in err; the general message is for a plan
    // that lists no shards.
    if (names.empty()) {
        if (err.empty()) err += "no shard to run\n";
        return 1;
    }
    std::string program = request.program.empty() ? DefaultProgram() : request.program;
    // The script changes into the shard folder before starting the program, so a relative path
    // would no longer lead to it. A bare name stays as it is and is found through PATH.
    if (program.find('/') != std::string::npos) program = fs::absolute(program).string();
    // Each engine starts shard.sh, so it is written before the choice between them.
    if (!WriteShardScript(shards, program, err)) return 1;
    if (request.engine == "local") return Local(shards, names, out);
    if (request.engine == "parallel") return Parallel(shards, request, names, out, err);
    if (request.engine == "slurm") return Slurm(shards, request, names, out, err);
    err += "unknown engine " + request.engine + " (slurm, parallel or local)\n";
    return 1;
}
