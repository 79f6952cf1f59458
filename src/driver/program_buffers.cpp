#include "driver/program_buffers.h"

#include "driver/program.h"

FileSets ProgramFileSets() {
    return {VectorSet,     CleanSntSet,  CleanFrmSet, UncleanSntSet,
            UncleanFrmSet, AlignmentSet, MeanSet,     CovarSet};
}

PhoneBuffers ProgramBuffers() {
    return {Vectors,     Labels,      Prototypes,    ClusterCovars,   OutputCovars,
            Labeler,     Rotated,     VectorFile,    KeptVectorFiles, AlignSeq,
            CleanSntSeq, CleanFrmSeq, UncleanSntSeq, UncleanFrmSeq,   Inputs.bins()};
}
