// Fuzz target: arbitrary bytes from the bench meter as the reply to "READ?".
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/calibration/tti1906.h"
#include "reply_port.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using velsetup::fuzz::FuzzTime;
    using velsetup::fuzz::ReplyPort;
    // current stays null while the meter is built, so pumping delivers nothing until it points at
    // the port.
    ReplyPort* current = nullptr;
    FuzzTime time(current);
    ReplyPort port(velsetup::ByteView(data, size));
    // The one FuzzTime acts as both clock and event pump, so each pumped round delivers up to
    // seven more reply bytes.
    velsetup::TTTi1906Form meter(port, time, time);
    current = &port;
    double value = 0;
    (void)meter.ReadMeasurement(value);
    (void)velsetup::MeterReadingValue(
        std::string_view(reinterpret_cast<const char*>(data), size < 11 ? size : 11));
    return 0;
}
