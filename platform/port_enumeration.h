// The machine's serial ports: the system's list (through QSerialPortInfo) and the
// exclusive-open probe that tells whether another program holds a port.
#pragma once

#include <string>
#include <vector>

#include "core/link/port_menu.h"

namespace velsetup {

struct SystemPortList {
    // False when the system's list of serial ports could not be read.
    bool available = true;
    std::vector<PortEntry> ports;
};

// The ports the system lists, ordered by device path (numbers in names compare as numbers), with
// device path, system name, USB vendor and product identifiers, description and manufacturer.
// Windows: the values of the serial port map in its order (device "COM3", system name the
// value's name such as "\Device\Serial0"); not available when the map cannot be read.
// probeOk is left false: probe with CheckPort where PortNeedsProbe says so.
// A chosen device that the system does not list but that exists (a pseudo-terminal such as the
// simulated unit's) is added at the end with an empty system name, so it can be chosen again; a
// chosen link (/dev/serial/by-id/...) to a listed port takes that port's place.
SystemPortList ListPorts(const std::string& chosenDevice = {});

// Opens the device for reading and writing, exclusively, and closes it again at once.
// Returns 0 when that worked, else the system's error code (EBUSY or EWOULDBLOCK: another program
// holds it; EACCES: no permission; ENOENT: no such device. Windows: ERROR_ACCESS_DENIED: in use;
// ERROR_FILE_NOT_FOUND: no such port).
int CheckPort(const std::string& device);

// The reason, in plain words, why the device could not be opened, given the system's error code
// of the attempt (0 when the system opened it and the port setup failed: then fallback is used).
std::string PortOpenFailureText(const std::string& device, int systemError,
                                const std::string& fallback);

}  // namespace velsetup
