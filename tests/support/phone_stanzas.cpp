/*
 * Builds the text of a phone stanza file from a list of records and passes it to WriteFileText,
 * which throws when the write is seen to fail.
 */
#include "phone_stanzas.h"

#include "tempdir.h"

std::string PhoneStanzaText(const std::vector<PhoneStanza>& phones) {
    std::string text;
    for (const PhoneStanza& p : phones) {
        if (!text.empty()) text += "\n";
        text += p.stanza + ":\n";
        // An unset tag writes no line at all, while a set but empty one still writes the tag and
        // its equals sign.
        if (p.name) text += "    Name = " + *p.name + "\n";
        if (p.number) text += "    Number = " + *p.number + "\n";
        if (p.description) text += "    Description = " + *p.description + "\n";
        if (p.shape) text += "    Shape = " + *p.shape + "\n";
    }
    return text;
}

std::vector<PhoneStanza> NumberedPhones(const std::vector<std::string>& names,
                                        const std::string& shape) {
    std::vector<PhoneStanza> phones;
    for (size_t i = 0; i < names.size(); ++i) {
        // Stanza and number both count from 1, so names[0] becomes stanza Phone1 with Number 1.
        std::string t = std::to_string(i + 1);
        phones.push_back({"Phone" + t, names[i], t, std::nullopt, shape});
    }
    return phones;
}

void WritePhoneStanzaFile(const std::string& path, const std::vector<PhoneStanza>& phones) {
    WriteFileText(path, PhoneStanzaText(phones));
}
