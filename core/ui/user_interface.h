// The user-interface port: every dialog, the activity text and the progress bar go through it,
// so the GUI shows them in widgets, the command-line tool on stderr, and tests record them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velsetup {

enum class MessageKind { Error, Warning, Information };

class UserInterface {
  public:
    virtual ~UserInterface() = default;

    // A modal message with one OK button.
    virtual void showMessage(MessageKind kind, const std::string& text) = 0;
    // A Yes/No question; true for Yes.
    virtual bool askYesNo(const std::string& text) = 0;
    // A question with its own buttons (captions in order): the index of the button chosen, or
    // nullopt when the dialog was closed. Faces without such a dialog close it.
    virtual std::optional<int> askChoice(const std::string& caption, const std::string& text,
                                         const std::vector<std::string>& buttons) {
        (void)caption, (void)text, (void)buttons;
        return std::nullopt;
    }
    // An input box; nullopt when cancelled.
    virtual std::optional<std::string> inputBox(const std::string& caption,
                                                const std::string& prompt,
                                                const std::string& defaultText) = 0;
    // File dialogs; nullopt when cancelled. filter as "Config files (*.sscfg)".
    virtual std::optional<std::string> openFileName(const std::string& title,
                                                    const std::string& filter) = 0;
    virtual std::optional<std::string> saveFileName(const std::string& title,
                                                    const std::string& filter,
                                                    const std::string& defaultExtension) = 0;

    // The activity panel of the status bar.
    virtual void setActivityText(const std::string& text) = 0;
    virtual std::string activityText() const = 0;
    // The activity lamp, on while the unit's bytes arrive during a sequence.
    virtual void setActivityLamp(bool on) = 0;

    // The progress bar of the status bar.
    virtual void setProgressMax(int maximum) = 0;
    virtual void setProgressPosition(int position) = 0;
    virtual void stepProgress() = 0;

    // The unit accepted a new operating mode (3 test, 4 normal, 5 calibration); windows that
    // show the unit's mode follow it. Nothing to show by default.
    virtual void showUnitMode(std::uint8_t /*mode*/) {}
};

}  // namespace velsetup
