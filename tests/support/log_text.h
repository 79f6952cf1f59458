// Masks the local times in log and "error.log" text so that whole files can
// be compared: "[Dec 21 08:48:26 2026]" becomes "[DATE]" and the 24-character
// asctime text becomes "TIME".
#pragma once

#include <regex>
#include <string>

inline std::string MaskDates(const std::string& text) {
    static const std::regex section(R"(\[[A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d \d{4}\])");
    static const std::regex asctime(R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d \d{4})");
    return std::regex_replace(std::regex_replace(text, section, "[DATE]"), asctime, "TIME");
}

// The 80-column section line with its date masked.
inline std::string MaskedSection(const std::string& title) {
    size_t dashes = title.size() < 56 ? 56 - title.size() : 0;
    return title + " " + std::string(dashes, '-') + " [DATE]";
}
