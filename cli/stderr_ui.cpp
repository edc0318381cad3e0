/*
 * Turns messages, questions and progress into stderr text. PlainLines makes any message text
 * printable, escaping stray bytes as \xHH. StderrLines is a streambuf that cuts the bytes it
 * receives into lines, gives each line a prefix and holds back an error line and everything after
 * it until the next error line, finish() or settle(); so only the last error keeps "error: ".
 * StderrUi answers dialogs from preset answers or the terminal and prints messages, which
 * StderrLines can then filter. It also draws a progress bar whose filled part never shrinks within
 * a command, because every new range starts where the bar already stands.
 */
#include "cli/stderr_ui.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace velsetup::cli {

namespace {

// The length of the valid UTF-8 sequence of two to four bytes at text[i], or 0.
std::size_t Utf8Length(const std::string& text, std::size_t i) {
    // A lead byte of 0xC2–0xDF, 0xE0–0xEF or 0xF0–0xF4 gives the length; each following byte must
    // have the form 10xxxxxx. For example, C3 A9 gives 2, and C3 41 gives 0.
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    } else {
        return 0;
    }
    if (i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

}  // namespace

std::string PlainLines(const std::string& text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // A CR is dropped only when an LF follows it, so "a\r\nb" becomes "a\nb"; a lone CR is escaped
    // as \x0D.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        if (b == '\n' || b == '\t' || (b >= 0x20 && b < 0x7F)) {
            out += text[i];
        } else if (const std::size_t length = b >= 0x80 ? Utf8Length(text, i) : 0; length > 0) {
            out.append(text, i, length);
            // Skips the rest of the sequence; the loop's own ++i supplies the last step.
            i += length - 1;
        } else {
            // The high and low nibbles each index kDigits: 0x1B becomes "\x1B".
            out += "\\x";
            out += kDigits[b >> 4];
            out += kDigits[b & 0x0F];
        }
    }
    return out;
}

bool ProgressBarAllowed(bool stderrIsTerminal, const char* term) {
    // Returns false for a null TERM, an empty TERM or "dumb".
    return stderrIsTerminal && term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

namespace {

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

}  // namespace

void StderrLines::write(const std::string& text) {
    // Writes straight to the target buffer, past all line handling; the callers add the newline.
    target_->sputn(text.data(), static_cast<std::streamsize>(text.size()));
}

// Called once per complete line, without its newline.
void StderrLines::line(std::string text) {
    if (StartsWith(text, "error: ")) {
        // Counted even when this error is later demoted to an info line.
        ++errorLines_;
        if (!held_.empty()) {
            // The earlier error becomes part of the story; the new one says what failed.
            held_.front().replace(0, 7, "info: ");
            for (const std::string& h : held_) {
                if (!(quiet_ && StartsWith(h, "info: "))) {
                    write(h + "\n");
                }
            }
            held_.clear();
            target_->pubsync();
        }
        // The new error starts a fresh held group; later lines queue behind it and keep their
        // order.
        held_.push_back(std::move(text));
        return;
    }
    if (!StartsWith(text, "warning: ") && !StartsWith(text, "info: ")) {
        text = "info: " + text;
    }
    // While an error is held, lines queue behind it. The quiet filter is applied only when they
    // are written, so a demoted error line is dropped under quiet too.
    if (!held_.empty()) {
        held_.push_back(std::move(text));
        return;
    }
    if (quiet_ && StartsWith(text, "info: ")) {
        return;
    }
    write(text + "\n");
    target_->pubsync();
}

void StderrLines::finish() {
    // A last line without a newline still goes through line(), so it gets its prefix. If it is an
    // error line, it first demotes the held error.
    if (!partial_.empty()) {
        line(std::exchange(partial_, {}));
    }
    for (const std::string& h : held_) {
        if (!(quiet_ && StartsWith(h, "info: "))) {
            write(h + "\n");
        }
    }
    held_.clear();
    target_->pubsync();
}

// Unlike finish(), this leaves partial_ in place and always demotes the held error line.
void StderrLines::settle() {
    if (held_.empty()) {
        return;
    }
    held_.front().replace(0, 7, "info: ");  // held lines start at an error line
    for (const std::string& h : held_) {
        if (!(quiet_ && StartsWith(h, "info: "))) {
            write(h + "\n");
        }
    }
    held_.clear();
    target_->pubsync();
}

StderrLines::int_type StderrLines::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        // Returns a value other than eof, which tells the stream that an eof passed to overflow
        // succeeded; nothing is written.
        return traits_type::not_eof(c);
    }
    const char ch = traits_type::to_char_type(c);
    xsputn(&ch, 1);
    return c;
}

