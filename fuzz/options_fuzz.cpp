// Fuzz target: option values as another program (or a hand-edited file) may have left them: any
// names, types and values in the options key, read at start-up with their rules, then a port
// chosen and the options read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/link/option_store.h"
#include "core/link/registry_routines.h"

namespace {

// Reads a short text of the input: a length byte and that many bytes.
std::string Take(const std::uint8_t*& data, std::size_t& size) {
    if (size == 0) {
        return {};
    }
    const std::size_t n = std::min<std::size_t>(data[0] % 32, size - 1);
    std::string text(reinterpret_cast<const char*>(data + 1), n);
    data += n + 1;
    size -= n + 1;
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const kNames[] = {"CommPort", "AllowVirtualPorts", "BaudRate",
                                         "Language", "Speed Units",       "CommDevice",
                                         "commport", "BAUDRATE",          "speed units"};
    velsetup::MemoryOptionStore store;
    while (size >= 2) {
        const std::uint8_t kind = data[0];
        const std::uint8_t nameIndex = data[1];
        data += 2;
        size -= 2;
        const std::string name =
            nameIndex < std::size(kNames) ? kNames[nameIndex] : Take(data, size);
        if (kind % 3 == 0) {
            std::int32_t value = 0;
            for (int i = 0; i < 4 && size > 0; ++i, ++data, --size) {
                value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << 8 | *data);
            }
            store.put(name, value);
        } else if (kind % 3 == 1) {
            store.put(name, Take(data, size));
        } else {
            store.setFault(kind & 0x80 ? velsetup::MemoryOptionStore::Fault::Throw
                                       : velsetup::MemoryOptionStore::Fault::Fail);
        }
    }
    for (auto naming : {velsetup::PortNaming::Windows, velsetup::PortNaming::Posix}) {
        velsetup::TRegistryRoutines routines(store);
        const velsetup::Options options = velsetup::LoadOptions(routines, naming);
        const std::int32_t rate = velsetup::BaudRateFromOption(options.baudRate);
        if (rate <= 0) {
            std::abort();
        }
        const std::string device = velsetup::ChosenDevice(options, naming);
        velsetup::StoreChosenPort(routines, device, naming);
        store.setFault(velsetup::MemoryOptionStore::Fault::None);
    }
    return 0;
}
