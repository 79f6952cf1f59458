/*
 * Loads a phone stanza file into two tables, one indexed by number and one kept sorted by name
 * through insertion. Both hold pointers into the open file's image, so the entries are valid only
 * as long as the inventory exists.
 */
#include "stanza/phones.h"

#include <fcntl.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

PhoneInventory::~PhoneInventory() {
    if (count_ >= 0) file_.close();
}

int32_t PhoneInventory::ShapeCode(const char* word) {
    static constexpr const char* kWords[] = {"Null",    "Phonetic", "Onset",
                                             "Trailer", "Fenemic",  "Lexemic"};
    // The position plus one is the PhoneShape code, so the word order must follow that enum:
    // "Onset" at index 2 gives 3.
    for (int32_t i = 0; i < 6; ++i)
        if (std::strcmp(word, kWords[i]) == 0) return i + 1;
    return kShapeUnset;
}

int PhoneInventory::load(const char* path) {
    if (count_ != -1) return -1;
    if (file_.open(path, O_RDONLY) != 0) return -2;

    const int32_t n = file_.stanza_count();
    // Set as soon as the file is open, so the destructor closes it even when a later step fails; a
    // further load is then refused with -1.
    count_ = n;
    by_number_ = std::make_unique<PhoneByNumber[]>(static_cast<size_t>(n));
    by_name_ = std::make_unique<PhoneByName[]>(static_cast<size_t>(n));

    // Stanzas must be numbered without gaps: with three stanzas named Phone1, Phone2 and Phone4,
    // the lookup of Phone3 fails with -3.
    for (int32_t t = 1; t <= n; ++t) {
        char key[32];
        std::snprintf(key, sizeof key, "Phone%d", t);
        const char* name = file_.Get(key, "Name");
        if (name == nullptr) return -3;
        const char* number_text = file_.Get(key, "Number");
        if (number_text == nullptr) return -3;
        long value = std::strtol(number_text, nullptr, 10);
        // Clamping keeps a large number from wrapping into range: where long has 64 bits,
        // 4294967297 would otherwise become 1. Text without digits gives 0 and is rejected below.
        const int32_t number = value < INT32_MIN   ? INT32_MIN
                               : value > INT32_MAX ? INT32_MAX
                                                   : static_cast<int32_t>(value);
        // Every number must name its own entry of the by-number table.
        if (number < 1 || number > n) {
            log_->print("ERROR: Stanza %s of %s has Number %d, outside 1 to %d", key, path, number,
                        n);
            log_->flush();
            return -5;
        }

        // Insert after every entry whose name is less or equal: equal names
        // keep the order of their stanzas.
        int32_t at = t - 1;
        while (at > 0 && std::strcmp(by_name_[at - 1].name, name) > 0) {
            by_name_[at] = by_name_[at - 1];
            --at;
        }
        by_name_[at] = {name, number};

        PhoneByNumber& entry = by_number_[number - 1];
        entry.name = name;
        // The description is optional and stays null when the tag is absent.
        entry.description = file_.Get(key, "Description");

        const char* shape = file_.Get(key, "Shape");
        if (shape == nullptr) return -3;
        entry.shape = ShapeCode(shape);
        if (entry.shape == kShapeUnset) return -4;
    }
    return n;
}
