/*
 * Tests the message container and its flat byte form. The first tests add, find, replace, remove
 * and copy typed values under names, and check the exact error for a missing name, wrong type or
 * bad index. The later ones flatten messages and read them back, up to and beyond the size and
 * count limits. For malformed input, Flat, Field and Entry build the bytes by hand, nested in that
 * order, so that one part can be spoiled while the rest stays well formed.
 */
#include "kit/app/Message.h"
#include "kit/app/Messenger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct Record {
    uint8_t bytes[136];
};

TEST(MessageTest, FieldsOfEveryTypeCanBeAddedFoundAndCounted) {
    BMessage message(FourCC("cutf"));
    Record record{};
    for (size_t i = 0; i < sizeof record.bytes; ++i)
        record.bytes[i] = uint8_t(i);
    int anchor = 0;
    ASSERT_EQ(message.AddInt32("which303", 3), B_OK);
    // A second value under the same name joins the same field, so eight values below the end of
    // this block make seven names.
    ASSERT_EQ(message.AddInt32("which303", -7), B_OK);
    ASSERT_EQ(message.AddFloat("control value", 0.25f), B_OK);
    ASSERT_EQ(message.AddString("status", "Play"), B_OK);
    ASSERT_EQ(message.AddPointer("source", &anchor), B_OK);
    ASSERT_EQ(message.AddMessenger("main app loop", BMessenger(1234, 5, 6)), B_OK);
    ASSERT_EQ(message.AddData("slider data", B_RAW_TYPE, &record, sizeof record), B_OK);
    ASSERT_EQ(message.AddRef("refs", "/tmp/a rack"), B_OK);

    EXPECT_EQ(message.CountNames(), 7);
    EXPECT_EQ(message.CountNames(B_INT32_TYPE), 1);
    type_code type = 0;
    int32_t count = 0;
    ASSERT_EQ(message.GetInfo("which303", &type, &count), B_OK);
    EXPECT_EQ(type, B_INT32_TYPE);
    EXPECT_EQ(count, 2);

    int32_t value = 0;
    EXPECT_EQ(message.FindInt32("which303", 1, &value), B_OK);
    EXPECT_EQ(value, -7);
    // Without an index the first value is returned.
    EXPECT_EQ(message.FindInt32("which303"), 3);
    EXPECT_EQ(message.FindFloat("control value"), 0.25f);
    const char* text = nullptr;
    ASSERT_EQ(message.FindString("status", &text), B_OK);
    EXPECT_STREQ(text, "Play");
    void* pointer = nullptr;
    ASSERT_EQ(message.FindPointer("source", &pointer), B_OK);
    EXPECT_EQ(pointer, &anchor);
    BMessenger messenger;
    ASSERT_EQ(message.FindMessenger("main app loop", &messenger), B_OK);
    EXPECT_EQ(messenger, BMessenger(1234, 5, 6));
    const void* data = nullptr;
    ssize_t size = 0;
    ASSERT_EQ(message.FindData("slider data", B_RAW_TYPE, &data, &size), B_OK);
    ASSERT_EQ(size, ssize_t(sizeof record));
    EXPECT_EQ(std::memcmp(data, &record, sizeof record), 0);
    // Data comes back aligned to 8 bytes, so a caller may read it as a struct with 64-bit members.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 8, 0u);
    std::string path;
    ASSERT_EQ(message.FindRef("refs", &path), B_OK);
    EXPECT_EQ(path, "/tmp/a rack");
}

