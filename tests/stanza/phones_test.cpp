/*
 * Loads small stanza files into a PhoneInventory and checks the two views it offers, by number and
 * by name, along with the result of load: the count of phones, or a negative code for each kind of
 * failure. The fixture writes the file and loads it into its own inventory. An inventory accepts
 * one successful load of phones, so the failure cases each build a new one.
 */
#include "stanza/phones.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "phone_stanzas.h"
#include "tempdir.h"

namespace {

class PhoneInventoryTest : public ::testing::Test {
  protected:
    int Load(const std::vector<PhoneStanza>& phones, const std::string& extra = "") {
        WriteFileText("phones.stz", PhoneStanzaText(phones) + extra);
        return inventory_.load("phones.stz");
    }
    TempDir dir_{true};
    Logfile log_;
    // Declared after log_, which it is built from; members are constructed in this order.
    PhoneInventory inventory_{log_};
};

TEST_F(PhoneInventoryTest, LoadsInEitherStanzaOrder) {
    std::vector<PhoneStanza> phones = NumberedPhones({"AA", "B"});
    phones[1].description = "a vowel";
    phones[1].shape = "Lexemic";
    // Puts the stanza of phone 2 first in the file; the lookups below must still follow the Number
    // values.
    std::swap(phones[0], phones[1]);
    ASSERT_EQ(Load(phones, "\n# trailing comment\n"), 2);
    EXPECT_EQ(inventory_.count(), 2);
    // Indexes start at 0 and phone numbers at 1, so index 0 is the phone with Number 1.
    EXPECT_STREQ(inventory_.by_number(0).name, "AA");
    EXPECT_EQ(inventory_.by_number(0).description, nullptr);
    EXPECT_EQ(inventory_.by_number(0).shape, kShapePhonetic);
    EXPECT_STREQ(inventory_.by_number(1).name, "B");
    EXPECT_STREQ(inventory_.by_number(1).description, "a vowel");
    EXPECT_EQ(inventory_.by_number(1).shape, kShapeLexemic);
    // A second load into a filled inventory is refused with -1, even for the same file.
    EXPECT_EQ(inventory_.load("phones.stz"), -1);
}

TEST_F(PhoneInventoryTest, ByNameKeepsStanzaOrderForEqualNames) {
    ASSERT_EQ(Load(NumberedPhones({"b", "a", "a"})), 3);
    EXPECT_STREQ(inventory_.by_name(0).name, "a");
    EXPECT_EQ(inventory_.by_name(0).number, 2);
    EXPECT_STREQ(inventory_.by_name(1).name, "a");
    EXPECT_EQ(inventory_.by_name(1).number, 3);
    EXPECT_STREQ(inventory_.by_name(2).name, "b");
    EXPECT_EQ(inventory_.by_name(2).number, 1);
}

TEST_F(PhoneInventoryTest, ShapeWords) {
    const char* words[] = {"Null", "Phonetic", "Onset", "Trailer", "Fenemic", "Lexemic"};
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(PhoneInventory::ShapeCode(words[i]), i + 1);
    // The match is exact: neither a different case nor a trailing blank is forgiven.
    EXPECT_EQ(PhoneInventory::ShapeCode("phonetic"), kShapeUnset);
    EXPECT_EQ(PhoneInventory::ShapeCode("Phonetic "), kShapeUnset);
}

TEST_F(PhoneInventoryTest, Failures) {
    // Changes only the second of two phones, so the first stays valid and the result comes from
    // the one change. Renaming its stanza to Phone3 leaves two stanzas but no Phone2. "zero" is
    // not a numeral and counts as 0, below the lowest number 1.
    auto without = [](auto change) {
        std::vector<PhoneStanza> phones = NumberedPhones({"A", "B"});
        change(phones[1]);
        return phones;
    };
    struct Case {
        const char* name;
        std::vector<PhoneStanza> phones;
        int result;
    } cases[] = {
        {"Phone2 missing", without([](PhoneStanza& p) { p.stanza = "Phone3"; }), -3},
        {"no Name", without([](PhoneStanza& p) { p.name.reset(); }), -3},
        {"no Number", without([](PhoneStanza& p) { p.number.reset(); }), -3},
        {"no Shape", without([](PhoneStanza& p) { p.shape.reset(); }), -3},
        {"lower-case shape", without([](PhoneStanza& p) { p.shape = "phonetic"; }), -4},
        {"Number above N", without([](PhoneStanza& p) { p.number = "3"; }), -5},
        {"Number 0", without([](PhoneStanza& p) { p.number = "zero"; }), -5},
    };
    for (const Case& c : cases) {
        Logfile log;
        PhoneInventory inventory(log);
        WriteFileText("bad.stz", PhoneStanzaText(c.phones));
        EXPECT_EQ(inventory.load("bad.stz"), c.result) << c.name;
    }
}

TEST_F(PhoneInventoryTest, NumberOutsideRangeIsLogged) {
    ASSERT_EQ(log_.open("phones.log", "a"), 0);
    std::vector<PhoneStanza> phones = NumberedPhones({"A"});
    phones[0].number = "-1";
    EXPECT_EQ(Load(phones), -5);
    // Closed before the file is read, so that the whole message is in it.
    log_.close();
    EXPECT_EQ(ReadFileText("phones.log"),
              "    ERROR: Stanza Phone1 of phones.stz has Number -1, outside 1 to 1\n");
}

TEST_F(PhoneInventoryTest, EmptyAndMissingFiles) {
    // A file without phones is no error and gives 0, while a file that cannot be opened gives -2.
    EXPECT_EQ(Load({}, "# only a comment\n"), 0);
    PhoneInventory missing{log_};
    EXPECT_EQ(missing.load("absent.stz"), -2);
}

}  // namespace
