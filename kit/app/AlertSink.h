// Where modal alerts go. The interface kit installs a sink that shows real dialogs; without
// one (no display, tests) alerts are written to standard error as one line each and the
// first (default) button is taken, so a headless run never hangs on a dialog.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

class AlertSink {
public:
    virtual ~AlertSink() = default;
    // Shows the text with the buttons and blocks until one is chosen; returns its index.
    virtual int Go(const std::string& text, const std::vector<std::string>& buttons) = 0;
};

// Writes "alert: TEXT" (newlines in TEXT as \n) to standard error and answers with the next
// scripted button index, or 0 when none is scripted. Safe to call from any thread.
class ConsoleAlertSink : public AlertSink {
public:
    int Go(const std::string& text, const std::vector<std::string>& buttons) override;
    void ScriptAnswers(std::deque<int> answers);

private:
    std::mutex mutex_;
    std::deque<int> answers_;
};

// The process's sink; never null. Setting null restores the console sink.
AlertSink& CurrentAlertSink();
void SetAlertSink(AlertSink* sink);

// While it lives, alerts raised on the thread that made it go to `sink` instead of the
// process's sink: one reader among several threads (a plugin's worker loading a rack file for
// one unit of many) takes its own alerts.
class ThreadAlertSink {
public:
    explicit ThreadAlertSink(AlertSink& sink);
    ~ThreadAlertSink();
    ThreadAlertSink(const ThreadAlertSink&) = delete;
    ThreadAlertSink& operator=(const ThreadAlertSink&) = delete;

private:
    AlertSink* previous_;
};

// Writes the alert line the console sink writes, "alert: TEXT" (newlines in TEXT as \n), to
// standard error. Safe to call from any thread.
void LogAlert(const std::string& text);

// Shows an alert through the thread's sink, else the process's.
int RunAlert(const std::string& text, const std::vector<std::string>& buttons);
