// The serial port map from the registry, through the Win32 registry calls.
#ifdef _WIN32

#include "platform/serial_port_map_windows.h"

#include <windows.h>

namespace velsetup {

namespace {

// Converts a UTF-16 run of the given length, with no terminator needed, to UTF-8. The first call,
// with no buffer, returns the byte count and the second fills the string; a failed count gives an
// empty string.
std::string Utf8(const wchar_t* text, std::size_t length) {
    if (length == 0) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), result.data(), size,
                            nullptr, nullptr);
    }
    return result;
}

// Closes the key when the listing ends, whichever way it ends.
class OpenKey {
  public:
    OpenKey(HKEY root, const std::wstring& path) {
        // On failure key_ is set back to null, so get() reports it and the destructor closes
        // nothing.
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS) {
            key_ = nullptr;
        }
    }
    ~OpenKey() {
        if (key_ != nullptr) {
            RegCloseKey(key_);
        }
    }
    // Copying is deleted so each opened key is closed once.
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    HKEY get() const { return key_; }

  private:
    HKEY key_ = nullptr;
};

}  // namespace

std::optional<std::vector<SerialMapValue>> ReadSerialPortMap() {
    return ReadSerialPortMap(RegistryRoot::LocalMachine, L"HARDWARE\\DEVICEMAP\\SERIALCOMM");
}

std::optional<std::vector<SerialMapValue>> ReadSerialPortMap(RegistryRoot root,
                                                             const std::wstring& keyPath) {
    const OpenKey key(root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                      keyPath);
    if (key.get() == nullptr) {
        return std::nullopt;
    }
    DWORD count = 0;
    DWORD longestName = 0;
    DWORD longestData = 0;
    if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                         &longestName, &longestData, nullptr, nullptr) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::vector<SerialMapValue> values;
    // The longest name from RegQueryInfoKeyW leaves out the terminator, hence the extra character;
    // the longest data is counted in bytes, so it becomes wide characters plus one.
    std::wstring name(longestName + 1, L'\0');
    std::wstring data(longestData / sizeof(wchar_t) + 1, L'\0');
    for (DWORD index = 0; index < count; ++index) {
        // Both lengths are in-out and are reset for each value: the name in characters, the data
        // in bytes.
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD dataBytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        DWORD type = 0;
        const LONG result = RegEnumValueW(key.get(), index, name.data(), &nameLength, nullptr,
                                          &type, reinterpret_cast<BYTE*>(data.data()), &dataBytes);
        // A value deleted after the count was taken ends the listing early. Any other failure,
        // such as a value grown past the buffers, fails the whole read.
        if (result == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (result != ERROR_SUCCESS) {
            return std::nullopt;
        }
        if (type != REG_SZ) {
            continue;
        }
        std::size_t dataLength = dataBytes / sizeof(wchar_t);
        // The stored byte count usually includes the terminating null, which is stripped: "COM3"
        // stored as 10 bytes leaves 4 characters.
        while (dataLength > 0 && data[dataLength - 1] == L'\0') {
            --dataLength;
        }
        values.push_back({Utf8(name.data(), nameLength), Utf8(data.data(), dataLength)});
    }
    return values;
}

}  // namespace velsetup

#endif  // _WIN32
