// The plugin's entry: lv2_descriptor and the C functions a host calls, each handed to the
// unit it names. This is the one symbol the library exports (brume62.map).
#include "plugin/HostLog.h"
#include "plugin/Unit.h"

#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstring>
#include <new>

namespace {

Unit* UnitOf(LV2_Handle handle) {
    return static_cast<Unit*>(handle);
}

// Gathers what the host offers into a Unit::Host, then builds the unit from it. A null return
// tells the host that no instance was made.
LV2_Handle Instantiate(const LV2_Descriptor*, double rate, const char* bundlePath,
                       const LV2_Feature* const* features) {
    Unit::Host host;
    host.rate = rate;
    host.bundlePath = bundlePath != nullptr ? bundlePath : "";
    // The feature list ends at a null entry, and a null list counts as empty. Features may come in
    // any order and unknown ones are passed over, so what is required can be checked only after
    // the loop.
    for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f) {
        const char* uri = (*f)->URI;
        if (std::strcmp(uri, LV2_URID__map) == 0)
            host.map = static_cast<LV2_URID_Map*>((*f)->data);
        else if (std::strcmp(uri, LV2_LOG__log) == 0)
            host.log = static_cast<LV2_Log_Log*>((*f)->data);
        else if (std::strcmp(uri, LV2_WORKER__schedule) == 0)
            host.schedule = static_cast<LV2_Worker_Schedule*>((*f)->data);
    }
    if (host.map == nullptr) {
        // The log is built without a map here, since its absence is the very thing being reported.
        HostLog(host.log, nullptr).Error("the host maps no URIDs (" LV2_URID__map "): cannot run");
        return nullptr;
    }
    // An exception must not unwind into the host's C code, so a failed start becomes a log line
    // and null. On success release() gives the unit to the host, which owns it until Cleanup
    // deletes it.
    try {
        return Unit::Create(host).release();
    } catch (const std::exception& error) {
        HostLog(host.log, host.map).Error("cannot start: %s", error.what());
        return nullptr;
    }
}

void ConnectPort(LV2_Handle handle, uint32_t port, void* data) {
    UnitOf(handle)->ConnectPort(port, data);
}

void Activate(LV2_Handle handle) {
    UnitOf(handle)->Activate();
}

void Run(LV2_Handle handle, uint32_t frames) {
    UnitOf(handle)->Run(frames);
}

void Cleanup(LV2_Handle handle) {
    delete UnitOf(handle);
}

LV2_State_Status Save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                      uint32_t, const LV2_Feature* const*) {
    // Running out of memory while saving is returned as an error status instead of an exception
    // crossing the C interface.
    try {
        return UnitOf(handle)->Save(store, state);
    } catch (const std::bad_alloc&) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_State_Status Restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                         LV2_State_Handle state, uint32_t, const LV2_Feature* const*) {
    return UnitOf(handle)->Restore(retrieve, state);
}

LV2_Worker_Status Work(LV2_Handle handle, LV2_Worker_Respond_Function respond,
                       LV2_Worker_Respond_Handle respondHandle, uint32_t size, const void* data) {
    try {
        return UnitOf(handle)->Work(respond, respondHandle, size, data);
    } catch (const std::bad_alloc&) {
        return LV2_WORKER_ERR_UNKNOWN;
    }
}

// The host calls this in the audio thread's context, unlike Work, which it may run on another
// thread.
LV2_Worker_Status WorkResponse(LV2_Handle handle, uint32_t size, const void* data) {
    return UnitOf(handle)->WorkResponse(size, data);
}

const void* ExtensionData(const char* uri) {
    // Static because the host keeps using the returned pointer after this call ends.
    static const LV2_State_Interface state{Save, Restore};
    // The null is the optional end_run: nothing needs doing after a cycle's responses.
    static const LV2_Worker_Interface worker{Work, WorkResponse, nullptr};
    if (std::strcmp(uri, LV2_STATE__interface) == 0)
        return &state;
    if (std::strcmp(uri, LV2_WORKER__interface) == 0)
        return &worker;
    return nullptr;
}

// The null stands for deactivate, which LV2 lets a plugin omit.
const LV2_Descriptor kDescriptor{kPluginUri, Instantiate, ConnectPort, Activate,
                                 Run,        nullptr,     Cleanup,     ExtensionData};

} // namespace

// Hosts count up from 0 until they get null, so index 1 ends the list after one plugin.
extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
