// ramulex-outputs RUNDIR, or ramulex-outputs --means DIR [--covars DIR]
// [--corpus NAME] [--metric X-Y] [--phones N]: shows for every phone the
// prototypes of its means file and of its covariance file and flags every
// size that does not fit the formats. Exit status: 0 no problem, 1 problems
// found, 2 usage or a run folder that cannot be read.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "output_survey.h"

namespace {

const char kUsage[] =
    "usage: ramulex-outputs RUNDIR\n"
    "       ramulex-outputs --means DIR [--covars DIR] [--corpus NAME] [--metric X-Y]\n"
    "                       [--phones N] [--planted FILE]\n";

int Usage(const std::string& problem) {
    std::fprintf(stderr, "ramulex-outputs: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    SurveyTarget target;
    if (argc == 2 && argv[1][0] != '-') {
        try {
            target = RunFolderTarget(argv[1]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "ramulex-outputs: %s\n", e.what());
            return 2;
        }
    } else {
        for (int i = 1; i < argc; i += 2) {
            const std::string option = argv[i];
            if (i + 1 == argc) return Usage(option + " needs a value");
            const std::string value = argv[i + 1];
            if (option == "--means") {
                target.means_folder = value;
            } else if (option == "--covars") {
                target.covars_folder = value;
            } else if (option == "--corpus") {
                target.corpus = value;
            } else if (option == "--planted") {
                target.planted = value;
            } else if (option == "--phones") {
                target.phones = std::atoi(value.c_str());
                if (target.phones < 1) return Usage("--phones needs a positive number");
            } else if (option == "--metric") {
                if (value.size() != 3) return Usage("--metric takes a value such as D-G");
                target.entries = value[2] == 'E'   ? -1
                                 : value[2] == 'D' ? 50
                                 : value[2] == 'G' ? 1275
                                                   : 0;
                if (target.entries == 0) return Usage("--metric takes a value such as D-G");
            } else {
                return Usage("unknown option " + option);
            }
        }
        if (target.means_folder.empty()) return Usage("a run folder or --means DIR is required");
    }
    try {
        const SurveyReport report = SurveyOutputs(target);
        std::fputs(FormatReport(target, report).c_str(), stdout);
        return report.problems == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ramulex-outputs: %s\n", e.what());
        return 2;
    }
}
