/*
 * Gathers the program-wide managers into the two bundles of file sets and buffers that the phone
 * work receives.
 */
#include "driver/program_buffers.h"

#include "driver/program.h"

FileSets ProgramFileSets() {
    // Designated initialisers must follow the order in which the struct declares its members, so a
    // new member goes here at the same position as in its declaration.
    return {.vectors = VectorSet,
            .clean_snts = CleanSntSet,
            .clean_frms = CleanFrmSet,
            .unclean_snts = UncleanSntSet,
            .unclean_frms = UncleanFrmSet,
            .alignments = AlignmentSet,
            .means = MeanSet,
            .covars = CovarSet};
}

// The bins come from Inputs, which owns them; the other members are program-wide objects
// themselves.
PhoneBuffers ProgramBuffers() {
    return {.vectors = Vectors,
            .labels = Labels,
            .prototypes = Prototypes,
            .cluster_covars = ClusterCovars,
            .output_covars = OutputCovars,
            .labeler = Labeler,
            .rotated = Rotated,
            .vector_file = VectorFile,
            .vector_files = KeptVectorFiles,
            .align = AlignSeq,
            .clean_snts = CleanSntSeq,
            .clean_frms = CleanFrmSeq,
            .unclean_snts = UncleanSntSeq,
            .unclean_frms = UncleanFrmSeq,
            .bins = Inputs.bins()};
}
