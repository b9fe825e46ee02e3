// A unit's lines in the host's log (the LV2 log extension; standard error when the host
// offers none), and the rack's alerts routed there: the rack file reader speaks in alerts,
// which in a host must neither open a dialog nor wait for a button. Every line starts with
// "Brume62 303: ".
//
// Threads: never the audio thread. The alert routing is per thread: it holds while a scope
// lives on the thread that made it (the worker's load of a rack file).
#pragma once

#include <lv2/log/logger.h>

class HostLog {
public:
    // Either may be null.
    HostLog(LV2_Log_Log* log, LV2_URID_Map* map);

    [[gnu::format(printf, 2, 3)]] void Error(const char* format, ...);
    [[gnu::format(printf, 2, 3)]] void Warning(const char* format, ...);
    [[gnu::format(printf, 2, 3)]] void Note(const char* format, ...);

    // While it lives, alerts raised on this thread become warnings in `log`.
    class AlertScope {
    public:
        explicit AlertScope(HostLog& log);
        ~AlertScope();
        AlertScope(const AlertScope&) = delete;
        AlertScope& operator=(const AlertScope&) = delete;

    private:
        HostLog* previous_;
    };

private:
    void Line(LV2_URID type, const char* format, va_list args);

    LV2_Log_Logger logger_;
};
