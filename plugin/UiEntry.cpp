// The UI library's entry: lv2ui_descriptor and the C functions a host calls. Three UIs of one
// editor: one with the show and idle interfaces (hosts that drive a window of its own), one
// whose window the host embeds (an X11 UI: the editor's window goes into the host's), one as
// an external UI (hosts that know only those). This is the one symbol the library exports
// (brume62_ui.map).
#include "plugin/EditorUi.h"
#include "plugin/ExternalUi.h"

#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <memory>

namespace {

// What the host's handle points to. The external widget comes first: hosts hand it back to
// its calls, which find the rest behind it.
struct UiHandle {
    ExternalUiWidget widget{};
    std::unique_ptr<EditorUi> ui;
};

UiHandle* HandleOf(LV2UI_Handle handle) {
    return static_cast<UiHandle*>(handle);
}

UiHandle* HandleOf(ExternalUiWidget* widget) {
    return reinterpret_cast<UiHandle*>(widget);
}

// The window's title the host offers through its options, if it does.
const char* OptionsTitle(const LV2_Options_Option* options, LV2_URID_Map* map) {
    if (options == nullptr || map == nullptr)
        return nullptr;
    const LV2_URID title = map->map(map->handle, LV2_UI__windowTitle);
    const LV2_URID string = map->map(map->handle, LV2_ATOM__String);
    for (const LV2_Options_Option* o = options; o->key != 0; ++o)
        if (o->key == title && o->type == string && o->value != nullptr)
            return static_cast<const char*>(o->value);
    return nullptr;
}

LV2UI_Handle Instantiate(const LV2UI_Descriptor* descriptor, const char*, const char* bundlePath,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
    const bool external = std::strcmp(descriptor->URI, kExternalUiUri) == 0;
    const bool embedded = std::strcmp(descriptor->URI, kX11UiUri) == 0;
    uint64_t parent = 0;
    const LV2UI_Resize* resize = nullptr;
    EditorUi::Host host;
    host.bundlePath = bundlePath != nullptr ? bundlePath : "";
    host.write = write;
    host.controller = controller;
    const LV2_Options_Option* options = nullptr;
    const ExternalUiHost* externalHost = nullptr;
    for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f) {
        const char* uri = (*f)->URI;
        if (std::strcmp(uri, LV2_URID__map) == 0)
            host.map = static_cast<LV2_URID_Map*>((*f)->data);
        else if (std::strcmp(uri, LV2_LOG__log) == 0)
            host.log = static_cast<LV2_Log_Log*>((*f)->data);
        else if (std::strcmp(uri, LV2_UI__parent) == 0)
            parent = uint64_t(reinterpret_cast<uintptr_t>((*f)->data));
        else if (std::strcmp(uri, LV2_UI__resize) == 0)
            resize = static_cast<const LV2UI_Resize*>((*f)->data);
        else if (std::strcmp(uri, LV2_OPTIONS__options) == 0)
            options = static_cast<const LV2_Options_Option*>((*f)->data);
        else if (std::strcmp(uri, BRUME62_EXTERNAL_UI_HOST) == 0 ||
                 std::strcmp(uri, BRUME62_EXTERNAL_UI_HOST_OLD) == 0)
            externalHost = static_cast<const ExternalUiHost*>((*f)->data);
    }
    if (const char* title = OptionsTitle(options, host.map))
        host.title = title;
    if (external) {
        if (externalHost == nullptr) {
            HostLog(host.log, host.map).Error("the host offers no external UI: no editor");
            return nullptr;
        }
        if (externalHost->pluginHumanId != nullptr && *externalHost->pluginHumanId != '\0')
            host.title = externalHost->pluginHumanId;
        host.closed = [externalHost, controller] {
            if (externalHost->uiClosed != nullptr)
                externalHost->uiClosed(controller);
        };
    }
    try {
        auto handle = std::make_unique<UiHandle>();
        handle->ui = EditorUi::Create(host);
        if (!handle->ui)
            return nullptr;
        handle->widget.run = [](ExternalUiWidget* self) { HandleOf(self)->ui->Idle(); };
        handle->widget.show = [](ExternalUiWidget* self) { HandleOf(self)->ui->Show(); };
        handle->widget.hide = [](ExternalUiWidget* self) { HandleOf(self)->ui->Hide(); };
        if (widget != nullptr)
            *widget = external ? static_cast<LV2UI_Widget>(&handle->widget) : nullptr;
        if (embedded) {
            // The host wants the window at once: the editor starts now and is waited for.
            uint32_t width = 0, height = 0;
            const uint64_t window =
                parent != 0 ? handle->ui->Embed(parent, width, height, std::chrono::seconds(10))
                            : 0;
            if (window == 0)
                return nullptr;
            if (widget != nullptr)
                *widget = reinterpret_cast<LV2UI_Widget>(uintptr_t(window));
            if (resize != nullptr && resize->ui_resize != nullptr)
                resize->ui_resize(resize->handle, int(width), int(height));
        }
        return handle.release();
    } catch (const std::exception& error) {
        HostLog(host.log, host.map).Error("the editor cannot start: %s", error.what());
        return nullptr;
    }
}

void Cleanup(LV2UI_Handle handle) {
    delete HandleOf(handle);
}

void PortEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format,
               const void* buffer) {
    HandleOf(handle)->ui->PortEvent(port, size, format, buffer);
}

int Show(LV2UI_Handle handle) {
    return HandleOf(handle)->ui->Show();
}

int Hide(LV2UI_Handle handle) {
    return HandleOf(handle)->ui->Hide();
}

int Idle(LV2UI_Handle handle) {
    return HandleOf(handle)->ui->Idle();
}

const void* ExtensionData(const char* uri) {
    static const LV2UI_Show_Interface show{Show, Hide};
    static const LV2UI_Idle_Interface idle{Idle};
    if (std::strcmp(uri, LV2_UI__showInterface) == 0)
        return &show;
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0)
        return &idle;
    return nullptr;
}

const LV2UI_Descriptor kDescriptors[] = {
    {kShowUiUri, Instantiate, Cleanup, PortEvent, ExtensionData},
    {kX11UiUri, Instantiate, Cleanup, PortEvent, ExtensionData},
    {kExternalUiUri, Instantiate, Cleanup, PortEvent, nullptr},
};

} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    return index < sizeof kDescriptors / sizeof kDescriptors[0] ? &kDescriptors[index] : nullptr;
}
