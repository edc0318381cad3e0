// Fuzz target: arbitrary bytes from the frequency counter as the reply to "MEAS:FREQ?".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/calibration/frequency_counter.h"
#include "reply_port.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using velsetup::fuzz::FuzzTime;
    using velsetup::fuzz::ReplyPort;
    ReplyPort* current = nullptr;
    FuzzTime time(current);
    ReplyPort port(velsetup::ByteView(data, size));
    velsetup::SerialFrequencyCounter counter(port, time, time);
    current = &port;
    std::string error;
    const std::optional<double> reading = counter.ReadFrequency(error);
    // A reading is a frequency in the counter's range, or an error says why there is none.
    if (reading ? !(*reading >= velsetup::SerialFrequencyCounter::kLowestHz &&
                    *reading <= velsetup::SerialFrequencyCounter::kHighestHz)
                : error.empty()) {
        __builtin_trap();
    }
    (void)velsetup::CounterReadingValue(
        std::string_view(reinterpret_cast<const char*>(data), size < 24 ? size : 24));
    return 0;
}
