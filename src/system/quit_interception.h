// A thread's own handling of SysMgr_Quit. While an interception is installed
// on a thread, a quit on that thread calls its Intercept before anything is
// reported. An interception that throws takes the quit away from the end of
// the process: a worker thread holds it (DeferredQuit) for the thread that
// reports in order. One that returns lets the quit go on as usual, for
// example after it has stopped the threads that must not outlive it.
#pragma once

#include <cstdint>
#include <string>

class QuitInterception {
  public:
    virtual void Intercept(int16_t rc, const char* message) = 0;

  protected:
    ~QuitInterception() = default;
};

// The interception installed on this thread, or none.
QuitInterception* ActiveQuitInterception();

// Installs interception on this thread while it lives.
class QuitInterceptionScope {
  public:
    explicit QuitInterceptionScope(QuitInterception& interception);
    ~QuitInterceptionScope();
    QuitInterceptionScope(const QuitInterceptionScope&) = delete;
    QuitInterceptionScope& operator=(const QuitInterceptionScope&) = delete;

  private:
    QuitInterception* previous_;
};

// A quit held back: what SysMgr_Quit was called with.
struct DeferredQuit {
    int16_t rc = 0;
    std::string message;
};

// Throws every quit as a DeferredQuit.
class DeferQuits final : public QuitInterception {
  public:
    [[noreturn]] void Intercept(int16_t rc, const char* message) override;
};
