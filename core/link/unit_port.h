// The unit's serial port as the rest of the program uses it: the chosen device, its rate, and
// the frame send operation of the link.
#pragma once

#include <cstdint>
#include <string>

#include "core/link/bytes.h"
#include "core/link/clock.h"
#include "core/link/serial_port.h"

namespace velsetup {

class UnitPort {
  public:
    UnitPort(SerialPort& port, EventPump& pump) : port_(port), pump_(pump) {}

    SerialPort& port() { return port_; }

    // Purges the input queue, writes the frame, then runs pending events until the output
    // queue is empty. Everything still waiting from the unit is thrown away.
    void SendFrame(ByteView frame);

  private:
    SerialPort& port_;
    EventPump& pump_;
};

}  // namespace velsetup
