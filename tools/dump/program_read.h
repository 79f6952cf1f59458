// The program's own readers, run quietly: what they would show or log is
// dropped, and a reader that would end the run (SysMgr_Quit) throws a
// DumpError with the run's message and return code instead.
#pragma once

#include <string>

#include "dump_error.h"
#include "runfolder/quiet_run.h"

template <class Read>
void ProgramRead(const std::string& file, Read&& read) {
    QuietRun quiet;
    try {
        read();
    } catch (const DeferredQuit& quit) {
        throw DumpError(file + ": " + quit.message + " (a run ends there with code " +
                        std::to_string(quit.rc < 0 ? -quit.rc : quit.rc) + ")");
    }
}
