#include "driver/entry.h"

#include <csignal>

#include "driver/argfile.h"
#include "driver/input_preparation.h"
#include "driver/parameters.h"
#include "driver/phases.h"
#include "driver/program.h"
#include "system/fpu.h"

int RamulexMain() {
    SetExtendedPrecision();
    SetAlignmentFaultMode();
    // A write beyond the file size limit fails as a write, with its message,
    // instead of killing the process inside it.
    std::signal(SIGXFSZ, SIG_IGN);

    // The list is kept for the whole process: option values refer into it.
    int rc = Read_Argument_File(Arguments.count, Arguments.texts);
    if (rc != 0) return rc;

    Get_Parameters(Arguments.count, Arguments.texts);
    Define_Files();
    Create_Buffers();
    Initialize_Labeler();
    Read_Trees();
    Prune_Trees();
    Epilogue();
    return 0;
}
