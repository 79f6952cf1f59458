/*
 * Sorts each number into NaN, infinite or finite and lets only the finite ones into the range and
 * sum, so a single NaN cannot spoil them.
 */
#include "value_stats.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

void ValueStats::Add(double v) {
    ++count_;
    if (std::isnan(v)) {
        ++nans_;
        return;
    }
    if (std::isinf(v)) {
        ++infinities_;
        return;
    }
    // The first finite value sets both bounds, since the initial zeros are not data; finite_ must
    // therefore rise only after both tests.
    if (finite_ == 0 || v < min_) min_ = v;
    if (finite_ == 0 || v > max_) max_ = v;
    ++finite_;
    sum_ += v;
}

std::string ValueStats::Text() const {
    std::string text = std::to_string(count_) + " values";
    if (finite_ > 0) text += ", " + ValueText(min_) + " to " + ValueText(max_);
    if (nans_ > 0) text += ", " + std::to_string(nans_) + " NaN";
    if (infinities_ > 0) text += ", " + std::to_string(infinities_) + " infinite";
    return text;
}

std::string ValueStats::ValueText(double v) const {
    return single_ ? FloatText(static_cast<float>(v)) : DoubleText(v);
}

std::string FloatText(float v) {
    char text[32];
    // 0.1f already reads back from six digits, and nine suffice for every float32; NaN equals
    // nothing, so it needs its own way out.
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(v));
        if (std::strtof(text, nullptr) == v || std::isnan(v)) break;
    }
    return text;
}

std::string DoubleText(double v) {
    char text[40];
    for (int digits = 6; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, v);
        if (std::strtod(text, nullptr) == v || std::isnan(v)) break;
    }
    return text;
}
