/*
 * Formats printf-style messages in Line and hands them to the host's log under their type, or to
 * stderr when the host gave none; Trace then drops its message.
 */
#include "plugin/HostLog.h"

#include <cstdarg>
#include <cstdio>

HostLog::HostLog(LV2_Log_Log* log, LV2_URID_Map* map) {
    // EditorUi::Create may pass a null map; the types then stay 0.
    lv2_log_logger_init(&logger_, map, log);
}

void HostLog::Line(LV2_URID type, const char* format, va_list args) {
    char text[1024];
    // Longer messages are cut at 1023 characters. The result is passed on as an argument, so a
    // percent sign in it is not read as a format again.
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

void HostLog::Trace(const char* format, ...) {
    if (logger_.log == nullptr)
        return;
    va_list args;
    va_start(args, format);
    Line(logger_.Trace, format, args);
    va_end(args);
}
