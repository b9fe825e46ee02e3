/*
 * Stores named, typed values in a message and converts them to a byte string and back. Typed Add,
 * Find and Replace calls prepare their argument and pass through AddValue, FindValue or
 * ReplaceValue, which check type, size and index against the packed layout. Flatten translates
 * that layout, held in host byte order, to the little-endian form, and Unflatten checks and
 * rebuilds it. A reply channel and a queued closure follow a message when it is moved but not when
 * it is copied, and destroying or overwriting a message abandons the channel it holds. Nothing
 * here locks.
 */
#include "kit/app/Message.h"

#include "kit/app/Messenger.h"
#include "kit/app/ReplyChannel.h"

#include <cstdio>
#include <cstring>

// Values of a field are packed into its byte string. Fixed-size types (int32, float,
// pointer, messenger) lie side by side. Every other type stores each value as an 8-byte
// header (u32 size, u32 zero) and the bytes, padded to a multiple of 8, so every value
// starts 8-byte aligned and records can be read in place.
//
// The flattened form, all numbers little-endian:
//   u32 magic 'b62m', u16 version (1), u16 field count, u32 total size, u32 what
//   per field: u8 name length (1..255), name bytes (no zero), u32 type, u16 value count
//              (1..1024), u32 data size, data
//   data: fixed-size types: the values (messenger: three i32: team, looper, handler);
//         other types: per value u32 size and the bytes; strings and refs end in a zero.
// Pointer fields are left out: an address means nothing in another process.

namespace {

constexpr uint32_t kFlatMagic = FourCC("b62m");
constexpr uint16_t kFlatVersion = 1;
// 4 magic + 2 version + 2 field count + 4 total size + 4 what = 16.
constexpr size_t kFlatHeaderSize = 16;
constexpr size_t kEntryHeaderSize = 8;
constexpr size_t kMessengerSize = 12;

// Zero means that values of the type are stored as entries with a header. Packing, lookup,
// replacement, removal and flattening choose their layout by this result, so a type changed here
// changes in all of them at once.
size_t FixedSize(type_code type) {
    switch (type) {
    case B_INT32_TYPE:
    case B_FLOAT_TYPE:
        return 4;
    case B_POINTER_TYPE:
        return sizeof(void*);
    case B_MESSENGER_TYPE:
        return kMessengerSize;
    default:
        return 0;
    }
}

// Types whose stored bytes must end in a zero. AddData and ReplaceData refuse them and Unflatten
// checks them, which is what lets FindStringValue hand out a plain C string.
bool IsStringLike(type_code type) {
    return type == B_STRING_TYPE || type == B_REF_TYPE;
}

// Adding 7 and clearing the low three bits rounds up to a multiple of 8: 0 stays 0, 3 becomes 8, 8
// stays 8, 9 becomes 16.
size_t Padded(size_t size) {
    return (size + 7) & ~size_t(7);
}

// Uses memcpy because p need not be aligned for a uint32_t. The value is in host byte order, so
// this fits packed field bytes; flattened input needs GetU32.
uint32_t LoadU32(const char* p) {
    uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

void StoreU32(char* p, uint32_t value) {
    std::memcpy(p, &value, 4);
}

// Explicit little-endian encoding for the flattened form.
void PutU16(char*& p, uint16_t v) {
    // p is a reference, so the caller's own pointer moves on and consecutive calls write
    // consecutive numbers.
    p[0] = char(v);
    p[1] = char(v >> 8);
    p += 2;
}

void PutU32(char*& p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = char(v >> (8 * i));
    p += 4;
}

// Without the uint8_t casts a negative char would spread its sign bits: the bytes 0x80 0x01 must
// give 0x0180, not 0xFF80.
uint16_t GetU16(const char* p) {
    return uint16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8);
}

uint32_t GetU32(const char* p) {
    return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
           uint32_t(uint8_t(p[3])) << 24;
}

bool ValidName(const char* name) {
    if (name == nullptr || name[0] == '\0')
        return false;
    // Reads at most 256 bytes. A 255-byte name passes; a longer one yields 256 and fails. The
    // limit also lets the length fit the single byte that Flatten writes for it.
    return strnlen(name, kMaxFieldNameLength + 1) <= kMaxFieldNameLength;
}

// Writes three host-order words, which Flatten can then treat like int32 values. The order must
// match DecodeMessenger.
void EncodeMessenger(const BMessenger& messenger, char out[kMessengerSize]) {
    StoreU32(out, uint32_t(messenger.Team()));
    StoreU32(out + 4, uint32_t(messenger.LooperToken()));
    StoreU32(out + 8, uint32_t(messenger.HandlerToken()));
}

BMessenger DecodeMessenger(const void* data) {
    const char* p = static_cast<const char*>(data);
    return BMessenger(team_id(LoadU32(p)), int32_t(LoadU32(p + 4)), int32_t(LoadU32(p + 8)));
}

} // namespace

