/*
 * Collects the non-null button labels, so a gap moves later ones down an index, and passes them
 * with the text to RunAlert, whose answer Go() returns.
 */
#include "kit/interface/Alert.h"

#include "kit/app/AlertSink.h"

BAlert::BAlert(const char* title, const char* text, const char* button0, const char* button1,
               const char* button2, button_width, alert_type type)
    : title_(title != nullptr ? title : ""), text_(text != nullptr ? text : ""), type_(type) {
    for (const char* label : {button0, button1, button2}) {
        if (label != nullptr)
            buttons_.emplace_back(label);
    }
}

int32_t BAlert::Go() {
    // Held in a local because the object is gone before the return.
    const int32_t choice = RunAlert(text_, buttons_);
    delete this;
    return choice;
}
