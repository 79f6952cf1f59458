// The run phases, each called once and in this order by the entry:
// Get_Parameters (parameters.h), the input preparation phases
// (input_preparation.h), Prune_Trees and Epilogue. A phase returns only when
// it has succeeded; every failure ends the run through SysMgr_Quit.
#pragma once

#include <cstdint>

struct PhoneBuffers;
struct PhoneState;
struct RunContext;

// Every phone in ascending order: its statistics pass, the pruning of its
// tree and, when that leaves it ok, its iterations and output. On the
// threads RAMULEX_THREADS asks for (thread_count.h), with the same output as
// on one; one phone at a time with the adapter.
void Prune_Trees();
// The same for one phone (index 0 to N - 1) on the given objects.
void Prune_Phone(const RunContext& run, PhoneBuffers& buffers, int32_t index);
// The same on a phone's state, which keeps what the pass found (thrown away,
// the prototypes left); false when the phone is skipped.
bool Prune_Phone(PhoneState& phone);
// Closes the forest file and releases the run inputs.
void Epilogue();