// The reply mark, channel and closure keep their defaults, so destroying a copy abandons nothing.
BMessage::BMessage(const BMessage& other)
    : what(other.what), fields_(other.fields_), targetToken_(other.targetToken_) {}

BMessage& BMessage::operator=(const BMessage& other) {
    if (this != &other) {
        // The waiting sender has to be told before this object lets go of the channel.
        if (replyChannel_)
            replyChannel_->Abandon();
        replyChannel_.reset();
        task_.reset();
        what = other.what;
        fields_ = other.fields_;
        targetToken_ = other.targetToken_;
        isReply_ = false;
    }
    return *this;
}

// Moving the channel out leaves a null pointer in `other`, so its destructor does not abandon the
// route that now belongs here.
BMessage::BMessage(BMessage&& other) noexcept
    : what(other.what), fields_(std::move(other.fields_)), targetToken_(other.targetToken_),
      isReply_(other.isReply_), replyChannel_(std::move(other.replyChannel_)),
      task_(std::move(other.task_)) {}

BMessage& BMessage::operator=(BMessage&& other) noexcept {
    // A self-move must do nothing, or the message would abandon a channel it still holds.
    if (this != &other) {
        if (replyChannel_)
            replyChannel_->Abandon();
        what = other.what;
        fields_ = std::move(other.fields_);
        targetToken_ = other.targetToken_;
        isReply_ = other.isReply_;
        replyChannel_ = std::move(other.replyChannel_);
        task_ = std::move(other.task_);
    }
    return *this;
}

BMessage::~BMessage() {
    // Also reached after an answer was sent, because SendReply keeps the channel.
    if (replyChannel_)
        replyChannel_->Abandon();
}

// A linear search. Names are unique in fields_, since FieldFor reuses a match and Unflatten
// rejects repeats, so the first match is the only one. The pointer goes stale once fields_ gains
// or loses an element.
BMessage::Field* BMessage::FindField(const char* name) {
    if (name == nullptr)
        return nullptr;
    for (Field& field : fields_) {
        if (field.name == name)
            return &field;
    }
    return nullptr;
}

const BMessage::Field* BMessage::FindField(const char* name) const {
    return const_cast<BMessage*>(this)->FindField(name);
}

// Gives the field to append to, creating one with count 0 for a new name. The caller must then add
// a value: a field left at count 0 would flatten into bytes that Unflatten rejects.
status_t BMessage::FieldFor(const char* name, type_code type, Field** result) {
    if (!ValidName(name) || type == B_ANY_TYPE)
        return type == B_ANY_TYPE ? B_BAD_TYPE : B_BAD_VALUE;
    if (Field* field = FindField(name)) {
        if (field->type != type)
            return B_BAD_TYPE;
        if (field->count >= kMaxValuesPerField)
            return B_BAD_VALUE;
        *result = field;
        return B_OK;
    }
    // Only a new name meets this limit; a message with 256 fields still takes more values under
    // its existing names.
    if (int32_t(fields_.size()) >= kMaxMessageFields)
        return B_BAD_VALUE;
    fields_.push_back(Field{name, type, 0, {}});
    *result = &fields_.back();
    return B_OK;
}