std::streamsize StderrLines::xsputn(const char* s, std::streamsize n) {
    for (std::streamsize i = 0; i < n; ++i) {
        // The newline ends the line and is not stored; write() adds it back.
        if (s[i] == '\n') {
            line(std::exchange(partial_, {}));
        } else {
            partial_ += s[i];
        }
    }
    // Always reports all n characters as taken, even those still waiting in partial_.
    return n;
}

int StderrLines::sync() {
    // Only whole lines are written (std::cerr flushes after every insertion).
    return target_->pubsync();
}

StderrUi::StderrUi(std::ostream& err) : err_(err) {}

void StderrUi::showMessage(MessageKind kind, const std::string& text) {
    const char* prefix = "info: ";
    // cause_ moves from Next to Shown at the first error. Later errors print with "info: " and
    // skip errors_ and lastError_.
    if (kind == MessageKind::Error && cause_ == Cause::Shown) {
        prefix = "info: ";  // a consequence of the failure already reported
    } else if (kind == MessageKind::Error) {
        prefix = "error: ";
        ++errors_;
        lastError_ = PlainLines(text);
        if (cause_ == Cause::Next) {
            cause_ = Cause::Shown;
        }
    } else if (kind == MessageKind::Warning) {
        prefix = "warning: ";
    } else if (quiet_) {
        // Info messages under quiet return before clearProgress(), so the bar stays drawn.
        return;
    }
    clearProgress();
    // One line per line of the text: the first says what it is; the rest of an error goes on
    // "info: " lines (one failure, one error line), the rest of a warning stays a warning.
    const std::string rest = kind == MessageKind::Warning ? "warning: " : "info: ";
    std::string lines = PlainLines(text);
    std::size_t start = 0;
    bool first = true;
    for (;;) {
        const std::size_t end = lines.find('\n', start);
        const std::string part =
            lines.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Blank inner lines are skipped, but the first line is always printed: "a\n\nb" as an
        // error prints "error: a" and then "info: b".
        if (!part.empty() || first) {
            err_ << (first ? prefix : rest.c_str()) << part << '\n';
        }
        first = false;
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    err_ << std::flush;
}

bool StderrUi::askYesNo(const std::string& text) {
    clearProgress();
    if (quiet_) {
        // Nothing is read: the preset yes_ is the answer, and outside quiet it is echoed after the
        // question.
        return yes_;
    }
    err_ << "info: " << PlainLines(text) << (yes_ ? " yes" : " no") << '\n' << std::flush;
    return yes_;
}

std::optional<std::string> StderrUi::askLine(const std::string& prompt) {
    clearProgress();
    // The question on a line of its own: stderr is written line by line.
    err_ << "info: " << prompt << '\n' << std::flush;
    std::string line;
    if (in_ == nullptr || !std::getline(*in_, line)) {
        return std::nullopt;
    }
    // Drops the CR of a CRLF line ending from the terminal.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

std::optional<int> StderrUi::askChoice(const std::string& caption, const std::string& text,
                                       const std::vector<std::string>& buttons) {
    clearProgress();
    if (!ask_) {
        // A preset index outside the buttons counts as no answer: the choice is closed and printed
        // as "(closed)".
        const bool chosen =
            choice_ && *choice_ >= 0 && static_cast<std::size_t>(*choice_) < buttons.size();
        if (quiet_) {
            return chosen ? choice_ : std::nullopt;
        }
        err_ << "info: " << PlainLines(text) << " "
             << (chosen ? buttons[static_cast<std::size_t>(*choice_)] : "(closed)") << '\n'
             << std::flush;
        return chosen ? choice_ : std::nullopt;
    }
    err_ << "info: " << caption << ": " << PlainLines(text) << '\n';
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        err_ << "info:   " << i + 1 << ") " << buttons[i] << '\n';
    }
    // Asks again until it gets a number from 1 to the button count; atoi turns text that is not a
    // number into 0, which is rejected. With 3 buttons, "2" returns index 1. The end of input
    // returns nullopt.
    for (;;) {
        const auto line = askLine("Choose 1-" + std::to_string(buttons.size()) + ": ");
        if (!line) {
            return std::nullopt;
        }
        const int n = std::atoi(line->c_str());
        if (n >= 1 && static_cast<std::size_t>(n) <= buttons.size()) {
            return n - 1;
        }
    }
}

std::optional<std::string> StderrUi::inputBox(const std::string& caption, const std::string& prompt,
                                              const std::string&) {
    // Queued answers come first, then the terminal when asking is on, and then the single preset
    // answer.
    if (!inputs_.empty()) {
        std::string next = inputs_.front();
        inputs_.pop_front();
        return next;
    }
    if (ask_) {
        return askLine(caption + ": " + prompt + ": ");
    }
    return input_;
}

std::optional<std::string> StderrUi::openFileName(const std::string& title, const std::string&) {
    // A preset file name wins; the terminal is asked only when there is none.
    if (!file_ && ask_) {
        return askLine(title + " (file name): ");
    }
    return file_;
}

std::optional<std::string> StderrUi::saveFileName(const std::string& title, const std::string&,
                                                  const std::string&) {
    if (!file_ && ask_) {
        return askLine(title + " (file name): ");
    }
    return file_;
}

void StderrUi::setActivityText(const std::string& text) {
    // An empty text clears the bar's label, but lastActivity_ keeps the last non-empty one.
    activity_ = text;
    if (!text.empty()) {
        lastActivity_ = text;
    }
    if (verbose_ && !quiet_ && !text.empty()) {
        clearProgress();
        err_ << "info: " << text << '\n' << std::flush;
    }
    drawProgress();
}

void StderrUi::setProgressMax(int maximum) {
    maximum_ = maximum;
    position_ = 0;
    // The new range starts where the bar stands, so its 0 maps to the current fill.
    rangeStart_ = drawnFraction_;
    if (maximum_ == 0) {
        clearProgress();
    } else {
        drawProgress();
    }
}

void StderrUi::setProgressPosition(int position) {
    // The position is clamped to 0..maximum_; a negative maximum_ clamps it to 0.
    position_ = std::clamp(position, 0, std::max(maximum_, 0));
    drawProgress();
}

void StderrUi::drawProgress() {
    if (!showProgress_ || quiet_ || maximum_ <= 0) {
        return;
    }
    // This range fills the part of the bar that the earlier ranges of the command left.
    const double fraction =
        std::max(drawnFraction_,
                 rangeStart_ + (1.0 - rangeStart_) * static_cast<double>(position_) / maximum_);
    // Example: maximum 10 at position 5 fills 0.5. setProgressMax(4) then sets rangeStart_ to 0.5,
    // and position 2 gives 0.5 + 0.5 × 2/4 = 0.75, that is 22 of 30 cells. std::max keeps the fill
    // from dropping.
    drawnFraction_ = fraction;
    constexpr int kWidth = 30;
    const int filled = std::clamp(static_cast<int>(fraction * kWidth), 0, kWidth);
    std::string line = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(kWidth - filled), ' ') + "] " +
                       activity_.substr(0, 40);
    std::ostream& out = progress_ != nullptr ? *progress_ : err_;
    // The carriage return redraws the same line, and "\033[K" erases what a longer earlier label
    // left behind.
    out << line << "\033[K" << std::flush;
    progressDrawn_ = true;
}

void StderrUi::clearProgress() {
    if (progressDrawn_) {
        std::ostream& out = progress_ != nullptr ? *progress_ : err_;
        // Leaves the cursor at the start of an empty line, so the next text line takes the bar's
        // place.
        out << "\r\033[K" << std::flush;
        progressDrawn_ = false;
    }
}

}  // namespace velsetup::cli
