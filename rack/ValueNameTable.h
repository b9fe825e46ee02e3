// A table of named values: the choices of a mode selector, the named values of a numeric
// field, the drum kit's instrument list. The table owns deep copies of the names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One entry as callers write them, usually in a static array.
struct ValueName {
    const char* name;
    int32_t value;
};

class ValueNameTable {
public:
    // What ValueOf gives for a name the table does not hold.
    static constexpr int32_t kMissingValue = -100000000;

    ValueNameTable() = default;
    // A deep copy of `count` entries; see Set.
    ValueNameTable(const ValueName* entries, int16_t count);

    // Copies `count` entries, names included, and returns true. Refuses (returns false and
    // keeps its contents) once the table holds an array, for a null array and for a negative
    // count. A null name is held as "".
    bool Set(const ValueName* entries, int16_t count);

    // The value of the first entry whose name equals `name` exactly; kMissingValue if none.
    int32_t ValueOf(std::string_view name) const;
    // The name of the first entry holding `value`; null if none. Valid while the table lives.
    const char* NameOf(int32_t value) const;

    int16_t Count() const { return int16_t(entries_.size()); }
    bool HoldsArray() const { return holdsArray_; }
    const std::string& NameAt(int16_t index) const { return entries_.at(size_t(index)).first; }
    int32_t ValueAt(int16_t index) const { return entries_.at(size_t(index)).second; }

private:
    std::vector<std::pair<std::string, int32_t>> entries_;
    bool holdsArray_ = false;
};
