// A user-interface port that records every message and answers questions from a script: the
// tests' stand-in for dialogs, and the base of the command-line tool's stderr interface.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/ui/user_interface.h"

namespace velsetup {

// Each record is one showMessage call. The defaulted == lets tests compare whole vectors of
// messages at once.
struct RecordedMessage {
    MessageKind kind;
    std::string text;
    bool operator==(const RecordedMessage&) const = default;
};

// Every question is recorded before it is answered. The answer comes from the front of that
// question's own deque, and an empty deque answers as a refused or closed dialog.
class RecordingUi : public UserInterface {
  public:
    void showMessage(MessageKind kind, const std::string& text) override {
        messages.push_back({kind, text});
    }
    bool askYesNo(const std::string& text) override {
        questions.push_back(text);
        // When no scripted answer is left, the question is answered No.
        if (yesNoAnswers.empty()) {
            return false;
        }
        const bool answer = yesNoAnswers.front();
        yesNoAnswers.pop_front();
        return answer;
    }
    std::optional<int> askChoice(const std::string& caption, const std::string& text,
                                 const std::vector<std::string>& buttons) override {
        // The caption, text and button captions are joined with '|' so each question can be
        // compared as one string.
        std::string asked = caption + "|" + text;
        for (const auto& b : buttons) {
            asked += "|" + b;
        }
        choices.push_back(asked);
        if (choiceAnswers.empty()) {
            return std::nullopt;
        }
        const auto answer = choiceAnswers.front();
        choiceAnswers.pop_front();
        return answer;
    }
    std::optional<std::string> inputBox(const std::string& caption, const std::string& prompt,
                                        const std::string&) override {
        // The default text is not recorded, only the caption and prompt.
        inputPrompts.push_back(caption + "|" + prompt);
        return Next(inputAnswers);
    }
    std::optional<std::string> openFileName(const std::string& title, const std::string&) override {
        // Open and save dialogs share fileDialogs and fileAnswers, so scripted answers are
        // consumed in the combined order of both kinds.
        fileDialogs.push_back(title);
        return Next(fileAnswers);
    }
    std::optional<std::string> saveFileName(const std::string& title, const std::string&,
                                            const std::string&) override {
        fileDialogs.push_back(title);
        return Next(fileAnswers);
    }
    void setActivityText(const std::string& text) override {
        // activity holds only the latest text, while activityHistory keeps every text in order.
        activity = text;
        activityHistory.push_back(text);
    }
    std::string activityText() const override { return activity; }
    void setActivityLamp(bool on) override { lamp = on; }
    void setProgressMax(int maximum) override { progressMax = maximum; }
    void setProgressPosition(int position) override {
        progress = position;
        positionHistory.push_back(position);
    }
    // stepProgress raises the position and counts the step but does not add to positionHistory.
    // That history records only setProgressPosition calls.
    void stepProgress() override { ++progress, ++steps; }

    // Returns the message texts in call order, without their kinds.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& m : messages) {
            out.push_back(m.text);
        }
        return out;
    }

    std::vector<RecordedMessage> messages;
    std::vector<std::string> questions;
    std::vector<std::string> inputPrompts;
    std::vector<std::string> fileDialogs;
    std::deque<bool> yesNoAnswers;
    // Each choice question as "caption|text|button|button...", and the scripted answers
    // (nullopt: the dialog is closed; none left: closed too).
    std::vector<std::string> choices;
    std::deque<std::optional<int>> choiceAnswers;
    // A nullopt entry scripts a cancel.
    std::deque<std::optional<std::string>> inputAnswers;
    std::deque<std::optional<std::string>> fileAnswers;
    std::string activity;
    std::vector<std::string> activityHistory;
    std::vector<int> positionHistory;
    bool lamp = false;
    int progressMax = 0;
    int progress = 0;
    int steps = 0;

  private:
    // Shared by the input and file dialogs, this pops the front answer, or gives nullopt when none
    // is left.
    static std::optional<std::string> Next(std::deque<std::optional<std::string>>& answers) {
        if (answers.empty()) {
            return std::nullopt;
        }
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

}  // namespace velsetup
