// The Windows port list built from the serial port map, and the unit port menu's rule for
// virtual ports applied to it.
#include "core/link/serial_port_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velsetup {
namespace {

PortEntry Detail(std::string portName, std::uint16_t vendor, std::uint16_t product,
                 std::string description) {
    PortEntry entry;
    entry.device = std::move(portName);
    entry.systemName = entry.device;  // the system's port list knows only the port name
    entry.vendorId = vendor;
    entry.productId = product;
    entry.description = std::move(description);
    entry.manufacturer = "maker";
    entry.probeOk = true;
    return entry;
}

TEST(SerialPortMapTest, EntriesFollowTheMapAndCarryThePortDetails) {
    const std::vector<SerialMapValue> map = {{"\\Device\\VCP0", "COM7"},
                                             {"\\Device\\Serial0", "COM1"},
                                             {"\\Device\\com0com10", "COM10"}};
    const std::vector<PortEntry> details = {Detail("COM1", 0, 0, "Communications Port"),
                                            Detail("com7", 0x0403, 0x6001, "USB Serial Port")};

    const auto ports = PortsFromSerialMap(map, details);

    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].device, "COM7");
    EXPECT_EQ(ports[0].systemName, "\\Device\\VCP0");
    EXPECT_EQ(ports[0].vendorId, 0x0403);
    EXPECT_EQ(ports[0].productId, 0x6001);
    EXPECT_EQ(ports[0].description, "USB Serial Port");
    EXPECT_FALSE(ports[0].probeOk);
    EXPECT_EQ(ports[1].device, "COM1");
    EXPECT_EQ(ports[1].systemName, "\\Device\\Serial0");
    EXPECT_EQ(ports[1].description, "Communications Port");
    EXPECT_EQ(ports[2].device, "COM10");
    EXPECT_EQ(ports[2].systemName, "\\Device\\com0com10");
    EXPECT_FALSE(ports[2].vendorId.has_value());
    EXPECT_EQ(ports[2].description, "");
}

// With virtual ports not allowed, a port is offered when the map's value name says it is a
// serial port of the machine; its port name ("COM3") never decides.
struct VirtualRuleCase {
    const char* name;
    const char* mapName;
    bool enabled;
};

class SerialPortMapVirtualRuleTest : public ::testing::TestWithParam<VirtualRuleCase> {};

TEST_P(SerialPortMapVirtualRuleTest, PortIsOfferedByItsMapName) {
    const std::vector<SerialMapValue> map = {{GetParam().mapName, "COM3"}};
    const std::vector<PortEntry> details = {Detail("COM3", 0x0483, 0x3401, "port")};
    PortMenuInput input;
    input.naming = PortNaming::Windows;
    input.allowVirtualPorts = false;
    input.ports = PortsFromSerialMap(map, details);
    for (auto& port : input.ports) {
        EXPECT_EQ(PortNeedsProbe(port, false, PortNaming::Windows), GetParam().enabled);
        port.probeOk = true;  // the port is free
    }

    const PortMenu menu = BuildPortMenu(input);

    ASSERT_EQ(menu.items.size(), 1u);
    EXPECT_EQ(menu.items[0].caption, "COM 3");
    EXPECT_EQ(menu.items[0].tag, 3);
    EXPECT_EQ(menu.items[0].enabled, GetParam().enabled);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SerialPortMapVirtualRuleTest,
    ::testing::Values(VirtualRuleCase{"MachinePort", "\\Device\\Serial0", true},
                      VirtualRuleCase{"UsbSerialDriver", "\\Device\\USBSerialPort2", true},
                      VirtualRuleCase{"U2SPortAdapter", "\\Device\\U2SPORT1", true},
                      VirtualRuleCase{"VirtualPairDriver", "\\Device\\com0com10", false},
                      VirtualRuleCase{"UsbCdcDriver", "\\Device\\USBSER000", false},
                      VirtualRuleCase{"LetterCaseCounts", "\\Device\\serial0", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velsetup
