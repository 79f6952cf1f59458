/*
 * Answers the two informational options and otherwise lets the run go on. The argument count is
 * tested first, then the single argument is compared whole with each option, so "--helpme" matches
 * neither. A match prints to standard output and sets the exit code; on the other paths nothing is
 * printed and code keeps the caller's value.
 */
#include "driver/command_line.h"

#include <cstdio>
#include <cstring>

#include "ramulex_version.h"

// The header's extern declaration gives this const array external linkage; without that include it
// would be local to this file and users elsewhere would not link.
const char kProgramUsage[] =
    "usage: ramulex            run the training described by ./train.dat\n"
    "       ramulex --help     show this text\n"
    "       ramulex --version  show the program's version\n"
    "\n"
    "Run it in the run folder. Every option comes from train.dat, one argument\n"
    "per line (such as -cCORPUS); any other command line is ignored.\n"
    "\n"
    "Reads:  train.dat, the speaker and script stanza files (-1, -2), the phone\n"
    "        stanza file (-f), the forest (-t), the FLP map (-m), the priors (-i),\n"
    "        the rotations (-e, -r), the vector files (-v), the alignments (-a)\n"
    "        and the clean and unclean sentence and frame lists (-p -o -P -E).\n"
    "Writes: a means file per phone (-k) and, for a Gaussian output metric, a\n"
    "        covariance file (-g); the training log $SPCH_RUN/logfiles/NAME.log\n"
    "        (NAME from -n); every fatal error is appended to ./error.log.\n"
    "Exit status: 0 normal end, otherwise the code of the failure (see the\n"
    "        manual).\n"
    "\n"
    "Environment:\n"
    "  SPCH_RUN            folder of logfiles/ (default: the working directory)\n"
    "  RAMULEX_THREADS     threads for the phones, 1 to 1024 (default: every core)\n"
    "  RAMULEX_KERNELS     plain, avx2 or avx512: the form of the fast loops\n"
    "  PMD                 folder, ending in /, of the adapter program tarvov.pmd (-w)\n"
    "  RAMULEX_SP_PROFILE  the adapter's profile file (-w)\n"
    "  RAMULEX_PROGRESS    0: no progress line, even when standard error is a terminal\n"
    "  and any variable that an option value names with $ (-v$DATA/vec).\n"
    "\n"
    "Manual: docs/manual.md in the source tree; man ramulex once installed.\n";

bool AnswerCommandLine(int argc, const char* const* argv, int& code) {
    // argc counts the program name too, so 2 means exactly one argument: "ramulex --help x" gives
    // 3 and is not answered.
    if (argc != 2) return false;
    if (std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kProgramUsage, stdout);
    } else if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("ramulex %s\n", RAMULEX_VERSION);
    } else {
        return false;
    }
    code = 0;
    return true;
}
