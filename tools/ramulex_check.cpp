// ramulex-check [DIR] [--json] [--strict]: the dry run of the run folder DIR
// (the working directory by default). Reads train.dat and every input the
// run would read, writes nothing, and reports the settings with where they
// came from, every phone, every failure the run would meet with its message
// and code, and warnings. Exit status: the return code of the first failure
// the run would meet, 0 when there is none (with --strict, 20 for warnings).
#include <cstdio>
#include <string>

#include "runfolder/check_report.h"
#include "tool_app.h"

int main(int argc, char** argv) {
    CLI::App app{"Checks a run folder as the run would read it, writing nothing.", "ramulex-check"};
    PrepareToolApp(app);
    app.footer(
        "Exit status: 0 no failure the run would meet, else the return code of the first one the "
        "run would meet; 20 warnings with --strict; 2 usage.");
    std::string dir = ".";
    bool json = false;
    bool strict = false;
    app.add_option("DIR", dir, "the run folder, where train.dat is (default: here)");
    app.add_flag("--json", json, "print the report as one JSON document");
    app.add_flag("--strict", strict, "exit with 20 when there are warnings but no failure");
    int code = 0;
    if (!ParseToolArgs(app, argc, argv, code)) return code;
    std::string report;
    code = RunCheck(dir, json, strict, report);
    std::fputs(report.c_str(), stdout);
    return code;
}
