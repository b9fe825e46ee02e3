// Records travel in messages as raw fields of their exact size. These read and write them,
// and the float "control value" of parameter messages.
#pragma once

#include "kit/app/Message.h"
#include "rack/MessageCodes.h"
#include "rack/PatternExtension.h"

#include <cstring>

// The record in field `name`, but only when the field holds at least a whole record: a
// shorter one is ignored rather than read past its end.
template <typename Record>
bool FindRecord(const BMessage& message, const char* name, Record* record) {
    const void* data = nullptr;
    ssize_t size = 0;
    if (message.FindData(name, B_RAW_TYPE, &data, &size) != B_OK || size < ssize_t(sizeof(Record)))
        return false;
    std::memcpy(record, data, sizeof(Record));
    return true;
}

// A pattern's or drum map's extension in field `name`, only when the field holds a whole one
// and every value in it is valid.
template <typename Extension>
bool FindExtension(const BMessage& message, const char* name, Extension* extension) {
    Extension found;
    if (!FindRecord(message, name, &found) || !IsValid(found))
        return false;
    *extension = found;
    return true;
}

template <typename Record>
void AddRecord(BMessage& message, const char* name, const Record& record) {
    message.AddData(name, B_RAW_TYPE, &record, sizeof record);
}

// A parameter message's value; 1.0 when it carries none.
inline float ControlValue(const BMessage& message) {
    float value = 1.0f;
    message.FindFloat(field::controlValue, &value);
    return value;
}
