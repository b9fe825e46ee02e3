// A host's URID map and unmap, as our lilv hosts (the tests' and the benchmarks') give them to
// the plugins they load: URIs numbered from 1 in the order they are first asked for.
#pragma once

#include <lv2/urid/urid.h>

#include <map>
#include <string>
#include <vector>

class UridTable {
public:
    UridTable() = default;
    UridTable(const UridTable&) = delete; // the features point at it
    UridTable& operator=(const UridTable&) = delete;

    LV2_URID Map(const char* uri) {
        const auto found = ids_.find(uri);
        if (found != ids_.end())
            return found->second;
        uris_.emplace_back(uri);
        const LV2_URID id = LV2_URID(uris_.size());
        ids_.emplace(uri, id);
        return id;
    }
    const char* Unmap(LV2_URID id) const {
        return id >= 1 && id <= uris_.size() ? uris_[id - 1].c_str() : nullptr;
    }

    LV2_URID_Map* MapFeature() { return &map_; }
    LV2_URID_Unmap* UnmapFeature() { return &unmap_; }

private:
    static LV2_URID MapUri(LV2_URID_Map_Handle handle, const char* uri) {
        return static_cast<UridTable*>(handle)->Map(uri);
    }
    static const char* UnmapUri(LV2_URID_Unmap_Handle handle, LV2_URID id) {
        return static_cast<const UridTable*>(handle)->Unmap(id);
    }

    std::map<std::string, LV2_URID> ids_;
    std::vector<std::string> uris_;
    LV2_URID_Map map_{this, MapUri};
    LV2_URID_Unmap unmap_{this, UnmapUri};
};
