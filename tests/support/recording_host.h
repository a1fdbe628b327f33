/*
 * While an instance lives it is the engine's host: the constructor installs it and keeps the host
 * it replaced, and the destructor puts that one back, so hosts made in one scope must end in
 * reverse order. Every status, box and error text is appended to its public vector in the order
 * sent, with on_status called for each status.
 */
#pragma once
// An engine host that records what the engine says and answers boxes from a script.
#include "engine/host.h"

#include <functional>
#include <string>
#include <vector>

namespace trimora::test {

struct Box {
    std::string text;
    std::string caption;
    MessageButtons buttons;
};

class RecordingHost : public EngineHost {
  public:
    RecordingHost() { previous_ = set_engine_host(this); }
    ~RecordingHost() override { set_engine_host(previous_); }

    void show_status(const std::string& text) override {
        statuses.push_back(text);
        if (on_status) on_status(text);
    }
    MessageAnswer message_box(const std::string& text, const std::string& caption,
                              MessageButtons buttons) override {
        boxes.push_back({text, caption, buttons});
        // Only a Yes/No box gets the scripted answer; any other box gets Ok.
        return buttons == MessageButtons::YesNo ? answer : MessageAnswer::Ok;
    }
    void error_output(const std::string& text) override { errors.push_back(text); }

    std::vector<std::string> statuses;
    std::vector<Box> boxes;
    std::vector<std::string> errors;
    MessageAnswer answer = MessageAnswer::Yes;
    std::function<void(const std::string&)> on_status;

  private:
    EngineHost* previous_;
};

} // namespace trimora::test
