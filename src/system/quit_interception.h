// A thread's own handling of SysMgr_Quit. While an interception is installed
// on a thread, a quit on that thread calls its Intercept before anything is
// reported. An interception that throws takes the quit away from the end of
// the process: a worker thread holds it (DeferredQuit) for the thread that
// reports in order. One that returns lets the quit go on as usual, for
// example after it has stopped the threads that must not outlive it.
#pragma once

#include <cstdint>
#include <optional>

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

// A quit held back: what SysMgr_Quit was called with. The message is held in
// the object itself, so that a quit for want of memory needs no more of it.
struct DeferredQuit {
    DeferredQuit(int16_t code, const char* text);

    int16_t rc = 0;
    char message[1024];
};

// Throws every quit as a DeferredQuit. A quit that comes while the thread
// unwinds the one it threw (from a destructor on the way) cannot be thrown:
// a run on one thread would have ended at the first. That first quit goes to
// unwinding, which must not return; without one the later quit goes on.
class DeferQuits final : public QuitInterception {
  public:
    explicit DeferQuits(QuitInterception* unwinding = nullptr) : unwinding_(unwinding) {}

    void Intercept(int16_t rc, const char* message) override;

  private:
    QuitInterception* unwinding_;
    std::optional<DeferredQuit> thrown_;  // the last quit thrown
};
