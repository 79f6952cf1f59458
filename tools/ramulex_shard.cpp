// ramulex-shard: a run split into shards that an existing engine runs.
//   ramulex-shard plan RUNDIR SHARDS K    splits the phones into K shard folders
//   ramulex-shard run SHARDS --engine slurm|parallel|local [...]
//   ramulex-shard gather SHARDS           checks the shards and their outputs
// Exit status: 0 done; 1 a run folder refused, a shard failed or outputs
// missing; 2 usage.
#include <cstdio>
#include <string>
#include <vector>

#include "shard/shard_gather.h"
#include "shard/shard_plan.h"
#include "shard/shard_run.h"
#include "tool_app.h"

int main(int argc, char** argv) {
    CLI::App app{
        "Splits a run into shards by phone, runs them on Slurm job arrays, GNU parallel or one "
        "after another, and gathers them: the union of the shards' outputs is the output of one "
        "run.",
        "ramulex-shard"};
    PrepareToolApp(app);
    app.footer(
        "Exit status: 0 done, 1 a run folder refused, a shard failed or outputs missing, 2 usage.");
    // CLI11 then accepts exactly one of the three subcommands, so once plan and run are ruled out
    // after parsing, gather is the one that remains. Without this, a call with no subcommand would
    // reach ReadShards with an empty folder.
    app.require_subcommand(1);

    // The same folder variable is bound to SHARDS in all three subcommands. That works because one
    // call parses a single subcommand, so no other binding writes to it.
    std::string rundir, folder;
    int32_t k = 0;
    CLI::App* plan = app.add_subcommand(
        "plan",
        "Writes SHARDS/NNN/ for K shards of RUNDIR's phones, balanced by work, and "
        "SHARDS/plan.json");
    plan->add_option("RUNDIR", rundir, "the run folder (its train.dat)")->required();
    plan->add_option("SHARDS", folder, "the shards' folder, new or empty")->required();
    // The upper bound keeps a shard number within the three digits of the NNN folder names; 0 or
    // 1000 is refused during parsing and does not reach PlanShards.
    plan->add_option("K", k, "the number of shards")->required()->check(CLI::Range(1, 999));

    RunRequest request;
    CLI::App* run = app.add_subcommand(
        "run",
        "Runs the shards; each keeps its return code in SHARDS/NNN/rc. Arguments after "
        "-- go to sbatch or parallel as they are.");
    run->add_option("SHARDS", folder, "the shards' folder")->required();
    run->add_option("--engine", request.engine, "slurm, parallel or local")
        ->required()
        ->check(CLI::IsMember({"slurm", "parallel", "local"}));
    run->add_option("--shard", request.only, "run only these shards (numbers; repeatable)");
    run->add_option("--program", request.program,
                    "the program to run (default: the ramulex beside this tool, else PATH)");
    run->add_flag("--wait", request.wait, "slurm: wait until every task has ended");
    run->add_flag("--print", request.print, "slurm: write SHARDS/job.sbatch, do not submit it");
    run->add_option("--jobs", request.jobs, "parallel: shards at a time");
    run->add_option("--sshlogin", request.sshlogins,
                    "parallel: a machine that shares the file system (repeatable)");
    // A positional that takes what is left after SHARDS. CLI11 stops looking for options at --, so
    // an argument such as --time=10 placed behind it lands here instead of being refused as
    // unknown.
    run->add_option("extra", request.extra, "options for sbatch or parallel, after --");

    CLI::App* gather = app.add_subcommand(
        "gather",
        "Checks every shard, names the failed ones with the command that reruns each, "
        "writes SHARDS/training.log and checks every phone's outputs");
    gather->add_option("SHARDS", folder, "the shards' folder")->required();

    int code = 0;
    // False ends the program with the status that the parser put in code, before any of the shard
    // functions has run.
    if (!ParseToolArgs(app, argc, argv, code)) return code;

    std::string problem;
    // plan is handled before ReadShards, because it makes the folder that ReadShards expects to
    // find already planned.
    if (plan->parsed()) {
        std::vector<std::string> notes;
        if (!PlanShards(rundir, folder, k, problem, notes)) {
            std::fprintf(stderr, "ramulex-shard: %s\n", problem.c_str());
            return 1;
        }
        for (const std::string& note : notes) std::printf("%s\n", note.c_str());
        std::printf("planned: %s/plan.json\n", folder.c_str());
        return 0;
    }
    ShardsOnDisk shards;
    if (!ReadShards(folder, shards, problem)) {
        std::fprintf(stderr, "ramulex-shard: %s\n", problem.c_str());
        return 1;
    }
    std::string out, err;
    // Only RunShards can fill err, as GatherShards does not receive it. Both texts are printed
    // whatever the status, so a failure still shows what was reported before it.
    const int status =
        run->parsed() ? RunShards(shards, request, out, err) : GatherShards(shards, out);
    std::fputs(out.c_str(), stdout);
    std::fputs(err.c_str(), stderr);
    return status;
}
