// A modal alert: text and up to three buttons. Go() blocks until a button is chosen and
// returns its index (0 for the first); the alert then deletes itself. Alerts go through
// the process's alert sink (kit/app/AlertSink.h): real dialogs on a display, standard
// error and the first button offscreen. Safe from any thread: from another thread the
// dialog is shown on the main thread and the caller waits.
#pragma once

#include <string>
#include <vector>

enum button_width : int32_t {
    B_WIDTH_AS_USUAL = 0,
    B_WIDTH_FROM_WIDEST = 1,
    B_WIDTH_FROM_LABEL = 2,
};

enum alert_type : int32_t {
    B_EMPTY_ALERT = 0,
    B_INFO_ALERT = 1,
    B_IDEA_ALERT = 2,
    B_WARNING_ALERT = 3,
    B_STOP_ALERT = 4,
};

class BAlert {
public:
    // Create with new; Go() deletes it.
    BAlert(const char* title, const char* text, const char* button0, const char* button1 = nullptr,
           const char* button2 = nullptr, button_width width = B_WIDTH_AS_USUAL,
           alert_type type = B_INFO_ALERT);
    int32_t Go();

    const char* Text() const { return text_.c_str(); }
    int32_t CountButtons() const { return int32_t(buttons_.size()); }

private:
    ~BAlert() = default;

    std::string title_;
    std::string text_;
    std::vector<std::string> buttons_;
    alert_type type_;
};
