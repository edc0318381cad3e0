// The exclusive-open probe and open-failure texts on Windows.
#ifdef _WIN32

#include <windows.h>

#include "platform/port_enumeration.h"

namespace velsetup {

namespace {

// This converts UTF-8 to UTF-16 in two passes: the first call, with no buffer, returns the needed
// length, and the second fills it. A zero or failing size yields an empty string.
std::wstring Wide(const std::string& text) {
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                            size);
    }
    return result;
}

// The system's own text for an error code, without its closing line break.
std::string SystemMessage(int code) {
    char* buffer = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its pointer
    // through the address of buffer. That is why the address is cast, and why LocalFree releases
    // the text below.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text = length > 0 && buffer != nullptr ? std::string(buffer, length)
                                                       : "system error " + std::to_string(code);
    if (buffer != nullptr) {
        LocalFree(buffer);
    }
    // Trailing line breaks, spaces and periods are stripped so the message reads cleanly after
    // "Cannot open COM3: ".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
        text.pop_back();
    }
    return text;
}

}  // namespace

// Any successful open counts as a free port. The handle is closed right away, so the probe does
// not keep the port.
int CheckPort(const std::string& device) {
    // "\\.\" reaches every port, COM10 and above included; share mode 0 asks for the port alone.
    const std::wstring path = L"\\\\.\\" + Wide(device);
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return static_cast<int>(GetLastError());
    }
    COMMPROP properties{};
    GetCommProperties(handle, &properties);
    CloseHandle(handle);
    return 0;
}

std::string PortOpenFailureText(const std::string& device, int systemError,
                                const std::string& fallback) {
    switch (systemError) {
        case 0:
            return "Cannot open " + device + ": " + fallback;
        // A port held by another program fails the exclusive open with one of these codes, so both
        // read as "in use".
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return "Cannot open " + device + ": the port is in use by another program";
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return "Cannot open " + device + ": there is no such port on this computer";
        default:
            return "Cannot open " + device + ": " + SystemMessage(systemError);
    }
}

}  // namespace velsetup

#endif  // _WIN32