TEST(MessageTest, MissingOrMistypedFieldsReportWhatIsWrong) {
    BMessage message;
    message.AddInt32("source", 1);
    message.AddString("name", "x");

    // The convenience forms give 0; the others report failure.
    EXPECT_EQ(message.FindInt32("control value"), 0);
    EXPECT_EQ(message.FindFloat("control value"), 0.0f);
    // Nothing is converted: "source" holds the int32 1, yet asking for a float gives 0, the same
    // as for a missing field.
    EXPECT_EQ(message.FindFloat("source"), 0.0f);

    struct Case {
        const char* what;
        status_t status;
    };
    int32_t i;
    void* p;
    const char* s;
    const void* d;
    ssize_t n;
    BMessenger m;
    std::string r;
    // The calls run while the array is filled; the list of expected codes below follows the same
    // order.
    const Case cases[] = {
        {"int32 missing", message.FindInt32("nothing", &i)},
        {"int32 index", message.FindInt32("source", 1, &i)},
        {"int32 negative index", message.FindInt32("source", -1, &i)},
        {"pointer read as pointer from int32", message.FindPointer("source", &p)},
        {"string missing", message.FindString("status", &s)},
        {"data wrong type", message.FindData("name", B_RAW_TYPE, &d, &n)},
        {"messenger missing", message.FindMessenger("main app loop", &m)},
        {"ref from string", message.FindRef("name", &r)},
    };
    // The three errors are kept apart: no such name, a name with another type, and an index below
    // 0 or past the last value.
    const status_t expected[] = {B_NAME_NOT_FOUND, B_BAD_INDEX, B_BAD_INDEX,      B_BAD_TYPE,
                                 B_NAME_NOT_FOUND, B_BAD_TYPE,  B_NAME_NOT_FOUND, B_BAD_TYPE};
    for (size_t c = 0; c < std::size(cases); ++c)
        EXPECT_EQ(cases[c].status, expected[c]) << cases[c].what;

    EXPECT_TRUE(message.HasInt32("source"));
    EXPECT_FALSE(message.HasInt32("source", 1));
    EXPECT_FALSE(message.HasPointer("source"));
    EXPECT_TRUE(message.HasData("name", B_ANY_TYPE));
    EXPECT_FALSE(message.HasFloat("control value"));

    // A name keeps its type.
    EXPECT_EQ(message.AddFloat("source", 1.0f), B_BAD_TYPE);
    EXPECT_EQ(message.AddInt32("", 1), B_BAD_VALUE);
    // 255 bytes is the longest name, the most that the one-byte name length in the flat form can
    // express. An empty name is refused as well.
    EXPECT_EQ(message.AddInt32(std::string(256, 'n').c_str(), 1), B_BAD_VALUE);
    EXPECT_EQ(message.AddInt32(std::string(255, 'n').c_str(), 1), B_OK);
    // Raw data can't be passed off as a pointer field; pointers go in through AddPointer.
    EXPECT_EQ(message.AddData("raw", B_POINTER_TYPE, &i, sizeof i), B_BAD_VALUE);
}

TEST(MessageTest, ReplaceAndRemoveKeepTheOtherValues) {
    BMessage message;
    message.AddString("label", "first");
    message.AddString("label", "second value that is longer than the first");
    message.AddString("label", "third");
    message.AddInt32("step", 1);
    message.AddInt32("step", 2);
    message.AddInt32("step", 3);

    // The new text is much shorter than the old one, so this checks that its neighbours are still
    // found when the size of a value changes.
    ASSERT_EQ(message.ReplaceString("label", 1, "2nd"), B_OK);
    ASSERT_EQ(message.ReplaceInt32("step", 2, 30), B_OK);
    EXPECT_EQ(message.ReplaceInt32("label", 0, 1), B_BAD_TYPE);
    EXPECT_EQ(message.ReplaceInt32("step", 3, 1), B_BAD_INDEX);
    // Replacing does not create a missing field.
    EXPECT_EQ(message.ReplaceFloat("nothing", 1.0f), B_NAME_NOT_FOUND);

    std::string text;
    message.FindString("label", 1, &text);
    EXPECT_EQ(text, "2nd");
    message.FindString("label", 2, &text);
    EXPECT_EQ(text, "third");

    // Later values move down by one: "2nd" goes from index 1 to 0.
    ASSERT_EQ(message.RemoveData("label", 0), B_OK);
    message.FindString("label", 0, &text);
    EXPECT_EQ(text, "2nd");
    // The values 1, 2, 30 become 1, 30, so index 1 now gives 30.
    ASSERT_EQ(message.RemoveData("step", 1), B_OK);
    int32_t value = 0;
    message.FindInt32("step", 1, &value);
    EXPECT_EQ(value, 30);
    EXPECT_EQ(message.RemoveData("step", 5), B_BAD_INDEX);

    // The last value takes the field with it.
    message.RemoveData("label");
    message.RemoveData("label");
    EXPECT_FALSE(message.HasString("label"));
    EXPECT_EQ(message.RemoveName("step"), B_OK);
    EXPECT_EQ(message.RemoveName("step"), B_NAME_NOT_FOUND);
    EXPECT_TRUE(message.IsEmpty());

    message.AddInt32("a", 1);
    message.what = FourCC("load");
    // Clears the fields but keeps the message code.
    message.MakeEmpty();
    EXPECT_EQ(message.CountNames(), 0);
    EXPECT_EQ(message.what, FourCC("load"));
}

