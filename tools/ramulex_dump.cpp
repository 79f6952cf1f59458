// ramulex-dump FILE [--kind K] [--summary] [--phone N] [--dot]: the text form
// of any file the program reads or writes; ramulex-dump RUNDIR --rotated N:
// the phone's rotated training vectors as a NumPy .npy file.
#include <iostream>

#include "dump.h"
#include "tool_app.h"

int main(int argc, char** argv) {
    CLI::App app{"The text form of every file Ramulex reads or writes.", "ramulex-dump"};
    PrepareToolApp(app);
    app.footer(
        "Exit status: 0 done, 1 a file that does not fit its format (the reason on one line), 2 "
        "usage or a kind that cannot be told.");
    DumpRequest request;
    // The options from here on are parsed into locals, where an empty text or 0 means not given.
    // The checks for positive numbers refuse a typed 0, so the two cases cannot be confused.
    std::string kind;
    int32_t phone = 0;
    int32_t prototypes = 0;
    int32_t bands = 0;
    int32_t rotated = 0;
    app.add_option("FILE", request.file, "the file, or a run folder for --rotated")->required();
    app.add_option("--kind", kind,
                   "the kind of file: " + KindNames() +
                       " (guessed from the run folder's options when one names it)");
    app.add_flag("--summary", request.options.summary,
                 "counts, dimensions, ranges and NaN or infinite values instead of every value");
    app.add_option("--phone", phone, "the tree of one phone")->check(CLI::PositiveNumber);
    app.add_flag("--dot", request.options.dot,
                 "the tree of --phone as Graphviz; in a run folder with frames and what the "
                 "pruning made of each leaf");
    app.add_option("--prototypes", prototypes,
                   "prototypes of a covariance file (default: from the means file beside it, "
                   "else from its length)")
        ->check(CLI::PositiveNumber);
    app.add_option("--bands", bands, "bands of a vector file outside a run folder (50)")
        ->check(CLI::PositiveNumber);
    app.add_option("--rotated", rotated,
                   "in a run folder: the phone's rotated training vectors as .npy")
        ->check(CLI::PositiveNumber);
    app.add_option("--out", request.npy, "the .npy file of --rotated (phone<N>.npy)");
    // Set by ParseToolArgs, which returns false when the program should stop at once with this
    // status.
    int code = 0;
    if (!ParseToolArgs(app, argc, argv, code)) return code;
    if (!kind.empty()) {
        // The name is looked up only when one was given; an unknown one ends as a usage error with
        // status 2, before any file is opened.
        request.kind = KindNamed(kind);
        if (!request.kind) {
            std::cerr << "ramulex-dump: --kind " << kind << " is not one of " << KindNames()
                      << "\n";
            return 2;
        }
    }
    // Copies only the numbers that were given, so that the other fields of the request keep their
    // initial state.
    if (phone > 0) request.options.phone = phone;
    if (prototypes > 0) request.options.prototypes = prototypes;
    if (bands > 0) request.options.bands = bands;
    if (rotated > 0) request.rotated = rotated;
    // The request is complete at this point; the exit status is whatever RunDump returns, with
    // text and errors going to separate streams.
    return RunDump(request, std::cout, std::cerr);
}
