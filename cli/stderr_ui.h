// The command-line tool's user-interface port: dialogs go to stderr as "error: ", "warning: " or
// "info: " lines, questions are answered from the command line, and the progress bar is drawn on
// stderr when it is a terminal.
#pragma once

#include <deque>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "core/ui/user_interface.h"

namespace velsetup::cli {

class StderrUi : public UserInterface {
  public:
    explicit StderrUi(std::ostream& err = std::cerr);

    void showMessage(MessageKind kind, const std::string& text) override;
    bool askYesNo(const std::string& text) override;
    std::optional<int> askChoice(const std::string& caption, const std::string& text,
                                 const std::vector<std::string>& buttons) override;
    std::optional<std::string> inputBox(const std::string& caption, const std::string& prompt,
                                        const std::string& defaultText) override;
    std::optional<std::string> openFileName(const std::string& title,
                                            const std::string& filter) override;
    std::optional<std::string> saveFileName(const std::string& title, const std::string& filter,
                                            const std::string& defaultExtension) override;
    void setActivityText(const std::string& text) override;
    std::string activityText() const override { return activity_; }
    void setActivityLamp(bool) override {}
    void setProgressMax(int maximum) override;
    void setProgressPosition(int position) override;
    void stepProgress() override { setProgressPosition(position_ + 1); }

    // Answers of the command line: the Yes/No answer, the input box's text, the file name.
    void setYesNoAnswer(bool yes) { yes_ = yes; }
    void setInputAnswer(std::optional<std::string> text) { input_ = std::move(text); }
    void setFileAnswer(std::optional<std::string> path) { file_ = std::move(path); }
    // Input box answers taken in turn before the single answer above.
    void queueInputAnswer(std::string text) { inputs_.push_back(std::move(text)); }
    // The answer of a question with its own buttons (its index); nullopt closes it.
    void setChoiceAnswer(std::optional<int> index) { choice_ = index; }
    // Questions without an answer from the command line are asked on the terminal (stdin).
    void setAskOnTerminal(bool ask, std::istream* in = &std::cin) {
        ask_ = ask;
        in_ = in;
    }
    void setShowProgress(bool show) { showProgress_ = show; }
    // Prints activity texts as "info: " lines (verbose mode).
    void setVerbose(bool verbose) { verbose_ = verbose; }
    bool verbose() const { return verbose_; }
    int errorCount() const { return errors_; }
    // The text of the last error message (empty when none).
    const std::string& lastError() const { return lastError_; }
    // The last step's activity text (kept after the sequence clears the panel).
    const std::string& lastActivity() const { return lastActivity_; }

  private:
    void drawProgress();
    void clearProgress();
    // Prints the prompt and reads one line from the terminal; nullopt at its end.
    std::optional<std::string> askLine(const std::string& prompt);

    std::ostream& err_;
    bool yes_ = false;
    std::optional<std::string> input_;
    std::optional<std::string> file_;
    std::deque<std::string> inputs_;
    std::optional<int> choice_;
    bool ask_ = false;
    std::istream* in_ = &std::cin;
    std::string lastError_;
    std::string activity_;
    std::string lastActivity_;
    bool showProgress_ = false;
    bool verbose_ = false;
    bool progressDrawn_ = false;
    int maximum_ = 0;
    int position_ = 0;
    int errors_ = 0;
};

// A message text as one or more stderr lines: CR LF breaks become new lines, and bytes that are
// not printable text (a unit's reply shown in a message) are written as \xHH.
std::string PlainLines(const std::string& text);

}  // namespace velsetup::cli
