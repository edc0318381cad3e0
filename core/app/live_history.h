// The last minute of the live speed and satellite count, for the Diagnostics page's plot: samples
// taken from the live cells' texts, kept while they are younger than the window.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

namespace velsetup {

struct LiveSample {
    std::int64_t atMs = 0;
    double speed = 0.0;
    double satellites = 0.0;
};

class LiveHistory {
  public:
    static constexpr std::int64_t kWindowMs = 60'000;

    // Adds a sample read from the cells' texts; a cell that does not hold a number (empty, a
    // placeholder of another form) adds nothing. Samples older than the window are dropped.
    void Add(std::int64_t atMs, std::string_view speedCell, std::string_view satellitesCell);
    void Clear() { samples_.clear(); }
    const std::deque<LiveSample>& Samples() const { return samples_; }

  private:
    std::deque<LiveSample> samples_;
};

// The number at the start of a cell's text, written with "." or "," as the decimal separator
// ("12.50", "12,50", "07"); nullopt when the text does not start with one.
std::optional<double> CellNumber(std::string_view text);

}  // namespace velsetup