status_t BMessage::AddValue(const char* name, type_code type, const void* data, size_t size) {
    // Size and data are checked before FieldFor, because FieldFor may append a field, and a
    // failure after that would leave it without a value.
    size_t fixed = FixedSize(type);
    if ((fixed != 0 && size != fixed) || size > kMaxFlattenedMessageSize ||
        (data == nullptr && size != 0))
        return B_BAD_VALUE;
    Field* field = nullptr;
    if (status_t status = FieldFor(name, type, &field); status != B_OK)
        return status;
    std::string& bytes = field->bytes;
    if (fixed != 0) {
        bytes.append(static_cast<const char*>(data), size);
    } else {
        size_t at = bytes.size();
        // The zero fill covers the second header word and the padding. The string "ab" has size 3
        // with its ending zero and takes 8 + 8 = 16 bytes; a value of size 0 takes just the 8-byte
        // header.
        bytes.resize(at + kEntryHeaderSize + Padded(size), '\0');
        StoreU32(bytes.data() + at, uint32_t(size));
        if (size != 0)
            std::memcpy(bytes.data() + at + kEntryHeaderSize, data, size);
    }
    ++field->count;
    return B_OK;
}

status_t BMessage::AddInt32(const char* name, int32_t value) {
    return AddValue(name, B_INT32_TYPE, &value, sizeof value);
}

status_t BMessage::AddFloat(const char* name, float value) {
    return AddValue(name, B_FLOAT_TYPE, &value, sizeof value);
}

status_t BMessage::AddString(const char* name, const char* value) {
    if (value == nullptr)
        return B_BAD_VALUE;
    // The + 1 stores the ending zero too, so an empty string has size 1, not 0.
    return AddValue(name, B_STRING_TYPE, value, strlen(value) + 1);
}

status_t BMessage::AddString(const char* name, const std::string& value) {
    // Passing c_str() means the text is stored up to the first zero byte in value.
    return AddString(name, value.c_str());
}

status_t BMessage::AddPointer(const char* name, const void* pointer) {
    // The address itself is the value. The object it points to is neither copied nor kept alive by
    // the message.
    return AddValue(name, B_POINTER_TYPE, &pointer, sizeof pointer);
}

status_t BMessage::AddMessenger(const char* name, const BMessenger& messenger) {
    char bytes[kMessengerSize];
    EncodeMessenger(messenger, bytes);
    return AddValue(name, B_MESSENGER_TYPE, bytes, sizeof bytes);
}

status_t BMessage::AddData(const char* name, type_code type, const void* data, ssize_t size) {
    // Fixed-size and string types have Add calls of their own, which guarantee the size or the
    // ending zero. A negative size must be caught before the cast to size_t, where -1 would turn
    // into a huge number.
    if (size < 0 || FixedSize(type) != 0 || IsStringLike(type))
        return type == B_POINTER_TYPE || size < 0 ? B_BAD_VALUE : B_BAD_TYPE;
    return AddValue(name, type, data, size_t(size));
}

status_t BMessage::AddRef(const char* name, const char* path) {
    if (path == nullptr)
        return B_BAD_VALUE;
    return AddValue(name, B_REF_TYPE, path, strlen(path) + 1);
}

// Checks name, type and index in that order and leaves the outputs alone on failure. On success
// *data points into the field's own bytes, so it is good only until that field changes or the
// message goes away.
status_t BMessage::FindValue(const char* name, type_code type, int32_t index, const void** data,
                             size_t* size) const {
    const Field* field = FindField(name);
    if (field == nullptr)
        return B_NAME_NOT_FOUND;
    if (type != B_ANY_TYPE && field->type != type)
        return B_BAD_TYPE;
    if (index < 0 || index >= field->count)
        return B_BAD_INDEX;
    const char* bytes = field->bytes.data();
    // Uses the field's own type, since the requested one may be B_ANY_TYPE.
    if (size_t fixed = FixedSize(field->type); fixed != 0) {
        *data = bytes + size_t(index) * fixed;
        *size = fixed;
        return B_OK;
    }
    // Entries differ in length, so the walk starts at the first header. With sizes 3 and 9 in
    // front, index 2 begins at (8 + 8) + (8 + 16) = 40. The index check above keeps the walk
    // inside the bytes.
    size_t at = 0;
    for (int32_t i = 0; i < index; ++i)
        at += kEntryHeaderSize + Padded(LoadU32(bytes + at));
    *size = LoadU32(bytes + at);
    *data = bytes + at + kEntryHeaderSize;
    return B_OK;
}

status_t BMessage::FindInt32(const char* name, int32_t* value) const {
    return FindInt32(name, 0, value);
}

