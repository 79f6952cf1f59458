// Counts, ranges and the NaN and infinite values of a run of numbers, for
// the summaries, and the text of single values.
#pragma once

#include <cstdint>
#include <string>

class ValueStats {
  public:
    // single: the values are float32, and their text is that of a float32.
    explicit ValueStats(bool single = false) : single_(single) {}
    void Add(double v);

    int64_t count() const { return count_; }
    int64_t nans() const { return nans_; }
    int64_t infinities() const { return infinities_; }
    double min() const { return min_; }  // of the finite values
    double max() const { return max_; }
    double sum() const { return sum_; }

    // "N values, MIN to MAX", then ", K NaN" and ", K infinite" when present.
    std::string Text() const;

  private:
    std::string ValueText(double v) const;

    bool single_;
    int64_t count_ = 0;
    int64_t finite_ = 0;
    int64_t nans_ = 0;
    int64_t infinities_ = 0;
    double min_ = 0;
    double max_ = 0;
    double sum_ = 0;
};

// A float32 value in the shortest text that reads back as the same value.
std::string FloatText(float v);
// A double in the same way.
std::string DoubleText(double v);
