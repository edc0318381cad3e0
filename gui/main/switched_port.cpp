// The unit's port over the line chosen now.
#include "gui/main/switched_port.h"

namespace velsetup {

// The port takes the line's data and open/close events from the start.
SwitchedPort::SwitchedPort(SerialPort& line) : line_(&line) {
    connectLine();
}

SwitchedPort::~SwitchedPort() {
    // Clearing the handlers stops the line from calling into this destroyed port.
    line_->setDataReceivedHandler({});
    line_->setOpenCloseHandler({});
}

void SwitchedPort::connectLine() {
    line_->setDataReceivedHandler([this](std::size_t count) { notifyDataReceived(count); });
    line_->setOpenCloseHandler([this](bool open) { notifyOpenClose(open); });
}

void SwitchedPort::attach(SerialPort& line) {
    // Attaching the current line again leaves it open and keeps its handlers.
    if (&line == line_) {
        return;
    }
    // The old line is closed, and the new one is left to be opened by its caller.
    line_->close();
    line_->setDataReceivedHandler({});
    line_->setOpenCloseHandler({});
    line_ = &line;
    connectLine();
}

}  // namespace velsetup