status_t BMessage::FindInt32(const char* name, int32_t index, int32_t* value) const {
    const void* data;
    size_t size;
    status_t status = FindValue(name, B_INT32_TYPE, index, &data, &size);
    // A null value pointer makes the call a pure check. On failure the caller's variable keeps
    // what it had, so it can hold a default beforehand.
    if (status == B_OK && value != nullptr)
        std::memcpy(value, data, sizeof *value);
    return status;
}

status_t BMessage::FindFloat(const char* name, float* value) const {
    return FindFloat(name, 0, value);
}

status_t BMessage::FindFloat(const char* name, int32_t index, float* value) const {
    const void* data;
    size_t size;
    status_t status = FindValue(name, B_FLOAT_TYPE, index, &data, &size);
    if (status == B_OK && value != nullptr)
        std::memcpy(value, data, sizeof *value);
    return status;
}

int32_t BMessage::FindInt32(const char* name) const {
    int32_t value = 0;
    // A field of another type also gives 0, and a stored 0 looks the same as no field; the status
    // forms tell these apart.
    return FindInt32(name, 0, &value) == B_OK ? value : 0;
}

float BMessage::FindFloat(const char* name) const {
    float value = 0;
    return FindFloat(name, 0, &value) == B_OK ? value : 0.0f;
}

// Returns the stored bytes without copying, so the pointer lasts no longer than the value in the
// message. The std::string overloads copy the text instead.
status_t BMessage::FindStringValue(const char* name, type_code type, int32_t index,
                                   const char** value) const {
    const void* data;
    size_t size;
    status_t status = FindValue(name, type, index, &data, &size);
    if (status == B_OK && value != nullptr)
        *value = static_cast<const char*>(data);
    return status;
}

status_t BMessage::FindString(const char* name, const char** value) const {
    return FindStringValue(name, B_STRING_TYPE, 0, value);
}

status_t BMessage::FindString(const char* name, int32_t index, const char** value) const {
    return FindStringValue(name, B_STRING_TYPE, index, value);
}

status_t BMessage::FindString(const char* name, std::string* value) const {
    return FindString(name, 0, value);
}

status_t BMessage::FindString(const char* name, int32_t index, std::string* value) const {
    const char* text = nullptr;
    status_t status = FindStringValue(name, B_STRING_TYPE, index, &text);
    if (status == B_OK && value != nullptr)
        *value = text;
    return status;
}

status_t BMessage::FindPointer(const char* name, void** pointer) const {
    return FindPointer(name, 0, pointer);
}

status_t BMessage::FindPointer(const char* name, int32_t index, void** pointer) const {
    const void* data;
    size_t size;
    status_t status = FindValue(name, B_POINTER_TYPE, index, &data, &size);
    if (status == B_OK && pointer != nullptr)
        std::memcpy(pointer, data, sizeof *pointer);
    return status;
}

status_t BMessage::FindMessenger(const char* name, BMessenger* messenger) const {
    return FindMessenger(name, 0, messenger);
}

status_t BMessage::FindMessenger(const char* name, int32_t index, BMessenger* messenger) const {
    const void* data;
    size_t size;
    status_t status = FindValue(name, B_MESSENGER_TYPE, index, &data, &size);
    if (status == B_OK && messenger != nullptr)
        *messenger = DecodeMessenger(data);
    return status;
}

status_t BMessage::FindData(const char* name, type_code type, const void** data,
                            ssize_t* size) const {
    return FindData(name, type, 0, data, size);
}

status_t BMessage::FindData(const char* name, type_code type, int32_t index, const void** data,
                            ssize_t* size) const {
    // FindValue writes through both of its outputs, so locals are needed to let the caller pass
    // null for either. For strings and refs the size counts the ending zero.
    const void* found;
    size_t foundSize;
    status_t status = FindValue(name, type, index, &found, &foundSize);
    if (status != B_OK)
        return status;
    if (data != nullptr)
        *data = found;
    if (size != nullptr)
        *size = ssize_t(foundSize);
    return B_OK;
}

status_t BMessage::FindRef(const char* name, std::string* path) const {
    return FindRef(name, 0, path);
}

status_t BMessage::FindRef(const char* name, int32_t index, std::string* path) const {
    const char* text = nullptr;
    status_t status = FindStringValue(name, B_REF_TYPE, index, &text);
    if (status == B_OK && path != nullptr)
        *path = text;
    return status;
}

