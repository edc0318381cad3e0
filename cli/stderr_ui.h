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
    // Where the progress bar is drawn (the terminal itself, past any line filter); err by
    // default.
    void setProgressStream(std::ostream* stream) { progress_ = stream; }
    // No "info: " lines and no progress bar.
    void setQuiet(bool quiet) { quiet_ = quiet; }
    // Prints activity texts as "info: " lines (verbose mode).
    void setVerbose(bool verbose) { verbose_ = verbose; }
    bool verbose() const { return verbose_; }
    int errorCount() const { return errors_; }
    // The text of the last error message (empty when none).
    const std::string& lastError() const { return lastError_; }
    // After a sequence failed: the next error shown is the cause and stays an error; any error
    // after it (the clean-up's) is shown on info lines. false returns to normal.
    void setCauseOfFailure(bool failed) { cause_ = failed ? Cause::Next : Cause::None; }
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
    std::ostream* progress_ = nullptr;
    bool showProgress_ = false;
    bool quiet_ = false;
    // The bar's filled fraction as last drawn: a new range fills what is left of the bar, so the
    // bar never runs backwards within a command.
    double drawnFraction_ = 0.0;
    double rangeStart_ = 0.0;
    bool verbose_ = false;
    bool progressDrawn_ = false;
    int maximum_ = 0;
    int position_ = 0;
    int errors_ = 0;
    enum class Cause { None, Next, Shown };
    Cause cause_ = Cause::None;
};

// Whether the progress bar may be drawn: stderr is a terminal that understands carriage
// returns and erase-line sequences (TERM is set and not "dumb").
bool ProgressBarAllowed(bool stderrIsTerminal, const char* term);

// The rules every line on stderr follows, applied as the lines pass:
// - every line starts with "error: ", "warning: " or "info: " (a line without one is an
//   "info: " line, the rest of a message that spans lines);
// - a run prints exactly one "error: " line, the last one: an earlier error line becomes an
//   "info: " line when a later one arrives. So an error line and what follows it are held
//   back until the next error line or finish();
// - with quiet set, "info: " lines are dropped.
// Only whole lines are written: a question to the terminal is a line of its own.
class StderrLines : public std::streambuf {
  public:
    explicit StderrLines(std::streambuf* target) : target_(target) {}
    ~StderrLines() override { finish(); }
    void setQuiet(bool quiet) { quiet_ = quiet; }
    // Writes what is held back (the last error line stays an error line).
    void finish();
    // Writes what is held back with its error line as an info line: a command that goes on
    // after a failure it has summed up (the station after a failed unit) shows it at once.
    void settle();
    int errorLines() const { return errorLines_; }

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

  private:
    void line(std::string text);
    void write(const std::string& text);
    std::streambuf* target_;
    std::string partial_;
    std::vector<std::string> held_;
    bool quiet_ = false;
    int errorLines_ = 0;
};

// A message text as one or more stderr lines: CR LF breaks become new lines, and bytes that are
// not printable text (a unit's reply shown in a message) are written as \xHH.
std::string PlainLines(const std::string& text);

}  // namespace velsetup::cli
