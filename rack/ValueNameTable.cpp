/*
 * Fills a table once from a caller's array, then answers lookups by linear search, so the first of
 * any duplicates wins.
 */
#include "rack/ValueNameTable.h"

ValueNameTable::ValueNameTable(const ValueName* entries, int16_t count) {
    Set(entries, count);
}

bool ValueNameTable::Set(const ValueName* entries, int16_t count) {
    if (holdsArray_ || count < 0 || entries == nullptr)
        return false;
    entries_.reserve(size_t(count));
    for (int16_t i = 0; i < count; ++i)
        entries_.emplace_back(entries[i].name ? entries[i].name : "", entries[i].value);
    // Set even when count is 0, so a table filled with no entries also refuses a later Set.
    holdsArray_ = true;
    return true;
}

int32_t ValueNameTable::ValueOf(std::string_view name) const {
    for (const auto& [entryName, value] : entries_) {
        if (entryName == name)
            return value;
    }
    return kMissingValue;
}

const char* ValueNameTable::NameOf(int32_t value) const {
    for (const auto& [name, entryValue] : entries_) {
        if (entryValue == value)
            return name.c_str();
    }
    return nullptr;
}
