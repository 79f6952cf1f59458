// Planning a run split into shards. A shard is a run folder like the
// original whose clean sentence list folder holds only the shard's phones:
// the program skips, without a word, a phone whose clean sentence list has
// no member, so the union of the shards' outputs is the output of one run.
//
// SHARDS/NNN/ holds the original train.dat (with one added -p line when the
// clean sentence list folder cannot be replaced by a folder of the same
// name), a link for every input and output the run names by a relative
// path, its own clean sentence list folder of links to the members of its
// phones, and a logfiles/ of its own; error.log is the shard's own too.
// SHARDS/plan.json lists each shard's phones and estimated work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RunParameters;

// The work of one phone, estimated from its list sizes.
struct PhoneWork {
    int32_t phone = 0;
    int64_t clean_frames = 0;
    int64_t unclean_frames = 0;
    double work = 0;  // estimated multiply-adds
};

// Multiply-adds of a phone: splicing and rotating every vector, the
// statistics of its clean vectors, the reading of its frames (an unclean
// frame mostly alone in its sentence, so a whole splice window per frame)
// and every labelling pass at the allowed clusters under its metric.
double EstimateWork(const RunParameters& parameters, int64_t clean_frames, int64_t unclean_frames);
// How EstimateWork counts, in one line, for plan.json.
extern const char kWorkEstimate[];

struct ShardPlan {
    std::vector<int32_t> phones;  // ascending
    double work = 0;
};

// Splits the phones into k shards by work: the largest phone first, each
// onto the least loaded shard (the first of equals). Phones keep ascending
// order within a shard.
std::vector<ShardPlan> SplitByWork(std::vector<PhoneWork> phones, int32_t k);

// Plans rundir into k shards under shards (new or empty). False with the
// reason in problem when the run folder cannot be used; notes gets what
// the console should say besides.
bool PlanShards(const std::string& rundir, const std::string& shards, int32_t k,
                std::string& problem, std::vector<std::string>& notes);

// The folder of shard i: SHARDS/NNN.
std::string ShardFolder(const std::string& shards, int32_t i);
