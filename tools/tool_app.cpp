#include "tool_app.h"

#include <string>

#include "ramulex_version.h"

void PrepareToolApp(CLI::App& app) {
    app.set_version_flag("--version", app.get_name() + " " + RAMULEX_VERSION);
}

bool ParseToolArgs(CLI::App& app, int argc, char** argv, int& code) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        code = app.exit(e) == 0 ? 0 : 2;
        return false;
    }
    return true;
}
