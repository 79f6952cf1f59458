/*
 * Swaps the quit action of a SysMgr for one that throws and restores the former action on
 * destruction, so nested traps must end in reverse order.
 */
#include "quit_trap.h"

namespace {
[[noreturn]] void ThrowQuit(int code, const char* message) {
    throw QuitCalled{code, message};
}
}  // namespace

QuitTrap::QuitTrap(SysMgr& sys) : sys_(sys), previous_(sys.quit_action()) {
    sys_.SetQuitAction(ThrowQuit);
}

QuitTrap::~QuitTrap() {
    sys_.SetQuitAction(previous_);
}
