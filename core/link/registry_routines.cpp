// Option read/write rules and the start-up options.
#include "core/link/registry_routines.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace velsetup {

namespace {

// Whether the options key holds a value of exactly this name. A missing key or value is
// written with the default when asked to (the key created first); Failed when the key's names
// cannot be listed.
enum class Lookup { Found, Missing, Failed };

// Names are compared exactly, letter case included, against the listed names. A value stored under
// another case counts as Missing, and the default is written for it. When the key is absent, the
// result is Missing even after the default was written.
template <typename Write>
Lookup FindValue(OptionStore& store, std::string_view name, bool writeDefaultIfMissing,
                 Write writeDefault) {
    if (!store.keyExists()) {
        if (writeDefaultIfMissing && store.createKey()) {
            writeDefault();
        }
        return Lookup::Missing;
    }
    const auto names = store.valueNames();
    if (!names) {
        return Lookup::Failed;
    }
    if (std::ranges::find(*names, name) == names->end()) {
        if (writeDefaultIfMissing) {
            writeDefault();
        }
        return Lookup::Missing;
    }
    return Lookup::Found;
}

template <typename Write>
void WriteValue(OptionStore& store, bool writeDefaultIfMissing, Write write) {
    // In Write mode, the key is created only when writeDefaultIfMissing is true. Otherwise nothing
    // is written while the key is absent.
    if (store.keyExists()) {
        write();
    } else if (writeDefaultIfMissing && store.createKey()) {
        write();
    }
}

// Reads an integer or Boolean option; an unreadable value is replaced by the given one.
template <typename T, typename Read, typename Write>
T ReadWriteNumber(OptionStore& store, bool writeDefaultIfMissing, OptionMode mode, T value,
                  std::string_view name, Read read, Write write) {
    // Any exception, from a read, write or lookup, leaves the caller's value as the result.
    try {
        if (mode == OptionMode::Write) {
            WriteValue(store, writeDefaultIfMissing, write);
            return value;
        }
        if (FindValue(store, name, writeDefaultIfMissing, write) != Lookup::Found) {
            return value;
        }
        if (const std::optional<T> stored = read()) {
            return *stored;
        }
        // A present but unreadable value, for example CommPort stored as the text "3", is
        // overwritten with the default even when writeDefaultIfMissing is false.
        write();
        return value;
    } catch (...) {
        return value;
    }
}

}  // namespace

// A throwing store counts as a missing key.
bool TRegistryRoutines::KeyMissing() {
    try {
        return !store_.keyExists();
    } catch (...) {
        return true;
    }
}

std::int32_t TRegistryRoutines::ReadWriteInteger(std::string_view name, bool writeDefaultIfMissing,
                                                 OptionMode mode, std::int32_t value) {
    return ReadWriteNumber(
        store_, writeDefaultIfMissing, mode, value, name, [&] { return store_.readInteger(name); },
        [&] { (void)store_.writeInteger(name, value); });
}

bool TRegistryRoutines::ReadWriteBool(std::string_view name, bool writeDefaultIfMissing,
                                      OptionMode mode, bool value) {
    return ReadWriteNumber(
        store_, writeDefaultIfMissing, mode, value, name, [&] { return store_.readBool(name); },
        [&] { (void)store_.writeBool(name, value); });
}

void TRegistryRoutines::ReadWriteString(std::string_view name, bool writeDefaultIfMissing,
                                        OptionMode mode, std::string& value) {
    auto write = [&] { (void)store_.writeString(name, value); };
    try {
        if (mode == OptionMode::Write) {
            WriteValue(store_, writeDefaultIfMissing, write);
            return;
        }
        if (FindValue(store_, name, writeDefaultIfMissing, write) != Lookup::Found) {
            return;
        }
        // Unlike numbers, an unreadable string is not rewritten; the caller just keeps its value.
        if (auto stored = store_.readString(name)) {
            value = std::move(*stored);
        }
    } catch (...) {
        // The caller keeps its value.
    }
}

// Each option starts from the Options member's initial value, which is written back for options
// that are missing. CommDevice is read only with POSIX naming.
Options LoadOptions(TRegistryRoutines& routines, PortNaming naming) {
    Options options;
    options.commPort =
        routines.ReadWriteInteger(kOptionCommPort, true, OptionMode::Read, options.commPort);
    options.allowVirtualPorts = routines.ReadWriteBool(kOptionAllowVirtualPorts, true,
                                                       OptionMode::Read, options.allowVirtualPorts);
    options.baudRate =
        routines.ReadWriteInteger(kOptionBaudRate, true, OptionMode::Read, options.baudRate);
    options.language =
        routines.ReadWriteInteger(kOptionLanguage, true, OptionMode::Read, options.language);
    routines.ReadWriteString(kOptionSpeedUnits, true, OptionMode::Read, options.speedUnits);
    if (naming == PortNaming::Posix) {
        routines.ReadWriteString(kOptionCommDevice, true, OptionMode::Read, options.commDevice);
    }
    return options;
}

std::string ChosenDevice(const Options& options, PortNaming naming) {
    return naming == PortNaming::Windows ? DeviceForPortNumber(options.commPort)
                                         : options.commDevice;
}

void StoreChosenPort(TRegistryRoutines& routines, std::string_view device, PortNaming naming) {
    if (naming == PortNaming::Windows) {
        // Only the trailing number is stored, so "COM3" stores 3. With writeDefaultIfMissing
        // false, nothing is stored while the key is absent.
        routines.ReadWriteInteger(kOptionCommPort, false, OptionMode::Write,
                                  PortNumberOfDevice(device));
    } else {
        std::string path(device);
        routines.ReadWriteString(kOptionCommDevice, false, OptionMode::Write, path);
    }
}

std::int32_t BaudRateFromOption(std::int32_t option) {
    constexpr std::array<std::int32_t, 9> kRates = {4800,  9600,  14400,  19200, 38400,
                                                    56000, 57600, 128000, 256000};
    // Any value outside the list gives 115200. For example, 9600 stays 9600, while 0 and 115200
    // both give 115200.
    return std::ranges::find(kRates, option) != kRates.end() ? option : 115200;
}

}  // namespace velsetup
