// In-process checks of fatal paths: while a QuitTrap lives, SysMgr_Quit (of
// the given SysMgr, the program-wide one by default) reports as usual and
// then throws QuitCalled instead of ending the process.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "system/sysmgr.h"

struct QuitCalled {
    int code;
    std::string message;
};

class QuitTrap {
  public:
    explicit QuitTrap(SysMgr& sys = TheSysMgr());
    ~QuitTrap();
    QuitTrap(const QuitTrap&) = delete;
    QuitTrap& operator=(const QuitTrap&) = delete;

  private:
    SysMgr& sys_;
    SysMgr::QuitAction previous_;
};

// Runs f under a trap; returns the quit it ended with, or none when it returned.
template <class F>
std::optional<QuitCalled> CatchQuit(F&& f, SysMgr& sys = TheSysMgr()) {
    QuitTrap trap(sys);
    try {
        std::forward<F>(f)();
    } catch (const QuitCalled& quit) {
        return quit;
    }
    return std::nullopt;
}

// For death tests: shows the quit message on standard error, where the death
// test matches it, and ends the process with the code.
[[noreturn]] inline void QuitToStderr(int code, const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::fflush(stderr);
    std::_Exit(code);
}
