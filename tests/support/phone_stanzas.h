// Phone stanza files: one stanza "Phone<t>" per phone with the tags Name,
// Number, Description (optional) and Shape, written for tests and tools.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct PhoneStanza {
    std::string stanza;  // e.g. "Phone1"
    std::optional<std::string> name;
    std::optional<std::string> number;
    std::optional<std::string> description;
    std::optional<std::string> shape;
};

// The file text, stanzas separated by blank lines.
std::string PhoneStanzaText(const std::vector<PhoneStanza>& phones);
// Stanzas Phone1..PhoneN named by names, numbered in order, all of one shape.
std::vector<PhoneStanza> NumberedPhones(const std::vector<std::string>& names,
                                        const std::string& shape = "Phonetic");
void WritePhoneStanzaFile(const std::string& path, const std::vector<PhoneStanza>& phones);
