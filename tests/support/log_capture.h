// The training log opened in the working directory for one test, with a
// trace level raised while it lives; text() closes it and returns its text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "system/logfile.h"
#include "tempdir.h"

class TrainingLogCapture {
  public:
    TrainingLogCapture(int16_t& level, int16_t value) : level_(level), saved_(level) {
        std::filesystem::create_directory("logfiles");
        EXPECT_EQ(TrainingLogger().open("logfiles/test.log", "a"), 0);
        level_ = value;
    }
    ~TrainingLogCapture() {
        level_ = saved_;
        TrainingLogger().close();
    }
    TrainingLogCapture(const TrainingLogCapture&) = delete;
    TrainingLogCapture& operator=(const TrainingLogCapture&) = delete;

    std::string text() {
        TrainingLogger().close();
        return ReadFileText("logfiles/test.log");
    }

  private:
    int16_t& level_;
    int16_t saved_;
};
