// The rules for reading and writing the per-user options (defaults, exact-case names, values of
// the wrong type) over an OptionStore, and the options the program reads at start-up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/link/option_store.h"
#include "core/link/port_naming.h"

namespace velsetup {

// Names of the option values.
inline constexpr std::string_view kOptionCommPort = "CommPort";
inline constexpr std::string_view kOptionAllowVirtualPorts = "AllowVirtualPorts";
inline constexpr std::string_view kOptionBaudRate = "BaudRate";
inline constexpr std::string_view kOptionLanguage = "Language";
inline constexpr std::string_view kOptionSpeedUnits = "Speed Units";
// The chosen device path where ports are device paths (not on Windows).
inline constexpr std::string_view kOptionCommDevice = "CommDevice";

enum class OptionMode { Write = 0, Read = 1 };

class TRegistryRoutines {
  public:
    explicit TRegistryRoutines(OptionStore& store) : store_(store) {}

    OptionStore& store() { return store_; }

    // True when the options key cannot be opened (or opening it fails in any way).
    bool KeyMissing();

    // Read: the stored value; when the key or the value (compared by exact name, letter case
    // included) is missing, the given value, which is also written when writeDefaultIfMissing.
    // A value that cannot be read as this type is replaced by the given value, which is returned.
    // Write: writes the value when the key exists, else only when writeDefaultIfMissing (the key
    // is then created); returns the given value.
    // No failure of the store escapes: the given value is then the result.
    std::int32_t ReadWriteInteger(std::string_view name, bool writeDefaultIfMissing,
                                  OptionMode mode, std::int32_t value);
    bool ReadWriteBool(std::string_view name, bool writeDefaultIfMissing, OptionMode mode,
                       bool value);
    // As above, except that a stored value that cannot be read as text leaves value unchanged
    // and nothing is written.
    void ReadWriteString(std::string_view name, bool writeDefaultIfMissing, OptionMode mode,
                         std::string& value);

  private:
    OptionStore& store_;
};

// The options the program reads at start-up; each missing one is written with its default.
struct Options {
    std::int32_t commPort = 1;
    bool allowVirtualPorts = true;
    std::int32_t baudRate = 115200;
    std::int32_t language = 1;
    std::string speedUnits = "kmh";
    // The chosen device path; only read and kept where ports are device paths.
    std::string commDevice;
};

Options LoadOptions(TRegistryRoutines& routines, PortNaming naming = kHostPortNaming);

// The device of the chosen port: "COM" + CommPort on Windows (empty for 0), the stored device
// path elsewhere (empty when none was chosen).
std::string ChosenDevice(const Options& options, PortNaming naming = kHostPortNaming);

// Remembers a chosen port: CommPort := its number on Windows, CommDevice := its path elsewhere.
// Written only when the options key exists.
void StoreChosenPort(TRegistryRoutines& routines, std::string_view device,
                     PortNaming naming = kHostPortNaming);

// The port rate for the "BaudRate" option: 4800, 9600, 14400, 19200, 38400, 56000, 57600,
// 128000 and 256000 select that rate, any other value 115200.
std::int32_t BaudRateFromOption(std::int32_t option);

}  // namespace velsetup
