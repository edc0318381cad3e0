// What a setup sequence needs from the window that starts it: the pages, the Write Settings and
// Disconnect items, the stop request, the unit port's label, and the live-data handler.
#pragma once

#include <string>

namespace velsetup {

class SequenceHost {
  public:
    virtual ~SequenceHost() = default;

    // False hides and resets the pages; true fills and shows them from the unit record.
    virtual void ShowSettings(bool connected) = 0;
    virtual void SetApplyEnabled(bool enabled) = 0;
    virtual void SetDisconnectEnabled(bool enabled) = 0;
    // Close pressed during a sequence; the baud-rate search stops at the end of its attempt.
    virtual bool StopRequested() const = 0;
    virtual void SetStopRequested(bool requested) = 0;
    virtual void SetSequenceFailed(bool failed) = 0;
    // The main timer is idle while a sequence runs.
    virtual void SetTimerEnabled(bool enabled) = 0;
    // Hands the port's data-received event back to the live-stream decoder after the sequence.
    virtual void AttachLiveStream() = 0;
    // Empties the live-stream decoder's buffer.
    virtual void ClearRxBuffer() = 0;
    // How the unit's port is named in messages: "COM 3" on Windows, the device path on Linux.
    virtual std::string PortLabel() const = 0;
    // The port could not be opened: no port is chosen any more.
    virtual void ForgetPort() = 0;
};

}  // namespace velsetup
