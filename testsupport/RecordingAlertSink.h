// An alert sink for tests: it keeps every alert's text and buttons and answers from a script,
// so a test can check what the user would have been asked and choose the reply.
#pragma once

#include "kit/app/AlertSink.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

// Installs itself as the process's alert sink for its lifetime and puts back the sink that
// was there before. Alerts may come from any thread (windows, the hub's looper), so every
// member locks.
class RecordingAlertSink : public AlertSink {
public:
    struct Alert {
        std::string text;
        std::vector<std::string> buttons;
    };

    RecordingAlertSink();
    ~RecordingAlertSink() override;
    RecordingAlertSink(const RecordingAlertSink&) = delete;
    RecordingAlertSink& operator=(const RecordingAlertSink&) = delete;

    // Records the alert and answers with the next scripted index, 0 (the default button)
    // when the script is used up.
    int Go(const std::string& text, const std::vector<std::string>& buttons) override;

    // The indices the next alerts answer with, in order; replaces what is left of the script.
    void ScriptAnswers(std::deque<int> answers);

    std::vector<Alert> Alerts() const;
    std::vector<std::string> Texts() const;
    size_t Count() const;
    // Forgets the alerts seen so far.
    void Clear();

private:
    AlertSink* previous_;
    mutable std::mutex mutex_;
    std::vector<Alert> alerts_;
    std::deque<int> answers_;
};
