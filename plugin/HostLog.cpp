#include "plugin/HostLog.h"

#include "kit/app/AlertSink.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

thread_local HostLog* alertLog = nullptr;

// The process's alert sink while the plugin is loaded (the plugin has a kit of its own, so
// this is the plugin's sink, not the host's): the alert goes to the log of the unit whose
// work raised it, else to standard error, and takes the first button.
class HostLogAlerts : public AlertSink {
public:
    int Go(const std::string& text, const std::vector<std::string>&) override {
        std::string line = text;
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (alertLog != nullptr)
            alertLog->Warning("%s", line.c_str());
        else
            LogAlert(line);
        return 0;
    }
};

} // namespace

HostLog::HostLog(LV2_Log_Log* log, LV2_URID_Map* map) {
    lv2_log_logger_init(&logger_, map, log);
    static std::once_flag installed;
    static HostLogAlerts alerts;
    std::call_once(installed, [] { SetAlertSink(&alerts); });
}

void HostLog::Line(LV2_URID type, const char* format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    if (logger_.log != nullptr)
        logger_.log->printf(logger_.log->handle, type, "Brume62 303: %s\n", text);
    else
        std::fprintf(stderr, "Brume62 303: %s\n", text);
}

void HostLog::Error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Line(logger_.Error, format, args);
    va_end(args);
}

void HostLog::Warning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Line(logger_.Warning, format, args);
    va_end(args);
}

void HostLog::Note(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Line(logger_.Note, format, args);
    va_end(args);
}

HostLog::AlertScope::AlertScope(HostLog& log) : previous_(alertLog) {
    alertLog = &log;
}

HostLog::AlertScope::~AlertScope() {
    alertLog = previous_;
}
