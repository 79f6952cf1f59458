// The run phases, each called once and in this order by the entry:
// Get_Parameters (parameters.h), the input preparation phases
// (input_preparation.h), Prune_Trees and Epilogue. A phase returns only when
// it has succeeded; every failure ends the run through SysMgr_Quit.
#pragma once

#include <cstdint>

struct PhoneBuffers;
struct RunContext;

// Every phone in ascending order: its statistics pass, the pruning of its
// tree and, when that leaves it ok, its iterations and output. On the
// threads RAMULEX_THREADS asks for (thread_count.h), with the same output as
// on one; one phone at a time with the adapter.
void Prune_Trees();
// The same for one phone (index 0 to N - 1) on the given objects.
void Prune_Phone(const RunContext& run, PhoneBuffers& buffers, int32_t index);
// Closes the forest file and releases the run inputs.
void Epilogue();
