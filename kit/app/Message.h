// A message: a 32-bit `what` code and named fields, each with a type code and one or more
// values. Messages are small and copied often (every post copies), so the fields live in one
// vector and each field packs its values into one byte string; short names and single
// numbers stay inside the strings' own storage without further allocation.
#pragma once

#include "kit/app/TypeCodes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class BMessenger;
class ReplyChannel;

// Hard limits of a message, checked when fields are added and when bytes are unflattened.
constexpr size_t kMaxFlattenedMessageSize = 1u << 20; // bytes
constexpr int32_t kMaxMessageFields = 256;
constexpr int32_t kMaxValuesPerField = 1024;
constexpr size_t kMaxFieldNameLength = 255; // bytes, without the terminating zero

class BMessage {
public:
    uint32_t what = 0;

    BMessage() = default;
    explicit BMessage(uint32_t code) : what(code) {}
    // A copy holds every field and the code; it is not a reply route: answering the copy
    // does not answer the original.
    BMessage(const BMessage& other);
    BMessage& operator=(const BMessage& other);
    BMessage(BMessage&& other) noexcept;
    BMessage& operator=(BMessage&& other) noexcept;
    // A message that a sender waits on and that nobody answered sends B_NO_REPLY here.
    ~BMessage();

    // Adding: a name already used with another type gives B_BAD_TYPE; limits give
    // B_BAD_VALUE.
    status_t AddInt32(const char* name, int32_t value);
    status_t AddFloat(const char* name, float value);
    status_t AddString(const char* name, const char* value);
    status_t AddString(const char* name, const std::string& value);
    status_t AddPointer(const char* name, const void* pointer);
    status_t AddMessenger(const char* name, const BMessenger& messenger);
    status_t AddData(const char* name, type_code type, const void* data, ssize_t size);
    status_t AddRef(const char* name, const char* path);

    // Finding: B_NAME_NOT_FOUND, B_BAD_TYPE or B_BAD_INDEX when the value is not there.
    status_t FindInt32(const char* name, int32_t* value) const;
    status_t FindInt32(const char* name, int32_t index, int32_t* value) const;
    status_t FindFloat(const char* name, float* value) const;
    status_t FindFloat(const char* name, int32_t index, float* value) const;
    status_t FindString(const char* name, const char** value) const;
    status_t FindString(const char* name, int32_t index, const char** value) const;
    status_t FindString(const char* name, std::string* value) const;
    status_t FindString(const char* name, int32_t index, std::string* value) const;
    status_t FindPointer(const char* name, void** pointer) const;
    status_t FindPointer(const char* name, int32_t index, void** pointer) const;
    status_t FindMessenger(const char* name, BMessenger* messenger) const;
    status_t FindMessenger(const char* name, int32_t index, BMessenger* messenger) const;
    // The bytes stay owned by the message; they are 8-byte aligned. B_ANY_TYPE matches any.
    status_t FindData(const char* name, type_code type, const void** data, ssize_t* size) const;
    status_t FindData(const char* name, type_code type, int32_t index, const void** data,
                      ssize_t* size) const;
    status_t FindRef(const char* name, std::string* path) const;
    status_t FindRef(const char* name, int32_t index, std::string* path) const;

    // Convenience forms: 0 when the field is missing.
    int32_t FindInt32(const char* name) const;
    float FindFloat(const char* name) const;

    bool HasInt32(const char* name, int32_t index = 0) const;
    bool HasFloat(const char* name, int32_t index = 0) const;
    bool HasString(const char* name, int32_t index = 0) const;
    bool HasPointer(const char* name, int32_t index = 0) const;
    bool HasMessenger(const char* name, int32_t index = 0) const;
    bool HasData(const char* name, type_code type, int32_t index = 0) const;
    bool HasRef(const char* name, int32_t index = 0) const;

