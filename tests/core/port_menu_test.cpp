// The unit port's submenu: which ports are listed, enabled and marked, when the chosen port is
// opened, and choosing a port.
#include "core/link/port_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/memory_port.h"
#include "sim/virtual_time.h"

namespace velsetup {
namespace {

// Flat, comparable copy of one menu item. The defaulted == lets EXPECT_EQ compare whole vectors of
// items. The image field holds the ImageIndex of the item's picture, with -1 meaning it has none.
struct ExpectedItem {
    std::string caption;
    int tag;
    bool enabled;
    int image;  // -1 none, 0, 1, 2
    bool operator==(const ExpectedItem&) const = default;
};

// Lets gtest print a mismatching item as its four fields instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const ExpectedItem& item) {
    return out << "{" << item.caption << ", tag " << item.tag
               << (item.enabled ? ", enabled" : ", disabled") << ", image " << item.image << "}";
}

// Turns the built menu into ExpectedItem rows, passing each picture through ImageIndex so the
// tests compare plain numbers.
std::vector<ExpectedItem> Seen(const PortMenu& menu) {
    std::vector<ExpectedItem> items;
    for (const auto& item : menu.items) {
        items.push_back({item.caption, item.tag, item.enabled, ImageIndex(item.image)});
    }
    return items;
}

// probeOk is the probe's verdict on whether the port could be opened. The tables below expect a
// failed probe to disable the port unless it is the tool's own open port.
PortEntry Port(std::string device, std::string systemName, bool probeOk) {
    PortEntry entry;
    entry.device = std::move(device);
    entry.systemName = std::move(systemName);
    entry.probeOk = probeOk;
    return entry;
}

// name becomes the test name through the lambda at the end of INSTANTIATE_TEST_SUITE_P. items and
// openChosen are what BuildPortMenu must produce for input.
struct MenuCase {
    const char* name;
    PortMenuInput input;
    std::vector<ExpectedItem> items;
    bool openChosen;
};

// Base input for the tables, with Windows naming. Unless told otherwise it does not ask for the
// chosen port to be opened, and it allows virtual ports.
PortMenuInput Windows(std::vector<PortEntry> ports, std::string chosen, bool chosenOpen,
                      bool openSelected = false, bool allowVirtual = true) {
    PortMenuInput input;
    input.naming = PortNaming::Windows;
    input.ports = std::move(ports);
    input.chosenDevice = std::move(chosen);
    input.chosenOpen = chosenOpen;
    input.openSelected = openSelected;
    input.allowVirtualPorts = allowVirtual;
    return input;
}

// Input with no port list from the system and no ports. The cases expect a fixed COM 1 to COM 6
// list, all enabled and unprobed.
PortMenuInput Fallback(std::string chosen, bool chosenOpen, bool openSelected) {
    auto input = Windows({}, std::move(chosen), chosenOpen, openSelected);
    input.systemListAvailable = false;
    return input;
}

// Same as Windows but with POSIX naming. openSelected is always false here, so tests that need it
// set it afterwards.
PortMenuInput Posix(std::vector<PortEntry> ports, std::string chosen, bool chosenOpen,
                    bool allowVirtual) {
    auto input = Windows(std::move(ports), std::move(chosen), chosenOpen, false, allowVirtual);
    input.naming = PortNaming::Posix;
    return input;
}

// All four ports probe free, so only their system names make them virtual or real. This is what
// the allowVirtualPorts cases turn on.
const std::vector<PortEntry> kMixedPorts = {
    Port("COM1", "\\Device\\Serial0", true),   // free native port
    Port("COM4", "\\Device\\VCP0", true),      // free USB adapter (virtual by name)
    Port("COM7", "\\Device\\U2SPORT0", true),  // the maker's adapter counts as real
    Port("COM9", "\\Device\\serial9", true),   // letter case counts: virtual
};

// Parameterised over MenuCase rows; each row is one call to BuildPortMenu.
class PortMenuTest : public ::testing::TestWithParam<MenuCase> {};

// Checks both what the menu lists and whether it asks its caller to open the chosen port.
TEST_P(PortMenuTest, ItemsFollowThePortStates) {
    const auto& c = GetParam();
    const PortMenu menu = BuildPortMenu(c.input);
    EXPECT_EQ(Seen(menu), c.items);
    EXPECT_EQ(menu.openChosen, c.openChosen);
}

// Across the rows, images run as follows. 0 marks the open port in the fallback list. 1 marks the
// chosen port while it is closed. 2 marks the chosen port when it is open or asked to be opened in
// a probed list. A virtual port that is not allowed is still enabled while it is the open port.
// Entries without a number after "COM" are dropped. POSIX items have tag 0 unless the name ends in
// digits after a slash.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortMenuTest,
    ::testing::Values(
        MenuCase{"FallbackOffersSixPortsUnprobed",
                 Fallback("COM3", false, false),
                 {{"COM 1", 1, true, -1},
                  {"COM 2", 2, true, -1},
                  {"COM 3", 3, true, -1},
                  {"COM 4", 4, true, -1},
                  {"COM 5", 5, true, -1},
                  {"COM 6", 6, true, -1}},
                 false},
        MenuCase{"FallbackMarksTheOpenPort",
                 Fallback("COM2", true, true),
                 {{"COM 1", 1, true, -1},
                  {"COM 2", 2, true, 0},
                  {"COM 3", 3, true, -1},
                  {"COM 4", 4, true, -1},
                  {"COM 5", 5, true, -1},
                  {"COM 6", 6, true, -1}},
                 false},
        MenuCase{"AllVirtualPortsAllowed",
                 Windows(kMixedPorts, "", false),
                 {{"COM 1", 1, true, -1},
                  {"COM 4", 4, true, -1},
                  {"COM 7", 7, true, -1},
                  {"COM 9", 9, true, -1}},
                 false},
        MenuCase{"VirtualPortsNotAllowed",
                 Windows(kMixedPorts, "", false, false, false),
                 {{"COM 1", 1, true, -1},
                  {"COM 4", 4, false, -1},
                  {"COM 7", 7, true, -1},
                  {"COM 9", 9, false, -1}},
                 false},
        MenuCase{"VirtualPortNotAllowedStaysUsableWhileItIsTheOpenPort",
                 Windows(kMixedPorts, "COM4", true, true, false),
                 {{"COM 1", 1, true, -1},
                  {"COM 4", 4, true, -1},
                  {"COM 7", 7, true, -1},
                  {"COM 9", 9, false, -1}},
                 false},
        MenuCase{"VirtualChosenButClosedPortNotAllowedIsNeitherEnabledNorOpened",
                 Windows(kMixedPorts, "COM9", false, true, false),
                 {{"COM 1", 1, true, -1},
                  {"COM 4", 4, false, -1},
                  {"COM 7", 7, true, -1},
                  {"COM 9", 9, false, -1}},
                 false},
        MenuCase{"BusyPortOfAnotherProgramIsDisabled",
                 Windows({Port("COM1", "\\Device\\Serial0", true),
                          Port("COM2", "\\Device\\Serial1", false)},
                         "COM1", false),
                 {{"COM 1", 1, true, 1}, {"COM 2", 2, false, -1}},
                 false},
        MenuCase{"OwnOpenPortFailsTheProbeButIsEnabledAsOpen",
                 Windows({Port("COM1", "\\Device\\Serial0", true),
                          Port("COM2", "\\Device\\Serial1", false)},
                         "COM2", true,
                         true),
                 {{"COM 1", 1, true, -1}, {"COM 2", 2, true, 2}},
                 false},
        MenuCase{"ChosenBusyPortWhileClosedIsDisabled",
                 Windows({Port("COM2", "\\Device\\Serial1", false)}, "COM2", false, true),
                 {{"COM 2", 2, false, -1}},
                 false},
        MenuCase{"ChosenClosedPortIsMarkedAndOpenedWhenAsked",
                 Windows({Port("COM1", "\\Device\\Serial0", true),
                          Port("COM12", "\\Device\\Serial1", true)},
                         "COM12", false, true),
                 {{"COM 1", 1, true, -1}, {"COM 12", 12, true, 1}},
                 true},
        MenuCase{"ChosenOpenPortThatProbesFreeIsMarkedOpen",
                 Windows({Port("COM3", "\\Device\\Serial0", true)}, "COM3", true, true),
                 {{"COM 3", 3, true, 2}},
                 false},
        MenuCase{"EntryNamingNoPortIsLeftOut",
                 Windows({Port("COMX", "\\Device\\Serial0", true),
                          Port("COM", "\\Device\\Serial1", true),
                          Port("COM5", "\\Device\\Serial2", true)},
                         "", false),
                 {{"COM 5", 5, true, -1}},
                 false},
        MenuCase{"PosixPortsAreShownByDeviceName",
                 Posix({Port("/dev/ttyS0", "ttyS0", true), Port("/dev/ttyUSB0", "ttyUSB0", true),
                        Port("/dev/pts/3", "", true)},
                       "/dev/ttyUSB0", false, true),
                 {{"ttyS0", 0, true, -1}, {"ttyUSB0", 0, true, 1}, {"pts/3", 3, true, -1}},
                 false},
        MenuCase{"PosixPseudoTerminalsAreVirtual",
                 Posix({Port("/dev/ttyACM0", "ttyACM0", true), Port("/dev/pts/3", "", true),
                        Port("/dev/ttyV0", "", true), Port("/dev/pts/5", "", true)},
                       "/dev/pts/5", true, false),
                 {{"ttyACM0", 0, true, -1},
                  {"pts/3", 3, false, -1},
                  {"ttyV0", 0, false, -1},
                  {"pts/5", 5, true, -1}},
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// Traces ApplyOpenResult in both modes. In the probed list, success gives image 2 and failure
// image 1. In the fallback list the menu also asks for a failure report, success gives 0 and
// failure clears the picture to -1. items[2] is COM 3 because the fallback lists COM 1 to 6 in
// order.
TEST(PortMenuOpenTest, PictureOfTheChosenPortFollowsTheOpenOutcome) {
    auto menu =
        BuildPortMenu(Windows({Port("COM3", "\\Device\\Serial0", true)}, "COM3", false, true));
    ASSERT_TRUE(menu.openChosen);
    EXPECT_FALSE(menu.reportOpenFailure);
    ApplyOpenResult(menu, true);
    EXPECT_EQ(ImageIndex(menu.items[0].image), 2);
    ApplyOpenResult(menu, false);
    EXPECT_EQ(ImageIndex(menu.items[0].image), 1);

    auto fallback = BuildPortMenu(Fallback("COM3", false, true));
    ASSERT_TRUE(fallback.openChosen);
    EXPECT_TRUE(fallback.reportOpenFailure);
    ApplyOpenResult(fallback, true);
    EXPECT_EQ(ImageIndex(fallback.items[2].image), 0);
    ApplyOpenResult(fallback, false);
    EXPECT_EQ(ImageIndex(fallback.items[2].image), -1);
}

// A port judged virtual by its system name, or a POSIX pseudo-terminal, is probed only when
// virtual ports are allowed. Real ports are always probed.
TEST(PortMenuProbeTest, VirtualPortsAreProbedOnlyWhenAllowed) {
    const auto virtualPort = Port("COM4", "\\Device\\VCP0", false);
    const auto realPort = Port("COM1", "\\Device\\Serial0", false);
    EXPECT_TRUE(PortNeedsProbe(virtualPort, true, PortNaming::Windows));
    EXPECT_FALSE(PortNeedsProbe(virtualPort, false, PortNaming::Windows));
    EXPECT_TRUE(PortNeedsProbe(realPort, false, PortNaming::Windows));
    EXPECT_FALSE(PortNeedsProbe(Port("/dev/pts/2", "", false), false, PortNaming::Posix));
    EXPECT_TRUE(PortNeedsProbe(Port("/dev/ttyUSB0", "ttyUSB0", false), false, PortNaming::Posix));
}

// The unit's port on an in-memory line, with a record of its open and close events.
class PortMenuPortTest : public ::testing::Test {
  protected:
    // Records every open as true and every close as false, so tests can check the exact order of
    // reopening.
    PortMenuPortTest() {
        port().setOpenCloseHandler([this](bool open) { events.push_back(open); });
    }
    // The tool's end of the in-memory line.
    sim::MemoryPortEnd& port() { return line.pc(); }

    // Members are built in declaration order. time must come before line, and store before
    // options, because each is passed to the next.
    sim::VirtualTime time;
    sim::MemoryLine line{time};
    MemoryOptionStore store;
    TRegistryRoutines options{store};
    std::vector<bool> events;
};

// The port's own device name wins over the input's chosenDevice of "/dev/other". So the one listed
// port is the chosen one, and it shows image 2 once it is open.
TEST_F(PortMenuPortTest, RefreshOpensTheChosenPort) {
    port().setDeviceName("/dev/ttyUSB0");
    // The chosen port and its state come from the port itself.
    auto input = Posix({Port("/dev/ttyUSB0", "ttyUSB0", true)}, "/dev/other", true, true);
    // Posix leaves openSelected false, so it is switched on here to make RefreshPortMenu open the
    // port.
    input.openSelected = true;
    const auto menu = RefreshPortMenu(input, port());
    EXPECT_TRUE(port().isOpen());
    EXPECT_EQ(Seen(menu), (std::vector<ExpectedItem>{{"ttyUSB0", 0, true, 2}}));
}

// When opening fails, the chosen port falls back to image 1 (chosen but closed) instead of 2.
TEST_F(PortMenuPortTest, RefreshWhoseOpenFailsShowsThePortClosed) {
    port().setDeviceName("/dev/ttyUSB0");
    port().failOpenWith("Permission denied");
    auto input = Posix({Port("/dev/ttyUSB0", "ttyUSB0", true)}, "", false, true);
    input.openSelected = true;
    const auto menu = RefreshPortMenu(input, port());
    EXPECT_FALSE(port().isOpen());
    EXPECT_EQ(Seen(menu), (std::vector<ExpectedItem>{{"ttyUSB0", 0, true, 1}}));
}

TEST_F(PortMenuPortTest, ChoosingAPortReopensAndStoresIt) {
    (void)store.createKey();
    // The port starts open as COM1, which makes the first recorded event a true.
    port().setDeviceName("COM1");
    ASSERT_TRUE(port().open());
    auto menu = BuildPortMenu(
        Windows({Port("COM1", "\\Device\\Serial0", false), Port("COM3", "\\Device\\Serial1", true)},
                "COM1", true));
    // Virtual time before the choice, used to prove the reopen waited.
    const auto before = time.nowMs();

    // Index 1 is COM 3. Choosing it closes COM1, waits at least 100 ms of virtual time, and opens
    // COM3, giving the events true, false, true. It then stores the Windows port number 3 under
    // CommPort. The chosen item ends with image 0, and COM 1 loses its mark.
    EXPECT_TRUE(SelectPort(menu, 1, port(), time, time, options, PortNaming::Windows));

    EXPECT_EQ(events, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(port().deviceName(), "COM3");
    EXPECT_GE(time.nowMs() - before, 100);
    EXPECT_EQ(Seen(menu),
              (std::vector<ExpectedItem>{{"COM 1", 1, true, -1}, {"COM 3", 3, true, 0}}));
    EXPECT_EQ(store.get("CommPort"), MemoryOptionStore::Value(3));
}

// With POSIX naming the choice is stored as the device path under CommDevice, and no CommPort is
// written. It is stored even though SelectPort returns false. The open error text is kept on the
// port, and the item has no picture.
TEST_F(PortMenuPortTest, ChoiceIsStoredEvenWhenOpeningFails) {
    (void)store.createKey();
    auto menu = BuildPortMenu(Posix({Port("/dev/ttyUSB1", "ttyUSB1", true)}, "", false, true));
    port().failOpenWith("Cannot open /dev/ttyUSB1: the port is in use by another program");

    EXPECT_FALSE(SelectPort(menu, 0, port(), time, time, options, PortNaming::Posix));

    EXPECT_FALSE(port().isOpen());
    EXPECT_EQ(port().errorText(),
              "Cannot open /dev/ttyUSB1: the port is in use by another program");
    EXPECT_EQ(ImageIndex(menu.items[0].image), -1);
    EXPECT_EQ(store.get("CommDevice"), MemoryOptionStore::Value(std::string("/dev/ttyUSB1")));
    EXPECT_FALSE(store.get("CommPort").has_value());
}

// Windows captions put a space before the number. POSIX captions drop only a leading "/dev/".
// Other paths and the empty name pass through unchanged. Port number 0 maps to no device, and a
// device without a trailing number maps to 0.
TEST(PortNamingTest, CaptionsAndNumbers) {
    EXPECT_EQ(PortCaption("COM3", PortNaming::Windows), "COM 3");
    EXPECT_EQ(PortCaption("/dev/ttyUSB0", PortNaming::Posix), "ttyUSB0");
    EXPECT_EQ(PortCaption("/dev/pts/3", PortNaming::Posix), "pts/3");
    EXPECT_EQ(PortCaption("/tmp/unit", PortNaming::Posix), "/tmp/unit");
    EXPECT_EQ(PortCaption("", PortNaming::Posix), "");
    EXPECT_EQ(DeviceForPortNumber(0), "");
    EXPECT_EQ(DeviceForPortNumber(12), "COM12");
    EXPECT_EQ(PortNumberOfDevice("COM12"), 12);
    EXPECT_EQ(PortNumberOfDevice("/dev/ttyV"), 0);
}

}  // namespace
}  // namespace velsetup