TEST(MessageTest, ACopyHoldsEveryFieldAndIsIndependent) {
    BMessage original(FourCC("kplv"));
    original.AddInt32("pattern", 2);
    original.AddFloat("control value", 0.5f);
    original.AddString("title", "a title long enough to leave the small buffer");

    BMessage copy(original);
    copy.what = FourCC("disp");
    // Changes the copy and then looks at the original, which would show 3 if both shared their
    // field storage.
    copy.ReplaceInt32("pattern", 3);
    EXPECT_EQ(original.what, FourCC("kplv"));
    EXPECT_EQ(original.FindInt32("pattern"), 2);
    EXPECT_EQ(copy.FindInt32("pattern"), 3);
    EXPECT_EQ(copy.FindFloat("control value"), 0.5f);
    std::string title;
    copy.FindString("title", &title);
    EXPECT_EQ(title, "a title long enough to leave the small buffer");
}

TEST(MessageTest, FlattenRoundTripsEveryTypeAndDropsPointers) {
    BMessage message(FourCC("load"));
    uint8_t song[8 * 3];
    for (size_t i = 0; i < sizeof song; ++i)
        song[i] = uint8_t(0xF0 + i);
    message.AddInt32("which303", 7);
    message.AddInt32("which303", INT32_MIN);
    message.AddFloat("begin", -2.5f);
    message.AddString("status", "Rec");
    message.AddString("status", "");
    message.AddPointer("source", &message);
    message.AddMessenger("mess handler", BMessenger(4321, 9, -1));
    message.AddData("song data", B_RAW_TYPE, song, sizeof song);
    // Null data is accepted with size 0, and the empty value must survive the trip as a field of
    // its own.
    message.AddData("empty", FourCC("ABCD"), nullptr, 0);
    message.AddRef("refs", "/a/b");
    message.AddRef("refs", "/c");

    std::string flat;
    ASSERT_EQ(message.Flatten(&flat), B_OK);
    EXPECT_EQ(ssize_t(flat.size()), message.FlattenedSize());

    BMessage back;
    ASSERT_EQ(back.Unflatten(flat.data(), flat.size()), B_OK);
    EXPECT_EQ(back.what, FourCC("load"));
    // Eight names go in and seven come back: an address means nothing to another process, so
    // "source" is left out.
    EXPECT_EQ(back.CountNames(), message.CountNames() - 1);
    EXPECT_FALSE(back.HasPointer("source"));
    int32_t value;
    back.FindInt32("which303", 1, &value);
    EXPECT_EQ(value, INT32_MIN);
    EXPECT_EQ(back.FindFloat("begin"), -2.5f);
    std::string text;
    back.FindString("status", 1, &text);
    EXPECT_EQ(text, "");
    BMessenger messenger;
    back.FindMessenger("mess handler", &messenger);
    EXPECT_EQ(messenger, BMessenger(4321, 9, -1));
    const void* data;
    ssize_t size;
    ASSERT_EQ(back.FindData("song data", B_RAW_TYPE, &data, &size), B_OK);
    ASSERT_EQ(size, ssize_t(sizeof song));
    EXPECT_EQ(std::memcmp(data, song, sizeof song), 0);
    ASSERT_EQ(back.FindData("empty", FourCC("ABCD"), &data, &size), B_OK);
    EXPECT_EQ(size, 0);
    back.FindRef("refs", 1, &text);
    EXPECT_EQ(text, "/c");

    // Flattening the copy again gives the same bytes.
    std::string again;
    back.Flatten(&again);
    // Equal bytes mean that the order of fields and values was kept and that the dropped pointer
    // left no trace in the flat form.
    EXPECT_EQ(again, flat);
}

