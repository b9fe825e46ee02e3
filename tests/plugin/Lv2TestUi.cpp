/*
 * Drives a plugin UI inside the test host. The constructor finds the UI in the plugin's lilv data,
 * loads its library and instantiates it; if a step fails, the handle stays null and Update() does
 * nothing. Pump() then repeats the cycle of running the host, passing its output to the UI and
 * idling the UI. In the other direction the UI calls Write(), which changes the host's ports or
 * queues an atom for a later run. The host is held by reference and must outlive this object.
 */
#include "Lv2TestUi.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>

#include <cstring>
#include <thread>

Lv2TestUi::Lv2TestUi(Lv2TestHost& host, const char* uiUri, const LV2_Feature* extra) : host_(host) {
    const LilvPlugin* plugin = host.Plugin();
    if (plugin == nullptr)
        return;
    LilvUIs* uis = lilv_plugin_get_uis(plugin);
    // Points into the collection, so `uis` is freed only after the last use of `ui`.
    const LilvUI* ui = nullptr;
    LILV_FOREACH(uis, i, uis) {
        const LilvUI* candidate = lilv_uis_get(uis, i);
        if (std::strcmp(lilv_node_as_uri(lilv_ui_get_uri(candidate)), uiUri) == 0)
            ui = candidate;
    }
    if (ui == nullptr) {
        ADD_FAILURE() << "the plugin names no UI " << uiUri;
        lilv_uis_free(uis);
        return;
    }
    char* binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
    char* bundle = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_bundle_uri(ui)), nullptr);
    library_ = dlopen(binary, RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr)
        ADD_FAILURE() << dlerror();
    const auto entry =
        library_ != nullptr
            ? reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library_, "lv2ui_descriptor"))
            : nullptr;
    // The library may hold several UIs: the entry point is asked for rising indices until it
    // returns null.
    for (uint32_t i = 0; entry != nullptr; ++i) {
        const LV2UI_Descriptor* descriptor = entry(i);
        if (descriptor == nullptr)
            break;
        if (std::strcmp(descriptor->URI, uiUri) == 0)
            descriptor_ = descriptor;
    }
    if (descriptor_ != nullptr) {
        std::vector<const LV2_Feature*> features;
        for (const LV2_Feature* const* f = host.Features(); *f != nullptr; ++f)
            features.push_back(*f);
        if (extra != nullptr)
            features.push_back(extra);
        // The feature array has no count; the null entry ends it.
        features.push_back(nullptr);
        // `this` is the controller, which the UI hands back to Write() with each write.
        handle_ = descriptor_->instantiate(descriptor_, "urn:brume62:303", bundle, Write, this,
                                           &widget_, features.data());
        if (handle_ != nullptr && descriptor_->extension_data != nullptr) {
            show_ = static_cast<const LV2UI_Show_Interface*>(
                descriptor_->extension_data(LV2_UI__showInterface));
            idle_ = static_cast<const LV2UI_Idle_Interface*>(
                descriptor_->extension_data(LV2_UI__idleInterface));
        }
    }
    lilv_free(binary);
    lilv_free(bundle);
    lilv_uis_free(uis);
    told_.assign(host.PortCount(), 0.0f);
}

Lv2TestUi::~Lv2TestUi() {
    // The UI's cleanup code lives in the library, so it must run before dlclose.
    Destroy();
    if (library_ != nullptr)
        dlclose(library_);
}

void Lv2TestUi::Destroy() {
    if (handle_ != nullptr)
        descriptor_->cleanup(handle_);
    // Makes a second call harmless, as when the destructor follows an explicit Destroy().
    handle_ = nullptr;
}

int Lv2TestUi::Show() {
    return show_->show(handle_);
}

int Lv2TestUi::Hide() {
    return show_->hide(handle_);
}

int Lv2TestUi::Idle() {
    // Without an idle interface the result is 0, which in LV2 means the UI is still open.
    lastIdle_ = idle_ != nullptr ? idle_->idle(handle_) : 0;
    return lastIdle_;
}

void Lv2TestUi::Update() {
    if (handle_ == nullptr)
        return;
    for (uint32_t port = 0; port < host_.PortCount(); ++port) {
        if (!host_.IsControl(port))
            continue;
        const float value = host_.ControlAt(port);
        // told_ starts at zeros, so without toldAny_ a control standing at 0.0 would be left out
        // of the first round.
        if (toldAny_ && value == told_[port])
            continue;
        told_[port] = value;
        descriptor_->port_event(handle_, port, sizeof value, 0, &value);
    }
    toldAny_ = true;
    const uint32_t notify = host_.PortIndex("notify");
    const LV2_URID transfer = host_.Map(LV2_ATOM__eventTransfer);
    for (const std::vector<uint8_t>& atom : host_.LastNotify())
        descriptor_->port_event(handle_, notify, uint32_t(atom.size()), transfer, atom.data());
}

bool Lv2TestUi::Pump(const std::function<bool()>& done, std::chrono::milliseconds limit, bool idle,
                     uint32_t block) {
    // The limit is checked after done(), so even a limit of zero gives one full cycle.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        host_.Run(block);
        Update();
        if (idle && handle_ != nullptr)
            Idle();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Lv2TestUi::Write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol,
                      const void* buffer) {
    auto* self = static_cast<Lv2TestUi*>(const_cast<void*>(controller));
    if (protocol == 0 && size == sizeof(float)) {
        float value = 0.0f;
        // The buffer is untyped, so the float is copied out rather than read through a cast
        // pointer.
        std::memcpy(&value, buffer, sizeof value);
        self->host_.SetControlAt(port, value);
        return;
    }
    // Writes with another protocol or to another port are dropped.
    if (protocol == self->host_.Map(LV2_ATOM__eventTransfer) &&
        port == self->host_.PortIndex("events"))
        self->host_.QueueAtom(buffer, size);
}