bool BMessage::HasInt32(const char* name, int32_t index) const {
    return HasData(name, B_INT32_TYPE, index);
}
bool BMessage::HasFloat(const char* name, int32_t index) const {
    return HasData(name, B_FLOAT_TYPE, index);
}
bool BMessage::HasString(const char* name, int32_t index) const {
    return HasData(name, B_STRING_TYPE, index);
}
bool BMessage::HasPointer(const char* name, int32_t index) const {
    return HasData(name, B_POINTER_TYPE, index);
}
bool BMessage::HasMessenger(const char* name, int32_t index) const {
    return HasData(name, B_MESSENGER_TYPE, index);
}
bool BMessage::HasRef(const char* name, int32_t index) const {
    return HasData(name, B_REF_TYPE, index);
}

// SetInt32 and SetFloat choose between replacing and adding by this test. A name held with another
// type fails it, goes on to the Add call and gets B_BAD_TYPE there.
bool BMessage::HasData(const char* name, type_code type, int32_t index) const {
    const Field* field = FindField(name);
    return field != nullptr && (type == B_ANY_TYPE || field->type == type) && index >= 0 &&
           index < field->count;
}

// Overwrites one existing value and never changes the field's type or count. B_ANY_TYPE is no
// wildcard here: no field can have that type, so it gives B_BAD_TYPE.
status_t BMessage::ReplaceValue(const char* name, type_code type, int32_t index, const void* data,
                                size_t size) {
    Field* field = FindField(name);
    if (field == nullptr)
        return B_NAME_NOT_FOUND;
    if (field->type != type)
        return B_BAD_TYPE;
    if (index < 0 || index >= field->count)
        return B_BAD_INDEX;
    size_t fixed = FixedSize(type);
    if ((fixed != 0 && size != fixed) || size > kMaxFlattenedMessageSize ||
        (data == nullptr && size != 0))
        return B_BAD_VALUE;
    std::string& bytes = field->bytes;
    if (fixed != 0) {
        std::memcpy(bytes.data() + size_t(index) * fixed, data, size);
        return B_OK;
    }
    size_t at = 0;
    for (int32_t i = 0; i < index; ++i)
        at += kEntryHeaderSize + Padded(LoadU32(bytes.data() + at));
    // Old and new entry may differ in length. Putting 9 bytes where 3 were swaps 8 + 8 = 16 bytes
    // for 8 + 16 = 24, and later entries move up by 8, so pointers from earlier Find calls go
    // stale.
    size_t oldLength = kEntryHeaderSize + Padded(LoadU32(bytes.data() + at));
    // The new entry is complete before bytes changes, so data that points into this same field is
    // still read intact.
    std::string entry(kEntryHeaderSize + Padded(size), '\0');
    StoreU32(entry.data(), uint32_t(size));
    if (size != 0)
        std::memcpy(entry.data() + kEntryHeaderSize, data, size);
    bytes.replace(at, oldLength, entry);
    return B_OK;
}

status_t BMessage::ReplaceInt32(const char* name, int32_t index, int32_t value) {
    return ReplaceValue(name, B_INT32_TYPE, index, &value, sizeof value);
}

status_t BMessage::ReplaceFloat(const char* name, int32_t index, float value) {
    return ReplaceValue(name, B_FLOAT_TYPE, index, &value, sizeof value);
}

status_t BMessage::ReplaceString(const char* name, int32_t index, const char* value) {
    if (value == nullptr)
        return B_BAD_VALUE;
    return ReplaceValue(name, B_STRING_TYPE, index, value, strlen(value) + 1);
}

status_t BMessage::ReplacePointer(const char* name, int32_t index, const void* pointer) {
    return ReplaceValue(name, B_POINTER_TYPE, index, &pointer, sizeof pointer);
}

status_t BMessage::ReplaceMessenger(const char* name, int32_t index, const BMessenger& messenger) {
    char bytes[kMessengerSize];
    EncodeMessenger(messenger, bytes);
    return ReplaceValue(name, B_MESSENGER_TYPE, index, bytes, sizeof bytes);
}

status_t BMessage::ReplaceData(const char* name, type_code type, int32_t index, const void* data,
                               ssize_t size) {
    if (size < 0 || FixedSize(type) != 0 || IsStringLike(type))
        return B_BAD_TYPE;
    return ReplaceValue(name, type, index, data, size_t(size));
}