TEST(MessageTest, FlattenRefusesMessagesAboveTheSizeLimit) {
    BMessage message;
    std::string big(kMaxFlattenedMessageSize, 'x');
    // The data alone is as large as the limit, and adding it works. The header and the field's own
    // description push the flat form over it, so the refusal comes from Flatten.
    ASSERT_EQ(message.AddData("big", B_RAW_TYPE, big.data(), ssize_t(big.size())), B_OK);
    std::string flat;
    EXPECT_EQ(message.Flatten(&flat), B_BAD_VALUE);
}

TEST(MessageTest, AddingStopsAtTheFieldAndValueLimits) {
    BMessage message;
    for (int32_t i = 0; i < kMaxValuesPerField; ++i)
        ASSERT_EQ(message.AddInt32("v", i), B_OK);
    EXPECT_EQ(message.AddInt32("v", 0), B_BAD_VALUE);
    // Starts at 1 because "v" already takes one of the fields.
    for (int32_t i = 1; i < kMaxMessageFields; ++i) {
        // Appended rather than "f" + text: g++ 12 at -O3 sees a false overlap in the latter
        // (-Wrestrict).
        std::string name = "f";
        name += std::to_string(i);
        ASSERT_EQ(message.AddInt32(name.c_str(), i), B_OK);
    }
    EXPECT_EQ(message.AddInt32("one too many", 0), B_BAD_VALUE);
    // A message at the limits still flattens and comes back whole.
    std::string flat;
    ASSERT_EQ(message.Flatten(&flat), B_OK);
    BMessage back;
    ASSERT_EQ(back.Unflatten(flat.data(), flat.size()), B_OK);
    EXPECT_EQ(back.CountNames(), kMaxMessageFields);
}

// A flattened message with one field, built by hand so that each part can be spoiled.
std::string Flat(uint16_t fieldCount, const std::string& fields, uint32_t totalAdjust = 0) {
    std::string out;
    auto u16 = [&](uint16_t v) { out += char(v), out += char(v >> 8); };
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out += char(v >> (8 * i));
    };
    u32(FourCC("b62m"));
    u16(1);
    u16(fieldCount);
    u32(uint32_t(16 + fields.size()) + totalAdjust);
    u32(FourCC("test"));
    return out + fields;
}

// A field is the name's length in one byte, the name, the type (4), the value count (2), the data
// size (4) and the data. An int32 field named "n" with one value takes 1 + 1 + 4 + 2 + 4 + 4 = 16
// bytes. sizeAdjust falsifies the announced data size without touching the data.
std::string Field(const std::string& name, type_code type, uint16_t count, const std::string& data,
                  int32_t sizeAdjust = 0) {
    std::string out;
    out += char(name.size());
    out += name;
    for (int i = 0; i < 4; ++i)
        out += char(type >> (8 * i));
    out += char(count), out += char(count >> 8);
    uint32_t size = uint32_t(int32_t(data.size()) + sizeAdjust);
    for (int i = 0; i < 4; ++i)
        out += char(size >> (8 * i));
    return out + data;
}

// Values of variable size carry their own 4-byte length: "ab" becomes six bytes. Strings and refs
// must also include their final zero in that length.
std::string Entry(const std::string& bytes) {
    std::string out;
    uint32_t size = uint32_t(bytes.size());
    for (int i = 0; i < 4; ++i)
        out += char(size >> (8 * i));
    return out + bytes;
}

