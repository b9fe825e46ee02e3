// A UI of the plugin in our own host, as a DAW drives one: the UI library that the bundle
// names for the plugin is loaded with dlopen and instantiated with the host's URID map and
// log; what it writes goes to the host's ports (a control value at once, an atom into the
// next run's events); after each run the host shows it the control values that changed and
// the events of the notify output; show, hide and idle are the UI's own interfaces.
#pragma once

#include "Lv2TestHost.h"

#include <lv2/ui/ui.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class Lv2TestUi {
public:
    // `extra`: one more feature the host offers the UI (an external UI's host), or null.
    Lv2TestUi(Lv2TestHost& host, const char* uiUri = "urn:brume62:303#ui",
              const LV2_Feature* extra = nullptr);
    ~Lv2TestUi();
    Lv2TestUi(const Lv2TestUi&) = delete;
    Lv2TestUi& operator=(const Lv2TestUi&) = delete;

    bool Valid() const { return handle_ != nullptr; }
    // What instantiate() handed back as the UI's widget.
    LV2UI_Widget Widget() const { return widget_; }
    // cleanup(): the UI goes, the library stays loaded.
    void Destroy();

    int Show();
    int Hide();
    int Idle();
    // What the host does after a run: port_event for each control whose value changed since
    // the UI was told (every control the first time) and for each event of the notify output.
    void Update();
    // Runs the plugin in blocks of `block` frames, each followed by Update() and, when `idle`,
    // the UI's idle(), until `done` holds or `limit` has passed; false then.
    bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit, bool idle = true,
              uint32_t block = 512);
    // The last value idle() returned.
    int LastIdle() const { return lastIdle_; }

private:
    static void Write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol,
                      const void* buffer);

    Lv2TestHost& host_;
    void* library_ = nullptr;
    const LV2UI_Descriptor* descriptor_ = nullptr;
    LV2UI_Handle handle_ = nullptr;
    LV2UI_Widget widget_ = nullptr;
    const LV2UI_Show_Interface* show_ = nullptr;
    const LV2UI_Idle_Interface* idle_ = nullptr;
    std::vector<float> told_;
    bool toldAny_ = false;
    int lastIdle_ = 0;
};
