// The status line on a terminal of the test's own (a pseudo-terminal that
// standard output and standard error both write to, as on a person's
// screen): a console line takes the line's place whole, and the line is
// gone once stopped; with standard error on anything else it never starts.
#include "system/status_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "system/dspmgr.h"

namespace {

// The rows a terminal shows after text: a carriage return goes back to the
// first column, a line feed to the next row, other characters overwrite.
std::vector<std::string> Screen(const std::string& text) {
    std::vector<std::string> rows(1);
    size_t column = 0;
    for (char c : text) {
        std::string& row = rows.back();
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            rows.emplace_back();
            column = 0;
        } else {
            if (column == row.size()) row += c;
            row[column++] = c;
        }
    }
    for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
    return rows;
}

// Standard output and standard error on a new pseudo-terminal while it lives.
class OnTerminal {
  public:
    OnTerminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        const int terminal = open(ptsname(master_), O_RDWR | O_NOCTTY);
        if (terminal < 0) return;
        std::fflush(stdout);
        saved_out_ = dup(1);
        saved_err_ = dup(2);
        dup2(terminal, 1);
        dup2(terminal, 2);
        close(terminal);
    }
    // Reads what the terminal receives until it holds what after the first
    // what (both may be the same text); false after 10 seconds without.
    bool WaitFor(const std::string& what, const std::string& after) {
        for (int tries = 0; tries < 1000; ++tries) {
            const size_t at = text_.find(what);
            if (at != std::string::npos && text_.find(after, at + what.size()) != std::string::npos)
                return true;
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 10) == 1) ReadSome();
        }
        return false;
    }
    // Puts the streams back and returns all the terminal received.
    std::string Finish() {
        std::fflush(stdout);
        dup2(saved_out_, 1);
        dup2(saved_err_, 2);
        close(saved_out_);
        close(saved_err_);
        while (ReadSome()) {
        }
        close(master_);
        return text_;
    }
    bool ok() const { return saved_err_ >= 0; }

  private:
    bool ReadSome() {
        char buffer[4096];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) text_.append(buffer, static_cast<size_t>(n));
        return n > 0;
    }

    std::string text_;
    int master_ = -1;
    int saved_out_ = -1;
    int saved_err_ = -1;
};

TEST(StatusLine, AConsoleLineTakesItsPlaceAndStopErasesIt) {
    OnTerminal terminal;
    ASSERT_TRUE(terminal.ok());
    const std::string long_text = "a status line longer than the console line";
    const bool started = StatusLine_Start([&] { return long_text; });
    DspMgr_Show(4, "hello");
    // The next redraw puts the line below the console line.
    const bool redrawn = terminal.WaitFor("hello", long_text);
    StatusLine_Stop();
    const std::string text = terminal.Finish();
    ASSERT_TRUE(started);
    ASSERT_TRUE(redrawn) << text;
    const std::vector<std::string> rows = Screen(text);
    ASSERT_EQ(rows.size(), 2u) << text;
    EXPECT_EQ(rows[0], "  Status: hello");
    EXPECT_EQ(rows[1], "");  // redrawn below the console line, then erased
}

TEST(StatusLine, AnErrorTextWithoutALineEndStaysOnTheScreen) {
    OnTerminal terminal;
    ASSERT_TRUE(terminal.ok());
    ASSERT_TRUE(StatusLine_Start([] { return std::string("progress"); }));
    DspMgr_ShowError("ERROR: no line end");
    EXPECT_TRUE(terminal.WaitFor("ERROR: no line end", "progress"));
    DspMgr_Show(5, "after");
    StatusLine_Stop();
    const std::string text = terminal.Finish();
    EXPECT_EQ(Screen(text), (std::vector<std::string>{"ERROR: no line end", "after", ""})) << text;
}

TEST(StatusLine, NeverStartsWithoutATerminal) {
    std::fflush(stderr);
    const int saved = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(null);
    bool called = false;
    const bool started = StatusLine_Start([&] {
        called = true;
        return std::string("x");
    });
    StatusLine_Stop();
    dup2(saved, 2);
    close(saved);
    EXPECT_FALSE(started);
    EXPECT_FALSE(called);
}

}  // namespace
