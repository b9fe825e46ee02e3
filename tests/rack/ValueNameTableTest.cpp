/*
 * Tests a table that pairs names with integer values and searches it in both directions. The table
 * takes one array, through its constructor or through Set(), copies the names and refuses any
 * further array. An unknown name gives kMissingValue and an unknown value gives a null name.
 */
#include "rack/ValueNameTable.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ValueNameTable, HoldsDeepCopiesOfTheNames) {
    char saw[] = "saw";
    char square[] = "square";
    const ValueName entries[] = {{saw, 0}, {square, 1}, {"sine", 2}};
    ValueNameTable table(entries, 3);
    // The source buffers change after construction. A table that had kept the pointers would now
    // find "xyz" and lose "saw".
    std::strcpy(saw, "xyz");
    std::strcpy(square, "gone!!");

    ASSERT_EQ(table.Count(), 3);
    EXPECT_EQ(table.ValueOf("saw"), 0);
    EXPECT_EQ(table.ValueOf("square"), 1);
    EXPECT_EQ(table.ValueOf("xyz"), ValueNameTable::kMissingValue);
    ASSERT_NE(table.NameOf(1), nullptr);
    EXPECT_STREQ(table.NameOf(1), "square");
    EXPECT_EQ(table.NameAt(2), "sine");
    EXPECT_EQ(table.ValueAt(2), 2);

    // A copied table owns its own names too.
    ValueNameTable copy = table;
    // Assigning an empty table drops the original's names, so a copy that merely shared them would
    // be left with dangling pointers.
    table = ValueNameTable();
    EXPECT_STREQ(copy.NameOf(0), "saw");
}

TEST(ValueNameTable, RefusesASecondArrayAndKeepsTheFirst) {
    // Negative values are ordinary entries, so a negative result alone does not mean that a name
    // is missing.
    const ValueName first[] = {{"Off", -1}, {"Clck", -2}};
    const ValueName second[] = {{"On", 1}};
    ValueNameTable table;
    EXPECT_FALSE(table.HoldsArray());
    EXPECT_TRUE(table.Set(first, 2));
    EXPECT_FALSE(table.Set(second, 1));
    EXPECT_EQ(table.Count(), 2);
    EXPECT_EQ(table.ValueOf("Clck"), -2);
    EXPECT_EQ(table.ValueOf("On"), ValueNameTable::kMissingValue);

    ValueNameTable built(first, 2);
    EXPECT_FALSE(built.Set(second, 1));
    EXPECT_EQ(built.Count(), 2);
}

TEST(ValueNameTable, BadArraysAreRefusedWithoutTakingTheTable) {
    const ValueName entries[] = {{"a", 1}};
    ValueNameTable table;
    EXPECT_FALSE(table.Set(nullptr, 1));
    EXPECT_FALSE(table.Set(entries, -1));
    EXPECT_EQ(table.Count(), 0);
    // The two refused calls must not use up the single Set() that a table accepts.
    EXPECT_TRUE(table.Set(entries, 1));
    EXPECT_EQ(table.ValueOf("a"), 1);
}

TEST(ValueNameTable, LookupsAreExactAndTakeTheFirstMatch) {
    const ValueName entries[] = {
        {"saw", 10}, {"Saw", 11}, {"saw", 12}, {"tri", 10}, {nullptr, 13},
    };
    // Duplicates resolve by array order: "saw" gives 10 and not 12, and value 10 gives "saw" and
    // not "tri". A null name is stored as an empty string, so "" finds 13.
    const ValueNameTable table(entries, 5);
    EXPECT_EQ(table.ValueOf("saw"), 10);
    EXPECT_EQ(table.ValueOf("Saw"), 11);
    EXPECT_STREQ(table.NameOf(10), "saw");
    EXPECT_STREQ(table.NameOf(13), "");
    EXPECT_EQ(table.ValueOf(""), 13);
    for (const char* missing : {"sa", "saw ", "SAW", "sine"})
        EXPECT_EQ(table.ValueOf(missing), -100000000) << missing;
    EXPECT_EQ(table.NameOf(99), nullptr);

    const ValueNameTable empty;
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_EQ(empty.ValueOf("saw"), ValueNameTable::kMissingValue);
    EXPECT_EQ(empty.NameOf(0), nullptr);
}

} // namespace