    // The first value of the field becomes `value`; a missing field is added.
    status_t SetInt32(const char* name, int32_t value) {
        return HasInt32(name) ? ReplaceInt32(name, value) : AddInt32(name, value);
    }
    status_t SetFloat(const char* name, float value) {
        return HasFloat(name) ? ReplaceFloat(name, value) : AddFloat(name, value);
    }
    // Replacing an existing value; the field must exist with that type.
    status_t ReplaceInt32(const char* name, int32_t value) { return ReplaceInt32(name, 0, value); }
    status_t ReplaceInt32(const char* name, int32_t index, int32_t value);
    status_t ReplaceFloat(const char* name, float value) { return ReplaceFloat(name, 0, value); }
    status_t ReplaceFloat(const char* name, int32_t index, float value);
    status_t ReplaceString(const char* name, const char* value) {
        return ReplaceString(name, 0, value);
    }
    status_t ReplaceString(const char* name, int32_t index, const char* value);
    status_t ReplacePointer(const char* name, const void* pointer) {
        return ReplacePointer(name, 0, pointer);
    }
    status_t ReplacePointer(const char* name, int32_t index, const void* pointer);
    status_t ReplaceMessenger(const char* name, const BMessenger& messenger) {
        return ReplaceMessenger(name, 0, messenger);
    }
    status_t ReplaceMessenger(const char* name, int32_t index, const BMessenger& messenger);
    status_t ReplaceData(const char* name, type_code type, const void* data, ssize_t size) {
        return ReplaceData(name, type, 0, data, size);
    }
    status_t ReplaceData(const char* name, type_code type, int32_t index, const void* data,
                         ssize_t size);
    status_t ReplaceRef(const char* name, const char* path) { return ReplaceRef(name, 0, path); }
    status_t ReplaceRef(const char* name, int32_t index, const char* path);

    status_t RemoveName(const char* name);
    // Removes one value; the field goes when its last value goes.
    status_t RemoveData(const char* name, int32_t index = 0);
    // Removes every field; `what` stays.
    void MakeEmpty();
    bool IsEmpty() const { return fields_.empty(); }

    // Number of fields of that type (B_ANY_TYPE: all fields).
    int32_t CountNames(type_code type = B_ANY_TYPE) const;
    status_t GetInfo(const char* name, type_code* type, int32_t* count = nullptr) const;
    // The index-th field of that type (B_ANY_TYPE: any), for walking all fields.
    status_t GetInfo(type_code type, int32_t index, const char** name, type_code* foundType,
                     int32_t* count = nullptr) const;

    // The flattened form: a versioned, length-prefixed byte string, little-endian. Pointer
    // fields are dropped: their addresses mean nothing in another process.
    ssize_t FlattenedSize() const;
    status_t Flatten(char* buffer, ssize_t size) const;
    status_t Flatten(std::string* out) const;
    // Replaces this message's code and fields. Anything truncated, oversized, of the wrong
    // type or otherwise malformed gives B_BAD_VALUE (B_BAD_TYPE for pointer fields) and
    // leaves the message empty.
    status_t Unflatten(const char* data, size_t size);

    // Answers the message being handled. B_BAD_REPLY when nobody waits for an answer,
    // B_DUPLICATE_REPLY when it was already answered.
    status_t SendReply(const BMessage* reply);
    status_t SendReply(uint32_t code);
    // True while a sender waits for an answer that has not been sent yet.
    bool IsSourceWaiting() const;
    // True when this message is itself a reply to a send that waited.
    bool IsReply() const { return isReply_; }

    // Kit-internal: routing attached by loopers and messengers.
    int32_t TargetToken() const { return targetToken_; }
    void SetTargetToken(int32_t token) { targetToken_ = token; }
    void SetReplyChannel(std::shared_ptr<ReplyChannel> channel);
    void SetIsReply(bool reply) { isReply_ = reply; }
    // A closure that the looper runs in queue order instead of dispatching a message.
    void SetTask(std::function<void()> task);
    std::function<void()>* Task() const { return task_.get(); }

    // Debugging aid: one line per field on standard error.
    void PrintToStream() const;

private:
    struct Field {
        std::string name;
        type_code type;
        int32_t count;
        std::string bytes; // the packed values, see Message.cpp
    };

    Field* FindField(const char* name);
    const Field* FindField(const char* name) const;
    status_t FieldFor(const char* name, type_code type, Field** field);
    status_t AddValue(const char* name, type_code type, const void* data, size_t size);
    status_t FindValue(const char* name, type_code type, int32_t index, const void** data,
                       size_t* size) const;
    status_t ReplaceValue(const char* name, type_code type, int32_t index, const void* data,
                          size_t size);
    status_t FindStringValue(const char* name, type_code type, int32_t index,
                             const char** value) const;

    std::vector<Field> fields_;
    int32_t targetToken_ = -1; // handler token within the looper; -1: the looper itself
    bool isReply_ = false;
    std::shared_ptr<ReplyChannel> replyChannel_;  // set only on the copy a sender waits on
    std::unique_ptr<std::function<void()>> task_; // set only on queued closures
};
