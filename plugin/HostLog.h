// A unit's lines in the host's log (the LV2 log extension; standard error when the host
// offers none). Every line starts with "Brume62 303: ".
//
// Threads: never the audio thread.
#pragma once

#include <lv2/log/logger.h>

class HostLog {
public:
    // Either may be null.
    HostLog(LV2_Log_Log* log, LV2_URID_Map* map);

    [[gnu::format(printf, 2, 3)]] void Error(const char* format, ...);
    [[gnu::format(printf, 2, 3)]] void Warning(const char* format, ...);
    [[gnu::format(printf, 2, 3)]] void Note(const char* format, ...);
    // A line for those who trace the host; dropped when the host offers no log.
    [[gnu::format(printf, 2, 3)]] void Trace(const char* format, ...);

private:
    void Line(LV2_URID type, const char* format, va_list args);

    LV2_Log_Logger logger_;
};
