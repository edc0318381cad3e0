/*
 * Sends frames on the unit's serial port and waits until the output queue has drained.
 */
#include "core/link/unit_port.h"

namespace velsetup {

void UnitPort::SendFrame(ByteView frame) {
    port_.purgeInput();
    port_.write(frame);
    while (port_.isOpen() && port_.bytesWaitingOut() > 0) {
        pump_.pumpOnce();
    }
}

}  // namespace velsetup