status_t BMessage::ReplaceRef(const char* name, int32_t index, const char* path) {
    if (path == nullptr)
        return B_BAD_VALUE;
    return ReplaceValue(name, B_REF_TYPE, index, path, strlen(path) + 1);
}

status_t BMessage::RemoveName(const char* name) {
    Field* field = FindField(name);
    if (field == nullptr)
        return B_NAME_NOT_FOUND;
    // The distance from the start of the vector is the field's index. Erasing keeps the order of
    // the others, which GetInfo by index shows.
    fields_.erase(fields_.begin() + (field - fields_.data()));
    return B_OK;
}

status_t BMessage::RemoveData(const char* name, int32_t index) {
    Field* field = FindField(name);
    if (field == nullptr)
        return B_NAME_NOT_FOUND;
    if (index < 0 || index >= field->count)
        return B_BAD_INDEX;
    // Keeps the rule that a field has at least one value.
    if (field->count == 1)
        return RemoveName(name);
    std::string& bytes = field->bytes;
    if (size_t fixed = FixedSize(field->type); fixed != 0) {
        bytes.erase(size_t(index) * fixed, fixed);
    } else {
        size_t at = 0;
        for (int32_t i = 0; i < index; ++i)
            at += kEntryHeaderSize + Padded(LoadU32(bytes.data() + at));
        // Header, bytes and padding go together, so the entries behind still start at multiples of
        // 8.
        bytes.erase(at, kEntryHeaderSize + Padded(LoadU32(bytes.data() + at)));
    }
    --field->count;
    return B_OK;
}

void BMessage::MakeEmpty() {
    // Reply channel, closure and target token stay as well, so a waiting sender can still be
    // answered.
    fields_.clear();
}

int32_t BMessage::CountNames(type_code type) const {
    int32_t count = 0;
    for (const Field& field : fields_) {
        if (type == B_ANY_TYPE || field.type == type)
            ++count;
    }
    return count;
}

status_t BMessage::GetInfo(const char* name, type_code* type, int32_t* count) const {
    const Field* field = FindField(name);
    if (field == nullptr)
        return B_NAME_NOT_FOUND;
    if (type != nullptr)
        *type = field->type;
    if (count != nullptr)
        *count = field->count;
    return B_OK;
}

status_t BMessage::GetInfo(type_code type, int32_t index, const char** name, type_code* foundType,
                           int32_t* count) const {
    if (index < 0)
        return B_BAD_INDEX;
    for (const Field& field : fields_) {
        if (type != B_ANY_TYPE && field.type != type)
            continue;
        // index counts down on matching fields only. For fields int32, string, int32 and a request
        // for int32 index 1, the first field lowers it to 0 and the third is returned.
        if (index-- == 0) {
            if (name != nullptr)
                *name = field.name.c_str();
            if (foundType != nullptr)
                *foundType = field.type;
            if (count != nullptr)
                *count = field.count;
            return B_OK;
        }
    }
    // Tells running past the last match from having no field of that type at all. For B_ANY_TYPE
    // even an empty message gives B_BAD_INDEX.
    return type == B_ANY_TYPE || CountNames(type) > 0 ? B_BAD_INDEX : B_BAD_TYPE;
}

namespace {

// Bytes of a field's values in the flattened form.
size_t FlatDataSize(type_code type, int32_t count, const std::string& bytes) {
    if (size_t fixed = FixedSize(type); fixed != 0)
        return size_t(count) * fixed;
    size_t total = 0;
    size_t at = 0;
    for (int32_t i = 0; i < count; ++i) {
        size_t size = LoadU32(bytes.data() + at);
        // The flattened form has a 4-byte length and no padding, while the walk through memory
        // must step over both header and padding. A value of size 3 adds 7 to total but moves at
        // by 16.
        total += 4 + size;
        at += kEntryHeaderSize + Padded(size);
    }
    return total;
}

} // namespace

// Must agree byte for byte with what Flatten writes, because Flatten compares the buffer with this
// number once and then writes without further checks.
ssize_t BMessage::FlattenedSize() const {
    size_t total = kFlatHeaderSize;
    for (const Field& field : fields_) {
        if (field.type == B_POINTER_TYPE)
            continue;
        // Name length, name, type, value count, data size, data. One int32 field named "x" makes
        // the whole message 16 + (1 + 1 + 4 + 2 + 4) + 4 = 32 bytes.
        total +=
            1 + field.name.size() + 4 + 2 + 4 + FlatDataSize(field.type, field.count, field.bytes);
    }
    return ssize_t(total);
}

