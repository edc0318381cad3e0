/*
 * Parses the live speed and satellite cells into timestamped samples and keeps a sliding window of
 * them; Add relies on CellNumber to reject cells without a leading number.
 */
#include "core/app/live_history.h"

#include <charconv>
#include <string>

namespace velsetup {

std::optional<double> CellNumber(std::string_view text) {
    std::string number;
    for (const char c : text) {
        // A minus counts only as the first character, so "-3" reads as -3 and "3-5" stops at 3.
        if ((c >= '0' && c <= '9') || (c == '-' && number.empty())) {
            number += c;
        } else if ((c == '.' || c == ',') && number.find('.') == std::string::npos) {
            number += '.';
        } else {
            break;
        }
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end == number.data()) {
        return std::nullopt;
    }
    return value;
}

void LiveHistory::Add(std::int64_t atMs, std::string_view speedCell,
                      std::string_view satellitesCell) {
    const std::optional<double> speed = CellNumber(speedCell);
    const std::optional<double> satellites = CellNumber(satellitesCell);
    if (speed && satellites) {
        samples_.push_back({atMs, *speed, *satellites});
    }
    // Trimming runs even when the new sample was rejected; a sample exactly kWindowMs old stays,
    // because the test is strict.
    while (!samples_.empty() && samples_.front().atMs < atMs - kWindowMs) {
        samples_.pop_front();
    }
}

}  // namespace velsetup
