// Line scanning over a stanza file image. A line ends at its LF; a blank is
// any white-space character other than LF (blank, tab, CR, vertical tab,
// form feed). Positions are pointers into the image, [line, lf).
#pragma once

#include <cstring>

namespace stanza_lines {

inline bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The line's LF, or end when the line is not terminated.
inline char* LineEnd(char* line, char* end) {
    void* lf = std::memchr(line, '\n', static_cast<size_t>(end - line));
    return lf != nullptr ? static_cast<char*>(lf) : end;
}

inline char* SkipBlanks(char* p, char* lf) {
    while (p < lf && IsBlank(*p)) ++p;
    return p;
}

// Moves back over blanks that precede stop, not before from.
inline char* TrimBlanks(char* from, char* stop) {
    while (stop > from && IsBlank(stop[-1])) --stop;
    return stop;
}

inline bool IsBlankLine(char* line, char* lf) {
    return SkipBlanks(line, lf) == lf;
}

inline bool IsCommentLine(char* line, char* lf) {
    char* first = SkipBlanks(line, lf);
    return first < lf && *first == '#';
}

inline char* FirstOf(char* from, char* to, char c) {
    void* hit = std::memchr(from, c, static_cast<size_t>(to - from));
    return static_cast<char*>(hit);
}

inline char* LastOf(char* from, char* to, char c) {
    for (char* p = to; p > from; --p)
        if (p[-1] == c) return p - 1;
    return nullptr;
}

// The line after the one ending at lf.
inline char* NextLine(char* lf, char* end) {
    return lf < end ? lf + 1 : end;
}

}  // namespace stanza_lines
