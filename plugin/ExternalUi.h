// The external UI of hosts that cannot embed a UI and know no show interface (Ardour among
// them): the UI hands the host a widget of three calls, and tells the host through the
// host's feature when the user closed its window. Hosts name the feature by either of two
// URIs; the structures are the same.
#pragma once

#include <lv2/ui/ui.h>

#define BRUME62_EXTERNAL_UI_WIDGET "http://kxstudio.sf.net/ns/lv2ext/external-ui#Widget"
#define BRUME62_EXTERNAL_UI_HOST "http://kxstudio.sf.net/ns/lv2ext/external-ui#Host"
#define BRUME62_EXTERNAL_UI_HOST_OLD "http://lv2plug.in/ns/extensions/ui#external"

struct ExternalUiWidget {
    // The host calls `run` regularly, `show` and `hide` when the user asks; each gets the
    // widget it was handed.
    void (*run)(ExternalUiWidget* self);
    void (*show)(ExternalUiWidget* self);
    void (*hide)(ExternalUiWidget* self);
};

struct ExternalUiHost {
    void (*uiClosed)(LV2UI_Controller controller);
    const char* pluginHumanId; // the window's title; may be null
};
