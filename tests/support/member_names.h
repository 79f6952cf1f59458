// Names of file set members as the program builds them: the folder, a "/"
// (unless the folder ends with one; an empty folder gives a leading "/"), the first 8 characters of
// the corpus name, a dot and the member number with at least three digits.
#pragma once

#include <cstdio>
#include <string>

inline std::string MemberName(const std::string& folder, const std::string& corpus, int number) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%03d", number);
    std::string name = folder;
    if (name.empty() || name.back() != '/') name += '/';
    return name + corpus.substr(0, 8) + suffix;
}
