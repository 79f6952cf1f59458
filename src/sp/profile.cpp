/*
 * Turns the text of a profile file into the table of SP entries. ReadProfile finds and loads the
 * file, ParseProfile cuts it into lines, and ReadLine checks the tokens of one line and leaves the
 * fault tokens to ReadFault. An entry is stored only after its whole line has been accepted, and
 * the first bad line ends the reading. The table is not cleared first, so a caller must pass in a
 * fresh one: an SP it already lists counts as listed twice.
 */
#include "sp/profile.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

namespace board {
namespace {

// A decimal number of digits only, within 0 to max.
bool Decimal(std::string_view text, uint64_t max, uint64_t& value) {
    // Nineteen digits stay below 2^64, so the conversion cannot overflow; longer text is refused
    // even if it is only leading zeros.
    if (text.empty() || text.size() > 19) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value <= max;
}

// The views point into the line, so they are valid only as long as its text is.
std::vector<std::string_view> Tokens(std::string_view line) {
    std::vector<std::string_view> tokens;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
        // Blanks at the end of a line leave an empty span here, which is not a token.
        if (end > at) tokens.push_back(line.substr(at, end - at));
        at = end;
    }
    return tokens;
}

// Splits "name=value@at" into its parts; value and at may be absent.
struct FaultToken {
    std::string_view name, value, at;
    bool has_value = false, has_at = false;
};
// The '@' part is cut off first, so "enable-fails=7@2" gives at "2" and then value "7". In "x@3=4"
// the '=' stays inside at, where Decimal later refuses it.
FaultToken SplitFault(std::string_view token) {
    FaultToken fault;
    size_t at = token.find('@');
    if (at != std::string_view::npos) {
        fault.at = token.substr(at + 1);
        fault.has_at = true;
        token = token.substr(0, at);
    }
    size_t eq = token.find('=');
    if (eq != std::string_view::npos) {
        fault.value = token.substr(eq + 1);
        fault.has_value = true;
        token = token.substr(0, eq);
    }
    fault.name = token;
    return fault;
}

// Faults add up over the tokens of a line; when one is repeated, the later value replaces the
// earlier.
bool ReadFault(std::string_view token, Faults& faults) {
    const FaultToken f = SplitFault(token);
    uint64_t value = 0, at = 0;
    if (f.name == "attach-fails") {
        if (f.has_value || f.has_at) return false;
        faults.attach = true;
        return true;
    }
    if (f.name == "load-fails") {
        // A missing value is an empty view, which Decimal refuses, so "load-fails" alone is an
        // error.
        if (f.has_at || !Decimal(f.value, 32767, value) || value == 0) return false;
        faults.load = static_cast<int16_t>(value);
        return true;
    }
    if (f.name == "enable-fails") {
        if (!Decimal(f.value, 32767, value) || value == 0) return false;
        // Without '@' at stays 0, the value that stands for every arming; an explicit 0 is
        // therefore refused.
        if (f.has_at && (!Decimal(f.at, INT32_MAX, at) || at == 0)) return false;
        faults.enable = static_cast<int16_t>(value);
        faults.enable_at = static_cast<int32_t>(at);
        return true;
    }
    if (f.name == "wait-times-out") {
        if (f.has_value) return false;
        if (f.has_at && (!Decimal(f.at, 3, at) || at < 2)) return false;
        faults.wait = true;
        faults.wait_command = static_cast<int16_t>(at);
        return true;
    }
    return false;
}

ProfileResult ReadLine(std::string_view line, Profile& profile) {
    const std::vector<std::string_view> t = Tokens(line);
    if (t.empty()) return {};
    if (t[0] != "sp") return {kNotAnSpLine, 0, 0};
    uint64_t k = 0;
    // The range is checked before k - 1 is used as an index.
    if (t.size() < 2 || !Decimal(t[1], kSps, k) || k == 0) return {kBadSpNumber, 0, 0};
    const int32_t sp = static_cast<int32_t>(k);
    SpProfile& entry = profile[k - 1];
    if (entry.listed) return {kSpTwice, 0, sp};

    // Filled separately, so that a bad field or fault leaves the table entry unlisted and
    // unchanged.
    SpProfile read;
    uint64_t configured = 0, word18 = 0, highest = 0, words = 0;
    if (t.size() < 6 || !Decimal(t[2], 65535, configured) || !Decimal(t[3], 65535, word18) ||
        !Decimal(t[4], kMaxMspmHighest, highest) || !Decimal(t[5], kMaxDataWords, words) ||
        words == 0)
        return {kBadField, 0, sp};
    read.listed = true;
    read.configured = static_cast<uint16_t>(configured);
    read.word18 = static_cast<uint16_t>(word18);
    read.mspm_highest = static_cast<uint32_t>(highest);
    read.data_words = static_cast<uint32_t>(words);
    for (size_t i = 6; i < t.size(); ++i)
        if (!ReadFault(t[i], read.faults)) return {kBadFault, 0, sp};
    entry = read;
    return {};
}

}  // namespace

ProfileResult ParseProfile(const std::string& text, Profile& profile) {
    std::string_view rest(text);
    int32_t number = 0;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // A final newline leaves rest empty and does not count as a further line.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        ++number;
        if (size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        // Drops the carriage return of a CRLF line end, which Tokens would otherwise keep as part
        // of the last token.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ProfileResult result = ReadLine(line, profile);
        if (result.code != kProfileOk) {
            // ReadLine does not know its position in the text, so the line number is added here.
            result.line = number;
            return result;
        }
    }
    return {};
}

ProfileResult ReadProfile(Profile& profile) {
    const char* path = std::getenv(kProfileVariable);
    if (path == nullptr || *path == '\0') return {kNoProfile, 0, 0};
    std::error_code error;
    // The error_code form reports a failure as false instead of throwing.
    if (!std::filesystem::is_regular_file(path, error)) return {kNoProfile, 0, 0};
    std::ifstream file(path, std::ios::binary);
    if (!file) return {kNoProfile, 0, 0};
    std::ostringstream text;
    // An empty file gives empty text, which parses without error and lists no SP.
    text << file.rdbuf();
    if (file.bad()) return {kNoProfile, 0, 0};
    return ParseProfile(text.str(), profile);
}

}  // namespace board
