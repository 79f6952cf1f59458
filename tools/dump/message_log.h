// A log of its own, in a temporary file, for code that reports its errors
// as log lines (the stanza component): the lines can be read back.
#pragma once

#include <string>

#include "system/logfile.h"

class MessageLog {
  public:
    MessageLog();
    ~MessageLog();
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    Logfile& log() { return log_; }
    // The last line written, without its indentation; "" when none.
    std::string LastLine();

  private:
    std::string path_;
    Logfile log_;
};
