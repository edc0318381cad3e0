// The Windows parts of the port list: the serial port map read from the registry, the
// exclusive-open probe and its failure texts. Built and run only on Windows (under Wine here).
#ifdef _WIN32

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/port_enumeration.h"
#include "platform/serial_port_map_windows.h"

namespace velsetup {
namespace {

// A serial port map of the test's own under HKEY_CURRENT_USER, removed afterwards.
class SerialPortMapRegistryTest : public ::testing::Test {
  protected:
    // Names the key after the process id, so runs in separate processes do not share a key.
    // RegCreateKeyExW also creates the missing parent keys and leaves SERIALCOMM empty for each
    // test.
    void SetUp() override {
        path_ =
            L"Software\\VelsetupTest-" + std::to_wstring(GetCurrentProcessId()) + L"\\SERIALCOMM";
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
    }
    // The handle is closed first. Then the whole per-process parent key is deleted, not just
    // SERIALCOMM, so nothing is left under Software.
    void TearDown() override {
        RegCloseKey(key_);
        RegDeleteTreeW(
            HKEY_CURRENT_USER,
            (L"Software\\VelsetupTest-" + std::to_wstring(GetCurrentProcessId())).c_str());
    }
    // Writes a REG_SZ value whose size counts the terminating null. For example, "COM1" is 5
    // wchar_t, which is 10 bytes.
    void Text(const wchar_t* name, const std::wstring& data) {
        ASSERT_EQ(RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                 static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }

    std::wstring path_;
    HKEY key_ = nullptr;
};

TEST_F(SerialPortMapRegistryTest, ListsNamesAndPortsOfTextValues) {
    Text(L"\\Device\\Serial0", L"COM1");
    Text(L"\\Device\\VCP0", L"COM12");
    // A REG_DWORD value is written beside the two strings. The expected size of 2 shows that
    // non-text values are left out of the map.
    const DWORD number = 7;
    ASSERT_EQ(RegSetValueExW(key_, L"NotAPort", 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&number), sizeof number),
              ERROR_SUCCESS);

    // CurrentUser makes the reader look under HKEY_CURRENT_USER, where SetUp made the key.
    const auto map = ReadSerialPortMap(RegistryRoot::CurrentUser, path_);

    ASSERT_TRUE(map.has_value());
    ASSERT_EQ(map->size(), 2u);
    // The registry keeps the order values were written in.
    EXPECT_EQ((*map)[0].name, "\\Device\\Serial0");
    EXPECT_EQ((*map)[0].data, "COM1");
    EXPECT_EQ((*map)[1].name, "\\Device\\VCP0");
    EXPECT_EQ((*map)[1].data, "COM12");
}

// SetUp leaves the key with no values, so the result holds an empty list. A key that does not
// exist gives no value at all, which keeps "no ports" apart from "no map".
TEST_F(SerialPortMapRegistryTest, EmptyMapIsAnEmptyListAndMissingMapIsNone) {
    const auto empty = ReadSerialPortMap(RegistryRoot::CurrentUser, path_);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
    EXPECT_FALSE(ReadSerialPortMap(RegistryRoot::CurrentUser, path_ + L"\\Missing").has_value());
}

TEST(WindowsPortCheckTest, MissingPortIsNotFound) {
    // CheckPort reports a Windows error code, and this expects no COM219 on the test machine.
    EXPECT_EQ(CheckPort("COM219"), ERROR_FILE_NOT_FOUND);
}

struct FailureTextCase {
    // The name field only becomes the suffix of the generated test name.
    const char* name;
    int error;
    const char* text;
};

class WindowsPortFailureTextTest : public ::testing::TestWithParam<FailureTextCase> {};

TEST_P(WindowsPortFailureTextTest, SaysWhyInPlainWords) {
    // The expected texts show that error 0 uses the given detail, while the known codes replace it
    // with a fixed reason.
    EXPECT_EQ(PortOpenFailureText("COM3", GetParam().error, "The port setup failed"),
              GetParam().text);
}

// The lambda turns each case's name into the test name, for example
// Cases/WindowsPortFailureTextTest.SaysWhyInPlainWords/NoSuchPort.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsPortFailureTextTest,
    ::testing::Values(FailureTextCase{"OpenedButNotSetUp", 0,
                                      "Cannot open COM3: The port setup failed"},
                      FailureTextCase{"HeldByAnotherProgram", ERROR_ACCESS_DENIED,
                                      "Cannot open COM3: the port is in use by another program"},
                      FailureTextCase{"SharingViolation", ERROR_SHARING_VIOLATION,
                                      "Cannot open COM3: the port is in use by another program"},
                      FailureTextCase{"NoSuchPort", ERROR_FILE_NOT_FOUND,
                                      "Cannot open COM3: there is no such port on this computer"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velsetup

#endif  // _WIN32
