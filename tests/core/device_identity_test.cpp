// Finding the chosen USB serial device again after it moved to another path.
#include "core/link/device_identity.h"

#include <gtest/gtest.h>

namespace velsetup {
namespace {

// Every entry gets vendor 0x0403. Only the path, product and serial vary between cases.
PortEntry Usb(const std::string& device, std::uint16_t product, const std::string& serial) {
    PortEntry entry;
    entry.device = device;
    entry.vendorId = 0x0403;
    entry.productId = product;
    entry.serialNumber = serial;
    return entry;
}

struct MoveCase {
    const char* name;
    std::vector<PortEntry> ports;
    std::optional<std::string> found;
};

class MovedDeviceTest : public ::testing::TestWithParam<MoveCase> {};

// The chosen device is 0403:6001 with serial "A10K3", last seen at /dev/ttyUSB0. A new path is
// returned only when one other entry matches all three values. It is nullopt when the device is
// still at its old path, when it is gone, when only the product differs, or when two entries claim
// it.
TEST_P(MovedDeviceTest, FindsTheDeviceByVendorProductAndSerial) {
    const DeviceIdentity chosen{0x0403, 0x6001, "A10K3"};
    EXPECT_EQ(MovedDevice(chosen, "/dev/ttyUSB0", GetParam().ports), GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MovedDeviceTest,
    ::testing::Values(
        MoveCase{"StillThere", {Usb("/dev/ttyUSB0", 0x6001, "A10K3")}, std::nullopt},
        MoveCase{"MovedToUsb1",
                 {Usb("/dev/ttyUSB1", 0x6001, "A10K3"), Usb("/dev/ttyUSB2", 0x6001, "B7")},
                 "/dev/ttyUSB1"},
        MoveCase{"Gone", {Usb("/dev/ttyUSB1", 0x6001, "B7")}, std::nullopt},
        MoveCase{"OtherProductSameSerial", {Usb("/dev/ttyUSB1", 0x6015, "A10K3")}, std::nullopt},
        MoveCase{"TwoClaimIt",
                 {Usb("/dev/ttyUSB1", 0x6001, "A10K3"), Usb("/dev/ttyUSB2", 0x6001, "A10K3")},
                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A port has no identity when its serial is empty or its vendor is missing.
TEST(DeviceIdentity, APortWithoutSerialNumberHasNone) {
    PortEntry entry = Usb("/dev/ttyUSB0", 0x6001, "");
    EXPECT_FALSE(IdentityOf(entry));
    entry.serialNumber = "X";
    entry.vendorId.reset();
    EXPECT_FALSE(IdentityOf(entry));
}

}  // namespace
}  // namespace velsetup
