// Gathering the shards of a plan: every shard's state (not finished, failed
// with its return code and error, or completed), the shards' training logs
// one after another in SHARDS/training.log, and a check of the outputs of
// every phone of the plan in the run's output folders.
#pragma once

#include <string>

#include "shard_run.h"

// Returns the exit status: 0 only when every shard completed and every
// phone of the plan has its outputs; 1 otherwise. Writes what it found to out.
int GatherShards(const ShardsOnDisk& shards, std::string& out);
