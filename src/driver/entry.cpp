#include "driver/entry.h"

#include "driver/argfile.h"
#include "driver/input_preparation.h"
#include "driver/parameters.h"
#include "driver/phases.h"
#include "driver/program.h"
#include "system/fpu.h"

int RamulexMain() {
    SetExtendedPrecision();
    SetAlignmentFaultMode();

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
