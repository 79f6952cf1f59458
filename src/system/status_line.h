// A one-line indicator on standard error for a person watching a long stretch
// of work on a terminal: redrawn in place (carriage return) four times a
// second by a thread of its own, and erased when the work ends.
//
// It exists only while standard error is a terminal: otherwise Start does
// nothing and not a byte of it is ever written. Console lines (DspMgr) erase
// it before they are written and it comes back at the next redraw, so it
// never mixes with them; a quit that ends the process stops it first.
#pragma once

#include <functional>
#include <string>

// Starts the indicator with text, called on the drawing thread for every
// redraw (it must not show anything itself). Returns false, with nothing
// started, when standard error is not a terminal or an indicator is running.
bool StatusLine_Start(std::function<std::string()> text);
// Stops the drawing thread and erases the line; does nothing when no
// indicator runs. Not to be called from text.
void StatusLine_Stop();

// While it lives, the line is off the terminal and is not redrawn: a console
// line written in its life takes the line's place.
class StatusLineGap {
  public:
    StatusLineGap();
    ~StatusLineGap();
    // text was written in the gap: when it does not end a line, the status
    // line is drawn on the next one, so that the text stays on the screen.
    void Wrote(const char* text);
    StatusLineGap(const StatusLineGap&) = delete;
    StatusLineGap& operator=(const StatusLineGap&) = delete;

  private:
    bool locked_ = false;
};
