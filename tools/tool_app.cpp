#include "tool_app.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "ramulex_version.h"

void PrepareToolApp(CLI::App& app) {
    app.set_version_flag("--version", app.get_name() + " " + RAMULEX_VERSION);
}

bool ParseToolArgs(CLI::App& app, int argc, char** argv, int& code) {
    // --version stands alone: a command line that gives it a value or other
    // options is a mistake, not a request for the version.
    if (argc > 2 && std::find(argv + 1, argv + argc, std::string("--version")) != argv + argc) {
        std::fprintf(stderr, "%s: --version takes no value and stands alone\n%s",
                     app.get_name().c_str(), "Run with --help for more information.\n");
        code = 2;
        return false;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        code = app.exit(e) == 0 ? 0 : 2;
        return false;
    }
    return true;
}
