/*
 * Delivers an alert to a sink and returns the chosen button. RunAlert prefers the calling thread's
 * sink, then the one given to SetAlertSink, then a console sink that logs to stderr and answers
 * from a scripted queue. Sinks are held by pointer, so they must outlive their use here.
 */
#include "kit/app/AlertSink.h"

#include <atomic>
#include <cstdio>

namespace {

ConsoleAlertSink& ConsoleSink() {
    static ConsoleAlertSink sink;
    return sink;
}

std::atomic<AlertSink*> gSink{nullptr};
thread_local AlertSink* threadSink = nullptr;

} // namespace

void LogAlert(const std::string& text) {
    std::string line = "alert: ";
    for (char c : text) {
        if (c == '\n')
            line += "\\n";
        else
            line += c;
    }
    line += '\n';
    // One write, so lines of alerts from several threads never mix.
    fputs(line.c_str(), stderr);
    fflush(stderr);
}

int ConsoleAlertSink::Go(const std::string& text, const std::vector<std::string>& buttons) {
    std::lock_guard lock(mutex_);
    LogAlert(text);
    if (answers_.empty())
        return 0;
    int answer = answers_.front();
    answers_.pop_front();
    // An out-of-range scripted answer is used up and becomes 0, as 2 does with two buttons.
    return (answer >= 0 && size_t(answer) < buttons.size()) ? answer : 0;
}

void ConsoleAlertSink::ScriptAnswers(std::deque<int> answers) {
    std::lock_guard lock(mutex_);
    answers_ = std::move(answers);
}

AlertSink& CurrentAlertSink() {
    AlertSink* sink = gSink.load();
    return sink ? *sink : ConsoleSink();
}

void SetAlertSink(AlertSink* sink) {
    gSink.store(sink);
}

// Keeping the previous sink lets these nest; destroy them in reverse order, on the thread that
// made them.
ThreadAlertSink::ThreadAlertSink(AlertSink& sink) : previous_(threadSink) {
    threadSink = &sink;
}

ThreadAlertSink::~ThreadAlertSink() {
    threadSink = previous_;
}

int RunAlert(const std::string& text, const std::vector<std::string>& buttons) {
    AlertSink& sink = threadSink != nullptr ? *threadSink : CurrentAlertSink();
    return sink.Go(text, buttons);
}
