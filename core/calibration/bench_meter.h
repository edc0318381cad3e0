// The bench multimeter as the production procedures see it: select DC volts, select a range,
// read one measurement. The serial driver and the simulated meter of the tests implement it.
#pragma once

#include <cstdint>

namespace velsetup {

class BenchMeter {
  public:
    virtual ~BenchMeter() = default;

    // Each sends its command and waits for no reply.
    virtual void SelectVDC() = 0;
    virtual void SelectRange(std::uint8_t range) = 0;
    // Asks for one reading; false (value unchanged) when none came or it was malformed.
    [[nodiscard]] virtual bool ReadMeasurement(double& value) = 0;
};

}  // namespace velsetup
