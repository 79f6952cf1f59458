/*
 * Installs a quit handler per thread, restoring the outer one when a scope ends, and supplies a
 * handler that turns quits into exceptions.
 */
#include "system/quit_interception.h"

#include <cstdio>
#include <exception>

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

DeferredQuit::DeferredQuit(int16_t code, const char* text) : rc(code) {
    // A message longer than 1023 characters is cut to fit, with its terminator.
    std::snprintf(message, sizeof message, "%s", text);
}

void DeferQuits::Intercept(int16_t rc, const char* message) {
    if (std::uncaught_exceptions() > 0) {
        if (unwinding_ == nullptr) return;
        if (thrown_) unwinding_->Intercept(thrown_->rc, thrown_->message);
        unwinding_->Intercept(rc, message);
    }
    // Stored before the throw, so that a quit during the unwinding can still pass this one on.
    thrown_.emplace(rc, message);
    throw DeferredQuit(rc, message);
}
