// The phone inventory: the phones listed in the phone stanza file, one
// stanza "Phone<t>" per phone with the tags Name, Number, Description and
// Shape. Two tables: by number (entry Number - 1) and by name (ascending
// byte order, equal names in stanza order). Names and descriptions refer
// into the stanza file's image, which stays open while the inventory is loaded.
#pragma once

#include <cstdint>
#include <memory>

#include "stanza/stanza.h"

// Shape codes of the shape words.
enum PhoneShape : int32_t {
    kShapeUnset = 0,
    kShapeNull = 1,
    kShapePhonetic = 2,
    kShapeOnset = 3,
    kShapeTrailer = 4,
    kShapeFenemic = 5,
    kShapeLexemic = 6,
};

struct PhoneByNumber {
    const char* name = nullptr;
    const char* description = nullptr;
    int32_t shape = kShapeUnset;
};

struct PhoneByName {
    const char* name = nullptr;
    int32_t number = 0;
};

class PhoneInventory {
  public:
    explicit PhoneInventory(Logfile& log = TrainingLogger()) : file_(log), log_(&log) {}
    ~PhoneInventory();
    PhoneInventory(const PhoneInventory&) = delete;
    PhoneInventory& operator=(const PhoneInventory&) = delete;

    // Returns the number of phones N (0 or more), or -1 already loaded, -2 the
    // file cannot be opened, -3 a phone stanza or a required tag is missing,
    // -4 an unknown shape word, -5 a Number outside 1 to N.
    int load(const char* path);

    int32_t count() const { return count_; }
    const PhoneByNumber& by_number(int32_t index) const { return by_number_[index]; }
    const PhoneByName& by_name(int32_t index) const { return by_name_[index]; }

    // The code of a shape word, or kShapeUnset for any other text.
    static int32_t ShapeCode(const char* word);

  private:
    int32_t count_ = -1;
    std::unique_ptr<PhoneByNumber[]> by_number_;
    std::unique_ptr<PhoneByName[]> by_name_;
    Stanza file_;
    Logfile* log_;
};
