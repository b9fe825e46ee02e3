// An alert sink for fuzz targets: damaged input raises alerts by design, sometimes hundreds
// per input, so they are only counted, as cheaply as possible, and answered with the default
// button.
#pragma once

#include "kit/app/AlertSink.h"

class QuietAlerts : public AlertSink {
public:
    QuietAlerts() { SetAlertSink(this); }
    ~QuietAlerts() override { SetAlertSink(nullptr); }
    int Go(const std::string&, const std::vector<std::string>&) override {
        ++count;
        return 0;
    }
    unsigned long count = 0;
};