status_t BMessage::Flatten(char* buffer, ssize_t size) const {
    ssize_t needed = FlattenedSize();
    // Adding checks each value against this limit but not their sum, so a message built from many
    // values can still be too large here.
    if (size_t(needed) > kMaxFlattenedMessageSize)
        return B_BAD_VALUE;
    if (buffer == nullptr || size < needed)
        return B_BAD_VALUE;
    char* p = buffer;
    PutU32(p, kFlatMagic);
    PutU16(p, kFlatVersion);
    // Pointer fields are skipped below and must not be counted, or Unflatten would look for fields
    // that are not there.
    PutU16(p, uint16_t(CountNames() - CountNames(B_POINTER_TYPE)));
    PutU32(p, uint32_t(needed));
    PutU32(p, what);
    for (const Field& field : fields_) {
        if (field.type == B_POINTER_TYPE)
            continue;
        *p++ = char(uint8_t(field.name.size()));
        std::memcpy(p, field.name.data(), field.name.size());
        p += field.name.size();
        PutU32(p, field.type);
        PutU16(p, uint16_t(field.count));
        PutU32(p, uint32_t(FlatDataSize(field.type, field.count, field.bytes)));
        const char* bytes = field.bytes.data();
        if (FixedSize(field.type) != 0) {
            // int32, float and the messenger's three i32 are all 4-byte words.
            size_t words = field.bytes.size() / 4;
            // Loads in host order and stores little-endian, so the result is the same on either
            // kind of machine.
            for (size_t i = 0; i < words; ++i)
                PutU32(p, LoadU32(bytes + 4 * i));
        } else {
            size_t at = 0;
            for (int32_t i = 0; i < field.count; ++i) {
                // The unpadded size: just these bytes are written, while the step to the next
                // entry adds the padding back.
                uint32_t length = LoadU32(bytes + at);
                PutU32(p, length);
                std::memcpy(p, bytes + at + kEntryHeaderSize, length);
                p += length;
                at += kEntryHeaderSize + Padded(length);
            }
        }
    }
    return B_OK;
}

status_t BMessage::Flatten(std::string* out) const {
    if (out == nullptr)
        return B_BAD_VALUE;
    ssize_t size = FlattenedSize();
    // Tested before resizing, so a message that is too large leaves *out as it was.
    if (size_t(size) > kMaxFlattenedMessageSize)
        return B_BAD_VALUE;
    out->resize(size_t(size));
    return Flatten(out->data(), size);
}

