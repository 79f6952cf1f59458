// ramulex-report RUNDIR [--json] [--log FILE]: what a run did with every
// phone (trained, skipped, thrown away, missing, older than the run or
// damaged), its frames, prototypes, priors and variances, and how its
// training log ends. Exit status: 0 a sound run; 1 a log that does not end
// in normal completion or a phone with a problem; 2 usage or a run folder
// that cannot be read.
#include <cstdio>
#include <string>

#include "report/report_format.h"
#include "tool_app.h"

int main(int argc, char** argv) {
    CLI::App app{
        "Reports what a run did with every phone, from its train.dat, its lists, its training "
        "log and its output files.",
        "ramulex-report"};
    PrepareToolApp(app);
    app.footer(
        "Exit status: 0 the log ends in normal completion and no phone is missing, older than the "
        "run or damaged; 1 otherwise; 2 usage or a run folder whose options cannot be read.");
    std::string dir, log;
    bool json = false;
    app.add_option("RUNDIR", dir, "the run folder (its train.dat)")->required();
    app.add_flag("--json", json, "write the report as one JSON document");
    app.add_option("--log", log,
                   "the training log to read (default: logfiles/<-n>.log under $SPCH_RUN or "
                   "RUNDIR)");
    int code = 0;
    if (!ParseToolArgs(app, argc, argv, code)) return code;
    std::string out;
    const int status = RunReportTool(dir, log, json, out);
    std::fputs(out.c_str(), stdout);
    return status;
}
