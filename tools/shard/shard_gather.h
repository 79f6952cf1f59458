// Gathering the shards of a plan: every shard's state (not finished, failed
// with its return code and error, or completed), the shards' training logs
// one after another in SHARDS/training.log, and the run report over the
// whole set: the run's output folders, each shard's log for its phones.
#pragma once

#include <string>

#include "shard_run.h"

// Returns the exit status: 0 only when every shard completed and the report
// finds no phone missing, older than its shard's run or damaged (a phone
// thrown away is none of these); 1 otherwise. Writes what it found to out.
int GatherShards(const ShardsOnDisk& shards, std::string& out);
