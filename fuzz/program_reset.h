// Puts the program-wide state that an input's work touched back as a fresh
// process has it, so that every input of a fuzz campaign starts alike.
#pragma once

// The training log and "error.log" writer, SysMgr (its quit action kept)
// and every routine's trace levels.
void ResetSystemServices();
// After a run of the entry, ended or not: the run inputs are released, the
// argument list is returned, the run driver's program-wide managers are
// destroyed in reverse order and made anew in order, the run parameters are
// cleared, then the system services are reset.
void ResetProgram();
