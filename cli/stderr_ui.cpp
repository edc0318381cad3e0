#include "cli/stderr_ui.h"

#include <algorithm>

namespace velsetup::cli {

std::string PlainLines(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        out += text[i];
    }
    return out;
}

StderrUi::StderrUi(std::ostream& err) : err_(err) {}

void StderrUi::showMessage(MessageKind kind, const std::string& text) {
    clearProgress();
    const char* prefix = "info: ";
    if (kind == MessageKind::Error) {
        prefix = "error: ";
        ++errors_;
    } else if (kind == MessageKind::Warning) {
        prefix = "warning: ";
    }
    err_ << prefix << PlainLines(text) << '\n' << std::flush;
}

bool StderrUi::askYesNo(const std::string& text) {
    clearProgress();
    err_ << "info: " << PlainLines(text) << (yes_ ? " yes" : " no") << '\n' << std::flush;
    return yes_;
}

std::optional<std::string> StderrUi::inputBox(const std::string&, const std::string&,
                                              const std::string&) {
    return input_;
}

std::optional<std::string> StderrUi::openFileName(const std::string&, const std::string&) {
    return file_;
}

std::optional<std::string> StderrUi::saveFileName(const std::string&, const std::string&,
                                                  const std::string&) {
    return file_;
}

void StderrUi::setActivityText(const std::string& text) {
    activity_ = text;
    if (verbose_ && !text.empty()) {
        clearProgress();
        err_ << "info: " << text << '\n' << std::flush;
    }
    drawProgress();
}

void StderrUi::setProgressMax(int maximum) {
    maximum_ = maximum;
    position_ = 0;
    if (maximum_ == 0) {
        clearProgress();
    } else {
        drawProgress();
    }
}

void StderrUi::setProgressPosition(int position) {
    position_ = std::clamp(position, 0, std::max(maximum_, 0));
    drawProgress();
}

void StderrUi::drawProgress() {
    if (!showProgress_ || maximum_ <= 0) {
        return;
    }
    constexpr int kWidth = 30;
    const int filled = position_ * kWidth / maximum_;
    std::string line = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(kWidth - filled), ' ') + "] " +
                       activity_.substr(0, 40);
    err_ << line << "\033[K" << std::flush;
    progressDrawn_ = true;
}

void StderrUi::clearProgress() {
    if (progressDrawn_) {
        err_ << "\r\033[K" << std::flush;
        progressDrawn_ = false;
    }
}

}  // namespace velsetup::cli