// Parses into a local vector and installs the code and fields only once the last byte is accounted
// for. On failure the old fields are already gone, but `what` keeps its old value.
status_t BMessage::Unflatten(const char* data, size_t size) {
    MakeEmpty();
    if (data == nullptr || size < kFlatHeaderSize || size > kMaxFlattenedMessageSize)
        return B_BAD_VALUE;
    if (GetU32(data) != kFlatMagic || GetU16(data + 4) != kFlatVersion)
        return B_BAD_VALUE;
    size_t fieldCount = GetU16(data + 6);
    // The recorded size must equal the given one, so a cut or extended input fails before its
    // fields are read. The bound on fieldCount also bounds the reserve below.
    if (GetU32(data + 8) != size || fieldCount > size_t(kMaxMessageFields))
        return B_BAD_VALUE;
    uint32_t code = GetU32(data + 12);

    std::vector<Field> fields;
    fields.reserve(fieldCount);
    size_t at = kFlatHeaderSize;
    for (size_t f = 0; f < fieldCount; ++f) {
        // at never passes size, so the subtraction cannot wrap; the checks below compare against
        // the remainder in the same way, with no sum of offsets that could overflow.
        if (size - at < 1)
            return B_BAD_VALUE;
        size_t nameLength = uint8_t(data[at++]);
        // The 10 bytes are type (4), value count (2) and data size (4). Checking them along with
        // the name keeps the three reads below inside the input.
        if (nameLength == 0 || size - at < nameLength + 10)
            return B_BAD_VALUE;
        std::string name(data + at, nameLength);
        // Lookups compare with a C string, so a name with a zero inside could not be found.
        if (name.find('\0') != std::string::npos)
            return B_BAD_VALUE;
        at += nameLength;
        type_code type = GetU32(data + at);
        int32_t count = GetU16(data + at + 4);
        size_t dataSize = GetU32(data + at + 6);
        at += 10;
        // Flatten never writes these: it skips pointer fields, and FieldFor refuses B_ANY_TYPE.
        if (type == B_POINTER_TYPE || type == B_ANY_TYPE)
            return B_BAD_TYPE;
        if (count < 1 || count > kMaxValuesPerField || dataSize > size - at)
            return B_BAD_VALUE;
        // FindField stops at the first match, so a second field of the same name would be hidden.
        for (const Field& other : fields) {
            if (other.name == name)
                return B_BAD_VALUE;
        }
        Field field{std::move(name), type, count, {}};
        const char* values = data + at;
        if (size_t fixed = FixedSize(type); fixed != 0) {
            // FindValue computes index * fixed without looking at the length of the bytes, so the
            // two must match exactly: three int32 values need a dataSize of 12.
            if (dataSize != size_t(count) * fixed)
                return B_BAD_VALUE;
            field.bytes.resize(dataSize);
            // The fixed sizes that get here are 4 and 12, pointers being refused above, so whole
            // words cover all the data.
            for (size_t i = 0; i < dataSize / 4; ++i)
                StoreU32(field.bytes.data() + 4 * i, GetU32(values + 4 * i));
        } else {
            size_t used = 0;
            for (int32_t i = 0; i < count; ++i) {
                if (dataSize - used < 4)
                    return B_BAD_VALUE;
                size_t length = GetU32(values + used);
                used += 4;
                if (length > dataSize - used)
                    return B_BAD_VALUE;
                // Length 0 is tested first, since the index would otherwise name the byte before
                // the value.
                if (IsStringLike(type) && (length == 0 || values[used + length - 1] != '\0'))
                    return B_BAD_VALUE;
                size_t entryAt = field.bytes.size();
                // Puts back the 8-byte header and padding that the flattened form omits, giving
                // the same layout as AddValue.
                field.bytes.resize(entryAt + kEntryHeaderSize + Padded(length), '\0');
                StoreU32(field.bytes.data() + entryAt, uint32_t(length));
                if (length != 0)
                    std::memcpy(field.bytes.data() + entryAt + kEntryHeaderSize, values + used,
                                length);
                used += length;
            }
            // Bytes left over after the last value make the field malformed.
            if (used != dataSize)
                return B_BAD_VALUE;
        }
        at += dataSize;
        fields.push_back(std::move(field));
    }
    if (at != size)
        return B_BAD_VALUE;
    what = code;
    fields_ = std::move(fields);
    return B_OK;
}

status_t BMessage::SendReply(const BMessage* reply) {
    if (reply == nullptr)
        return B_BAD_VALUE;
    if (!replyChannel_)
        return B_BAD_REPLY;
    // The channel is kept after a reply, so a second attempt reaches it too, and IsSourceWaiting()
    // can still ask it.
    return replyChannel_->Reply(*reply);
}

status_t BMessage::SendReply(uint32_t code) {
    BMessage reply(code);
    return SendReply(&reply);
}

bool BMessage::IsSourceWaiting() const {
    return replyChannel_ && !replyChannel_->Answered();
}

void BMessage::SetReplyChannel(std::shared_ptr<ReplyChannel> channel) {
    // The sender on the earlier channel is let go before its route is replaced.
    if (replyChannel_)
        replyChannel_->Abandon();
    replyChannel_ = std::move(channel);
}

void BMessage::SetTask(std::function<void()> task) {
    // Replaces and destroys any earlier closure. Task() returns null for a message that was never
    // given one.
    task_ = std::make_unique<std::function<void()>>(std::move(task));
}

void BMessage::PrintToStream() const {
    std::fprintf(stderr, "BMessage '%s' (%zu fields)\n", FourCCText(what).c_str(), fields_.size());
    for (const Field& field : fields_) {
        std::fprintf(stderr, "  \"%s\" '%s' x%d\n", field.name.c_str(),
                     FourCCText(field.type).c_str(), field.count);
    }
}
