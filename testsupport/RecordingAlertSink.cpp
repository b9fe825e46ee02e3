/*
 * Takes the place of the current alert sink from construction to destruction, storing what Go
 * receives and answering from the front of the queue ScriptAnswers fills. Nested instances must be
 * destroyed in reverse order, since each puts back the sink it found.
 */
#include "testsupport/RecordingAlertSink.h"

RecordingAlertSink::RecordingAlertSink() : previous_(&CurrentAlertSink()) {
    SetAlertSink(this);
}

RecordingAlertSink::~RecordingAlertSink() {
    SetAlertSink(previous_);
}

int RecordingAlertSink::Go(const std::string& text, const std::vector<std::string>& buttons) {
    std::lock_guard lock(mutex_);
    alerts_.push_back({text, buttons});
    if (answers_.empty())
        return 0;
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
}

void RecordingAlertSink::ScriptAnswers(std::deque<int> answers) {
    std::lock_guard lock(mutex_);
    answers_ = std::move(answers);
}

std::vector<RecordingAlertSink::Alert> RecordingAlertSink::Alerts() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so a caller can walk it while other threads add alerts.
    return alerts_;
}

std::vector<std::string> RecordingAlertSink::Texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const Alert& alert : alerts_)
        texts.push_back(alert.text);
    return texts;
}

size_t RecordingAlertSink::Count() const {
    std::lock_guard lock(mutex_);
    return alerts_.size();
}

void RecordingAlertSink::Clear() {
    std::lock_guard lock(mutex_);
    // The remaining scripted answers stay in place.
    alerts_.clear();
}