TEST(MessageTest, UnflattenRejectsMalformedInput) {
    const std::string int32Field = Field("n", B_INT32_TYPE, 1, std::string(4, '\1'));
    const std::string good = Flat(1, int32Field);
    BMessage probe;
    // The undamaged bytes have to pass first, or the failures below would prove nothing about the
    // damage.
    ASSERT_EQ(probe.Unflatten(good.data(), good.size()), B_OK);

    std::string badMagic = good;
    badMagic[0] = 'x';
    std::string badVersion = good;
    badVersion[4] = 2;
    // Well formed apart from its type: an incoming pointer is refused with its own error,
    // B_BAD_TYPE.
    std::string pointerField = Flat(1, Field("p", B_POINTER_TYPE, 1, std::string(8, '\0')));
    struct Case {
        const char* what;
        std::string bytes;
        status_t status;
    };
    // Each case breaks one rule where possible. "too many values" has 4100 bytes, the right size
    // for 1025 int32 values, so the count is what is wrong. "entry longer than the field" cuts
    // eight bytes to six: the entry claims four bytes and two remain. "data size near 4 GiB"
    // announces 6 - 256, which is 4294967046 as unsigned, so a bounds check that adds sizes in 32
    // bits would wrap around and let it through.
    const Case cases[] = {
        {"empty", "", B_BAD_VALUE},
        {"truncated header", good.substr(0, 10), B_BAD_VALUE},
        {"truncated field", good.substr(0, good.size() - 1), B_BAD_VALUE},
        {"trailing bytes", good + "x", B_BAD_VALUE},
        {"bad magic", badMagic, B_BAD_VALUE},
        {"bad version", badVersion, B_BAD_VALUE},
        {"total size larger than the data", Flat(1, int32Field, 4), B_BAD_VALUE},
        {"more fields than present", Flat(2, int32Field), B_BAD_VALUE},
        {"too many fields", Flat(257, int32Field), B_BAD_VALUE},
        {"empty name", Flat(1, Field("", B_INT32_TYPE, 1, std::string(4, '\0'))), B_BAD_VALUE},
        {"zero in name", Flat(1, Field(std::string("a\0b", 3), B_INT32_TYPE, 1, "1234")),
         B_BAD_VALUE},
        {"zero values", Flat(1, Field("n", B_INT32_TYPE, 0, "")), B_BAD_VALUE},
        {"too many values", Flat(1, Field("n", B_INT32_TYPE, 1025, std::string(4100, '\0'))),
         B_BAD_VALUE},
        {"int32 size not 4 per value", Flat(1, Field("n", B_INT32_TYPE, 2, "12345")), B_BAD_VALUE},
        {"data size beyond the end", Flat(1, Field("n", B_INT32_TYPE, 1, "1234", 100)),
         B_BAD_VALUE},
        {"data size near 4 GiB",
         Flat(1, Field("n", B_RAW_TYPE, 1, Entry("ab"), int32_t(0xFFFFFF00))), B_BAD_VALUE},
        {"pointer field", pointerField, B_BAD_TYPE},
        {"string without zero", Flat(1, Field("s", B_STRING_TYPE, 1, Entry("abc"))), B_BAD_VALUE},
        {"empty string entry", Flat(1, Field("s", B_STRING_TYPE, 1, Entry(""))), B_BAD_VALUE},
        {"ref without zero", Flat(1, Field("r", B_REF_TYPE, 1, Entry("/a"))), B_BAD_VALUE},
        {"entry longer than the field",
         Flat(1, Field("r", B_RAW_TYPE, 1, Entry("abcd").substr(0, 6))), B_BAD_VALUE},
        {"entries shorter than the field", Flat(1, Field("r", B_RAW_TYPE, 1, Entry("ab") + "zz")),
         B_BAD_VALUE},
        {"two entries announced, one present", Flat(1, Field("r", B_RAW_TYPE, 2, Entry("ab"))),
         B_BAD_VALUE},
        {"messenger of 8 bytes", Flat(1, Field("m", B_MESSENGER_TYPE, 1, std::string(8, '\0'))),
         B_BAD_VALUE},
        {"duplicate names", Flat(2, int32Field + int32Field), B_BAD_VALUE},
    };
    for (const Case& c : cases) {
        BMessage message(FourCC("keep"));
        // The message starts with a field, so that a failed Unflatten must be seen to empty it:
        // neither old nor half-read fields may remain.
        message.AddInt32("old", 1);
        EXPECT_EQ(message.Unflatten(c.bytes.data(), c.bytes.size()), c.status) << c.what;
        EXPECT_TRUE(message.IsEmpty()) << c.what;
    }
    BMessage message;
    EXPECT_EQ(message.Unflatten(nullptr, 16), B_BAD_VALUE);
    std::string oversized(kMaxFlattenedMessageSize + 1, '\0');
    EXPECT_EQ(message.Unflatten(oversized.data(), oversized.size()), B_BAD_VALUE);
}

TEST(MessageTest, RepliesNeedAWaitingSender) {
    BMessage message(FourCC("ping"));
    EXPECT_FALSE(message.IsSourceWaiting());
    // A message made locally has no sender to answer. The error differs from B_DUPLICATE_REPLY,
    // which is for a sender that has already had its answer.
    EXPECT_EQ(message.SendReply(FourCC("pong")), B_BAD_REPLY);
}

} // namespace
