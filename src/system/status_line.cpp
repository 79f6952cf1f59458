#include "system/status_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

constexpr auto kRedraw = std::chrono::milliseconds(250);

class Indicator {
  public:
    ~Indicator() { Stop(); }

    bool Start(std::function<std::string()> text) {
        if (isatty(2) != 1) return false;
        std::lock_guard<std::mutex> lock(mutex_);
        if (running_) return false;
        text_ = std::move(text);
        running_ = true;
        stop_ = false;
        active_.store(true);
        // Drawn once at once, so that even a stretch shorter than a redraw shows.
        DrawLocked();
        thread_ = std::thread([this] { Draw(); });
        return true;
    }

    void Stop() {
        if (!active_.load()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!running_) return;
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
        std::lock_guard<std::mutex> lock(mutex_);
        EraseLocked();
        running_ = false;
        active_.store(false);
        text_ = nullptr;
    }

    // Takes the line off the terminal and holds the redraws back; false when
    // no indicator runs (nothing is held).
    bool Hold() {
        if (!active_.load()) return false;
        mutex_.lock();
        EraseLocked();
        return true;
    }
    void Release() { mutex_.unlock(); }
    // Under Hold: the cursor stays after text.
    void Wrote(const char* text) {
        const size_t n = std::strlen(text);
        if (n > 0) mid_line_ = text[n - 1] != '\n';
    }

  private:
    // Redraws until stopped; the first drawing is Start's.
    void Draw() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, kRedraw, [this] { return stop_; })) DrawLocked();
    }

    void DrawLocked() {
        std::string line = text_();
        line.resize(std::min(line.size(), Columns() - 1));
        // Text left on the current line by a console write stays there.
        std::string out = mid_line_ ? "\n" + line : "\r" + line;
        mid_line_ = false;
        if (shown_ > line.size()) {
            // Blanks over the rest of a longer line, and back to the end of this one.
            out.append(shown_ - line.size(), ' ');
            out += "\r" + line;
        }
        WriteAll(out);
        shown_ = line.size();
    }

    void EraseLocked() {
        if (shown_ == 0) return;
        std::string out = "\r";
        out.append(shown_, ' ');
        out += '\r';
        WriteAll(out);
        shown_ = 0;
    }

    static size_t Columns() {
        winsize size{};
        if (ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col;
        return 80;
    }

    static void WriteAll(const std::string& text) {
        const char* p = text.data();
        size_t left = text.size();
        while (left > 0) {
            const ssize_t n = write(2, p, left);
            if (n <= 0) return;
            p += n;
            left -= static_cast<size_t>(n);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    std::function<std::string()> text_;
    std::atomic<bool> active_{false};
    bool running_ = false;
    bool stop_ = false;
    size_t shown_ = 0;       // characters of the line on the terminal
    bool mid_line_ = false;  // a console write left the cursor after its text
};

Indicator& TheIndicator() {
    static Indicator indicator;
    return indicator;
}

}  // namespace

bool StatusLine_Start(std::function<std::string()> text) {
    return TheIndicator().Start(std::move(text));
}

void StatusLine_Stop() {
    TheIndicator().Stop();
}

StatusLineGap::StatusLineGap() : locked_(TheIndicator().Hold()) {}

void StatusLineGap::Wrote(const char* text) {
    if (locked_) TheIndicator().Wrote(text);
}

StatusLineGap::~StatusLineGap() {
    if (locked_) TheIndicator().Release();
}
