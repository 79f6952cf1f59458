#include "system/quit_interception.h"

namespace {
thread_local QuitInterception* t_interception = nullptr;
}  // namespace

QuitInterception* ActiveQuitInterception() {
    return t_interception;
}

QuitInterceptionScope::QuitInterceptionScope(QuitInterception& interception)
    : previous_(t_interception) {
    t_interception = &interception;
}

QuitInterceptionScope::~QuitInterceptionScope() {
    t_interception = previous_;
}

void DeferQuits::Intercept(int16_t rc, const char* message) {
    throw DeferredQuit{rc, message};
}
