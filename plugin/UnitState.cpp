// The unit's state (saved and restored in the record's binary form) and the load of a rack
// file, which reads the file on the host's worker thread.
#include "plugin/Unit.h"

#include "plugin/RackFileUnit.h"

#include <lv2/atom/util.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Copies a path into a fixed buffer; false when it does not fit.
bool CopyPath(char* to, const char* from, size_t length) {
    if (length == 0 || length >= Unit::kPathCapacity)
        return false;
    std::memcpy(to, from, length);
    to[length] = '\0';
    return true;
}

} // namespace

LV2_State_Status Unit::Save(LV2_State_Store_Function store, LV2_State_Handle handle) {
    std::string bytes;
    EncodeUnitRecord(published_.Read(), bytes);
    return store(handle, uris_.unitState, bytes.data(), bytes.size(), uris_.atomChunk,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Unit::Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
    size_t size = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
    const void* data = retrieve(handle, uris_.unitState, &size, &type, &flags);
    if (data == nullptr)
        return LV2_STATE_SUCCESS; // a state of port values only (a host's default state)
    UnitRecord record = UnitRecord::Fresh();
    if (type != uris_.atomChunk || !DecodeUnitRecord(data, size, record)) {
        log_.Error("the state's unit cannot be read: it stays as it is");
        return LV2_STATE_ERR_BAD_TYPE;
    }
    restored_ = record;
    published_.Publish(record);
    restorePending_.store(true, std::memory_order_release);
    return LV2_STATE_SUCCESS;
}

void Unit::ReadPatch(const LV2_Atom_Object* object) {
    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    lv2_atom_object_get(object, uris_.patchProperty, &property, uris_.patchValue, &value, 0);
    if (ReadEditorPatch(object->body.otype, property, value))
        return;
    const bool ours = property != nullptr && property->type == uris_.atomURID &&
                      reinterpret_cast<const LV2_Atom_URID*>(property)->body == uris_.rackFile;
    if (object->body.otype == uris_.patchGet) {
        // A patch:Get without a property asks for every parameter: the one there is.
        if (property == nullptr || ours)
            announcePath_ = true;
        return;
    }
    if (!ours || value == nullptr || value->type != uris_.atomPath)
        return;
    const auto* text = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
    StartLoad(text, strnlen(text, value->size));
}

void Unit::StartLoad(const char* path, size_t length) {
    if (schedule_ == nullptr)
        return; // said at instantiation
    if (loadState_.load(std::memory_order_acquire) != LoadState::Idle) {
        // One load at a time; the latest path asked for meanwhile follows it.
        if (!CopyPath(queuedPath_, path, length))
            queuedPath_[0] = '\0';
        return;
    }
    if (!CopyPath(loadPath_, path, length))
        return;
    loadSlot_ = ports_[kPortRackSlot] != nullptr && std::isfinite(*ports_[kPortRackSlot])
                    ? int32_t(std::lround(*ports_[kPortRackSlot]))
                    : 0;
    loadState_.store(LoadState::Loading, std::memory_order_release);
    const char token = 'L';
    if (schedule_->schedule_work(schedule_->handle, sizeof token, &token) != LV2_WORKER_SUCCESS)
        loadState_.store(LoadState::Idle, std::memory_order_release);
}

LV2_Worker_Status Unit::Work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                             uint32_t, const void*) {
    if (loadState_.load(std::memory_order_acquire) != LoadState::Loading)
        return LV2_WORKER_ERR_UNKNOWN;
    loaded_ = UnitRecord::Fresh();
    // What the rack would show in an alert goes to the host's log.
    const bool read =
        ReadRackFileUnit(loadPath_, loadSlot_, loaded_, [this](const std::string& text) {
            std::string line = text;
            while (!line.empty() && line.back() == '\n')
                line.pop_back();
            log_.Warning("%s", line.c_str());
        });
    if (read)
        log_.Note("loaded 303 %d of %s", int(loadSlot_), loadPath_);
    else
        log_.Error("nothing loaded from %s (303 %d): the unit stays as it was", loadPath_,
                   int(loadSlot_));
    loadState_.store(read ? LoadState::Loaded : LoadState::Failed, std::memory_order_release);
    const char token = read ? 'Y' : 'N';
    return respond(handle, sizeof token, &token);
}

LV2_Worker_Status Unit::WorkResponse(uint32_t, const void*) {
    const LoadState state = loadState_.load(std::memory_order_acquire);
    if (state != LoadState::Loaded && state != LoadState::Failed)
        return LV2_WORKER_ERR_UNKNOWN;
    if (state == LoadState::Loaded) {
        live_ = loaded_;
        ApplyRecord();
        Changed();
        std::memcpy(path_, loadPath_, sizeof path_);
        announcePath_ = true;
    }
    loadState_.store(LoadState::Idle, std::memory_order_release);
    if (queuedPath_[0] != '\0') {
        char queued[kPathCapacity];
        std::memcpy(queued, queuedPath_, sizeof queued);
        queuedPath_[0] = '\0';
        StartLoad(queued, std::strlen(queued));
    }
    return LV2_WORKER_SUCCESS;
}
