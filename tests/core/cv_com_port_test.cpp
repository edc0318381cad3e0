// The bench meter's port menu rules: captions, the language and remembered port options, the
// USB rule, the items' states and pictures, and choosing a port.
#include "core/tools/cv_com_port.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/link/option_store.h"
#include "sim/memory_port.h"
#include "sim/virtual_time.h"

namespace velsetup {
namespace {

// One row of the caption table: the name becomes the test's suffix, language is the stored
// language number and caption the submenu text expected for it.
struct CaptionCase {
    const char* name;
    int language;
    const char* caption;
};

class ComSubmenuCaptionTest : public ::testing::TestWithParam<CaptionCase> {};

// The caption depends only on the language number. Besides 1 to 4, the table tries 7, which gets
// the same English caption as 1.
TEST_P(ComSubmenuCaptionTest, FollowsTheLanguage) {
    EXPECT_EQ(ComSubmenuCaption(GetParam().language), GetParam().caption);
}

INSTANTIATE_TEST_SUITE_P(Languages, ComSubmenuCaptionTest,
                         ::testing::Values(CaptionCase{"English", 1, "COMPort"},
                                           CaptionCase{"French", 2, "Port COM"},
                                           CaptionCase{"German", 3, "COM Anschlussbuchse Auswahl"},
                                           CaptionCase{"Italian", 4, "Porta COM"},
                                           CaptionCase{"SevenIsEnglish", 7, "COMPort"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Reading the language has a side effect. When nothing is stored, 1 is returned and also written
// back to the store. Stored 3 and 4 are used as they are, while 7, 0 and -2 are all read as 1. A
// store that fails also yields 1.
TEST(ComMenuOptions, LanguageMissingIsWrittenAsOneAndOutOfRangeIsOne) {
    MemoryOptionStore store;
    TRegistryRoutines options(store);
    EXPECT_EQ(ReadComMenuLanguage(options), 1);
    EXPECT_EQ(store.get("Language"), MemoryOptionStore::Value(1));

    // Each pair is the value put in the store, then the language the read must return for it.
    for (const auto& [stored, used] :
         std::vector<std::pair<int, int>>{{3, 3}, {4, 4}, {7, 1}, {0, 1}, {-2, 1}}) {
        store.put("Language", stored);
        EXPECT_EQ(ReadComMenuLanguage(options), used) << "stored " << stored;
    }

    store.setFault(MemoryOptionStore::Fault::Fail);
    EXPECT_EQ(ReadComMenuLanguage(options), 1) << "key unavailable";
}

// The remembered port lives under the option named by the caller, here "CVCOMPort1". Windows
// naming keeps only the port number, so "COM3" is stored as 3. Posix naming keeps the whole device
// path as a string.
TEST(ComMenuOptions, RememberedPortIsNamedAfterTheInstance) {
    MemoryOptionStore store;
    store.put("Language", 1);
    TRegistryRoutines options(store);

    // Nothing remembered: port 1 is written and used.
    EXPECT_EQ(ReadRememberedPort(options, "CVCOMPort1", PortNaming::Windows), "COM1");
    // The first read with nothing stored both returns port 1 and writes 1, so later reads find a
    // value.
    EXPECT_EQ(store.get("CVCOMPort1"), MemoryOptionStore::Value(1));
    store.put("CVCOMPort1", 3);
    EXPECT_EQ(ReadRememberedPort(options, "CVCOMPort1", PortNaming::Windows), "COM3");
    // A stored 0 names no port, so the read gives an empty string rather than the default.
    store.put("CVCOMPort1", 0);
    EXPECT_EQ(ReadRememberedPort(options, "CVCOMPort1", PortNaming::Windows), "");
    // Storing "COM7" keeps only the number 7.
    StoreRememberedPort(options, "CVCOMPort1", "COM7", PortNaming::Windows);
    EXPECT_EQ(store.get("CVCOMPort1"), MemoryOptionStore::Value(7));

    MemoryOptionStore posixStore;
    posixStore.put("Language", 1);
    TRegistryRoutines posix(posixStore);
    // The Posix default is the path "/dev/ttyS0", and that string is what gets written.
    EXPECT_EQ(ReadRememberedPort(posix, "CVCOMPort1", PortNaming::Posix), "/dev/ttyS0");
    EXPECT_EQ(posixStore.get("CVCOMPort1"), MemoryOptionStore::Value(std::string("/dev/ttyS0")));
    StoreRememberedPort(posix, "CVCOMPort1", "/dev/ttyUSB1", PortNaming::Posix);
    EXPECT_EQ(ReadRememberedPort(posix, "CVCOMPort1", PortNaming::Posix), "/dev/ttyUSB1");
    // "CommDevice" is never put in this store, so it must still be absent after a store under
    // "CVCOMPort1".
    EXPECT_FALSE(posixStore.get("CommDevice").has_value()) << "the unit's port is left alone";

    // Nothing is put in this store, so it has no options key. The read still falls back to COM1,
    // and neither the read nor the store creates the key.
    MemoryOptionStore noKey;
    TRegistryRoutines missing(noKey);
    EXPECT_EQ(ReadRememberedPort(missing, "CVCOMPort1", PortNaming::Windows), "COM1");
    StoreRememberedPort(missing, "CVCOMPort1", "COM4", PortNaming::Windows);
    EXPECT_FALSE(noKey.hasKey()) << "nothing is stored without the options key";
}

// For a non-USB port, vendor and product are both empty, and such a port is refused.
struct UsbCase {
    const char* name;
    std::optional<std::uint16_t> vendor;
    std::optional<std::uint16_t> product;
    bool accepted;
};

class UsbDeviceTest : public ::testing::TestWithParam<UsbCase> {};

// The cases bracket the accepted identifiers. 0483:3401 is accepted and 0483:3402 is not. Under
// vendor 1781, 0A46, 0A50 and 0A59 are accepted, while 0A45 and 0A5A on either side are refused.
// 0403:6001 is refused.
TEST_P(UsbDeviceTest, AcceptedIdentifiers) {
    EXPECT_EQ(IsAcceptedUsbDevice(GetParam().vendor, GetParam().product), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(Identifiers, UsbDeviceTest,
                         ::testing::Values(UsbCase{"V0483P3401", 0x0483, 0x3401, true},
                                           UsbCase{"V0483P3402", 0x0483, 0x3402, false},
                                           UsbCase{"V1781P0A45", 0x1781, 0x0A45, false},
                                           UsbCase{"V1781P0A46", 0x1781, 0x0A46, true},
                                           UsbCase{"V1781P0A50", 0x1781, 0x0A50, true},
                                           UsbCase{"V1781P0A59", 0x1781, 0x0A59, true},
                                           UsbCase{"V1781P0A5A", 0x1781, 0x0A5A, false},
                                           UsbCase{"V0403P6001", 0x0403, 0x6001, false},
                                           UsbCase{"NotUsb", std::nullopt, std::nullopt, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Builds a USB PortEntry. systemName is the text after the last '/', so "/dev/ttyACM1" gives
// "ttyACM1". With no '/', rfind returns npos, and npos + 1 wraps to 0, so the whole device string
// is kept. The serial defaults to "A1B2".
PortEntry Usb(std::string device, std::uint16_t vendor, std::uint16_t product,
              std::string description, std::string serial = "A1B2") {
    PortEntry entry;
    entry.device = std::move(device);
    entry.systemName = entry.device.substr(entry.device.rfind('/') + 1);
    entry.vendorId = vendor;
    entry.productId = product;
    entry.description = std::move(description);
    entry.serialNumber = std::move(serial);
    return entry;
}

// Builds a non-USB entry: only device and systemName are set and the USB identifiers stay empty.
PortEntry Plain(std::string device, std::string systemName) {
    PortEntry entry;
    entry.device = std::move(device);
    entry.systemName = std::move(systemName);
    return entry;
}

// A port is the meter only if its identifiers are accepted and its description contains "corvane"
// in any letter case ("CORVANE", "Corvane" and "corvane" all match). ttyUSB0 says Corvane but has
// refused ids. ttyACM0 has accepted ids but the wrong description.
TEST(UsbMeterSearch, CorvaneDescriptionOfAnAcceptedDeviceIsTheCandidate) {
    const std::vector<PortEntry> ports{
        Plain("/dev/ttyS0", "ttyS0"),
        Usb("/dev/ttyUSB0", 0x0403, 0x6001, "Corvane cable"),       // ids not accepted
        Usb("/dev/ttyACM0", 0x0483, 0x3401, "Virtual COM Port"),    // no "corvane"
        Usb("/dev/ttyACM1", 0x1781, 0x0A47, "CORVANE Meter Link"),  // the candidate
    };
    EXPECT_EQ(FindUsbMeter(ports), "/dev/ttyACM1");

    // Another matching entry appended after the first match becomes the result, so the search
    // keeps the last match in list order.
    auto two = ports;
    two.push_back(Usb("/dev/ttyACM2", 0x0483, 0x3401, "corvane interface"));
    EXPECT_EQ(FindUsbMeter(two), "/dev/ttyACM2") << "a later match replaces the candidate";

    // With only the first three entries nothing qualifies, so the result is nullopt.
    // MakerModules() is empty here, so the plain calls search by description alone.
    EXPECT_EQ(FindUsbMeter(std::vector<PortEntry>(ports.begin(), ports.begin() + 3)), std::nullopt);
    EXPECT_TRUE(MakerModules().empty());
}

// With a module table, a port whose serial contains "BENCH_IF", the text looked for for the marked
// module, is returned even though its description lacks "corvane". A later port that matches by
// description does not replace it. The unmarked module's name "ACM1SER" on ttyACM1 earns nothing.
TEST(UsbMeterSearch, MarkedModuleNameInTheInstanceIsTakenAtOnce) {
    const MakerModule modules[] = {
        {"Bench IF Mk2", {0, 1, 0, 0}, 0x10},  // marked: "BENCH_IF" is looked for
        {"ACM1SER", {0, 0, 0, 0}, 0x11},       // not marked
    };
    const std::vector<PortEntry> ports{
        Usb("/dev/ttyACM0", 0x0483, 0x3401, "other", "BENCH_IF-0042"),
        Usb("/dev/ttyACM1", 0x0483, 0x3401, "Corvane meter", "ACM1SER"),
    };
    EXPECT_EQ(FindUsbMeter(ports, modules), "/dev/ttyACM0");
    // Without the table the search falls back to descriptions, where only ttyACM1 matches.
    EXPECT_EQ(FindUsbMeter(ports), "/dev/ttyACM1") << "without the table, by description";
}

// RelocatedMeter gives the meter's current path only when the remembered one differs from it
// ("/dev/ttyACM0" becomes "/dev/ttyACM1"). It returns nullopt when the meter is still at the
// remembered path, when the remembered path is the plain ttyS0, and for a Windows port name.
TEST(UsbMeterSearch, MeterIsFoundAgainWhenItsPathChanged) {
    const std::vector<PortEntry> ports{Plain("/dev/ttyS0", "ttyS0"),
                                       Usb("/dev/ttyACM1", 0x0483, 0x3401, "Corvane meter")};
    EXPECT_EQ(RelocatedMeter("/dev/ttyACM0", ports, PortNaming::Posix), "/dev/ttyACM1");
    EXPECT_EQ(RelocatedMeter("/dev/ttyACM1", ports, PortNaming::Posix), std::nullopt);
    EXPECT_EQ(RelocatedMeter("/dev/ttyS0", ports, PortNaming::Posix), std::nullopt);
    EXPECT_EQ(RelocatedMeter("COM4", ports, PortNaming::Windows), std::nullopt);
}

// A menu item flattened for comparison. image is the number ImageIndex gives for the item's
// picture.
struct SeenItem {
    std::string caption;
    int tag;
    bool enabled;
    bool visible;
    int image;  // -1 none, 0 connector, 1 disconnected, 2 connected
    bool operator==(const SeenItem&) const = default;
};

// Lets gtest print items readably when two lists differ, for example "{COM 3, tag 3, enabled,
// image 0}".
std::ostream& operator<<(std::ostream& out, const SeenItem& item) {
    return out << "{" << item.caption << ", tag " << item.tag
               << (item.enabled ? ", enabled" : ", disabled") << (item.visible ? "" : ", hidden")
               << ", image " << item.image << "}";
}

struct MenuCase {
    const char* name;
    MeterPortInput input;
    std::vector<SeenItem> items;
    bool closeChosen;
};

class MeterPortMenuTest : public ::testing::TestWithParam<MenuCase> {};

// Every item is compared, in order, together with closeChosen, which the cases set only when the
// chosen open port has to be given up.
TEST_P(MeterPortMenuTest, ItemsStatesAndPictures) {
    const MeterPortMenu menu = BuildMeterPortMenu(GetParam().input);
    std::vector<SeenItem> seen;
    for (const auto& item : menu.items) {
        seen.push_back(
            {item.caption, item.tag, item.enabled, item.visible, ImageIndex(item.image)});
    }
    EXPECT_EQ(seen, GetParam().items);
    EXPECT_EQ(menu.closeChosen, GetParam().closeChosen);
}

// The probes run parallel to ports, one result for each entry, in the same order.
MeterPortInput Input(PortNaming naming, std::vector<PortEntry> ports,
                     std::vector<ProbeResult> probes, std::string chosen, bool open) {
    MeterPortInput input;
    input.naming = naming;
    input.ports = std::move(ports);
    input.probes = std::move(probes);
    input.chosenDevice = std::move(chosen);
    input.chosenOpen = open;
    return input;
}

// Marks the system port list as unavailable. The cases show the menu then offering six numbered
// ports.
MeterPortInput NoSystemList(PortNaming naming, std::string chosen, bool open) {
    auto input = Input(naming, {}, {}, std::move(chosen), open);
    input.systemListAvailable = false;
    return input;
}

using P = ProbeResult;
constexpr auto Win = PortNaming::Windows;
constexpr auto Posix = PortNaming::Posix;

// Without a system list, items are tags 1 to 6 and only the chosen open port shows the connector
// (0). A Held probe disables an item unless it is the open chosen port, which shows connected (2).
// A closed chosen port shows disconnected (1). A failing USB chosen port is hidden with
// closeChosen set, unless the meter is on it. Posix items get tag 0, and an entry without a port
// number ends the list.
INSTANTIATE_TEST_SUITE_P(
    Menus, MeterPortMenuTest,
    ::testing::Values(
        MenuCase{"NoSystemListShowsSixPorts",
                 NoSystemList(Win, "COM3", true),
                 {{"COM 1", 1, true, true, -1},
                  {"COM 2", 2, true, true, -1},
                  {"COM 3", 3, true, true, 0},
                  {"COM 4", 4, true, true, -1},
                  {"COM 5", 5, true, true, -1},
                  {"COM 6", 6, true, true, -1}},
                 false},
        MenuCase{"NoSystemListOnDevicePaths",
                 NoSystemList(Posix, "/dev/ttyS0", false),
                 {{"ttyS0", 1, true, true, -1},
                  {"ttyS1", 2, true, true, -1},
                  {"ttyS2", 3, true, true, -1},
                  {"ttyS3", 4, true, true, -1},
                  {"ttyS4", 5, true, true, -1},
                  {"ttyS5", 6, true, true, -1}},
                 false},
        MenuCase{
            "FreeChosenPortClosedAndOthersHeld",
            Input(Win, {Plain("COM1", "\\Device\\Serial0"), Plain("COM3", "\\Device\\Serial2")},
                  {P::Free, P::Held}, "COM1", false),
            {{"COM 1", 1, true, true, 1}, {"COM 3", 3, false, true, -1}},
            false},
        MenuCase{
            "OwnOpenPortHeldIsConnected",
            Input(Win, {Plain("COM1", "\\Device\\Serial0"), Plain("COM4", "\\Device\\USBSER000")},
                  {P::Free, P::Held}, "COM4", true),
            {{"COM 1", 1, true, true, -1}, {"COM 4", 4, true, true, 2}},
            false},
        MenuCase{"OwnOpenPortNotUsbStaysConnected",
                 Input(Win, {Plain("COM2", "\\Device\\Serial1")}, {P::NotThere}, "COM2", true),
                 {{"COM 2", 2, true, true, 2}},
                 false},
        MenuCase{"OwnOpenUsbPortFailingIsHiddenWithoutTheMeter",
                 Input(Posix, {Usb("/dev/ttyUSB0", 0x0403, 0x6001, "FT232R")}, {P::NotThere},
                       "/dev/ttyUSB0", true),
                 {{"ttyUSB0", 0, true, false, -1}},
                 true},
        MenuCase{"OwnOpenUsbPortFailingIsShownWhenTheMeterIsOnIt",
                 Input(Posix, {Usb("/dev/ttyACM0", 0x0483, 0x3401, "Corvane meter")}, {P::NotThere},
                       "/dev/ttyACM0", true),
                 {{"ttyACM0", 0, true, true, 2}},
                 false},
        MenuCase{"MapEntryWithoutPortNumberEndsTheList",
                 Input(Win,
                       {Plain("COM1", "\\Device\\Serial0"), Plain("LPT", "\\Device\\Odd"),
                        Plain("COM2", "\\Device\\Serial1")},
                       {P::Free, P::Free, P::Free}, "", false),
                 {{"COM 1", 1, true, true, -1}},
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// "Language" is put first so the store has its options key. The missing-key case above shows that
// nothing is stored without it.
class ChooseMeterPortTest : public ::testing::Test {
  protected:
    ChooseMeterPortTest() { store.put("Language", 1); }

    // Builds a two-port menu of free ttyS0 and ttyS1. It is marked with the port's current name
    // and open state, so item 1 is ttyS1 when the port names it.
    MeterPortMenu TwoPorts() {
        return BuildMeterPortMenu(
            Input(Posix, {Plain("/dev/ttyS0", "ttyS0"), Plain("/dev/ttyS1", "ttyS1")},
                  {P::Free, P::Free}, port.deviceName(), port.isOpen()));
    }

    sim::VirtualTime time;
    sim::MemoryLine line{time};
    // The menu works on the pc end of a simulated line that runs on the virtual clock.
    sim::MemoryPortEnd& port = line.pc();
    MemoryOptionStore store;
    TRegistryRoutines options{store};
};

// Choosing the port that is already open closes it, waits at least 150 ms of virtual time and
// opens it again. The item then shows connected (2), and the Posix path is remembered as a string.
TEST_F(ChooseMeterPortTest, ChoosingTheOpenPortClosesWaits150MsAndOpensAgain) {
    port.setDeviceName("/dev/ttyS1");
    ASSERT_TRUE(port.open());
    auto menu = TwoPorts();
    const std::int64_t start = time.nowMs();
    EXPECT_TRUE(ChooseMeterPort(menu, 1, port, time, time, options, "CVCOMPort1", Posix));
    EXPECT_GE(time.nowMs() - start, 150);
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(ImageIndex(menu.items[1].image), 2);
    EXPECT_EQ(store.get("CVCOMPort1"), MemoryOptionStore::Value(std::string("/dev/ttyS1")));
}

// Switching to the other port skips the wait. The port takes the new name, and the connected
// picture moves from item 1 to item 0.
TEST_F(ChooseMeterPortTest, ChoosingAnotherPortDoesNotWait) {
    port.setDeviceName("/dev/ttyS1");
    ASSERT_TRUE(port.open());
    auto menu = TwoPorts();
    const std::int64_t start = time.nowMs();
    EXPECT_TRUE(ChooseMeterPort(menu, 0, port, time, time, options, "CVCOMPort1", Posix));
    EXPECT_LT(time.nowMs() - start, 150);
    EXPECT_EQ(port.deviceName(), "/dev/ttyS0");
    EXPECT_EQ(ImageIndex(menu.items[0].image), 2);
    EXPECT_EQ(ImageIndex(menu.items[1].image), -1);
}

// A failed open returns false, leaves the item without a picture and stores nothing under the
// instance's option.
TEST_F(ChooseMeterPortTest, APortThatDoesNotOpenIsNotRemembered) {
    port.failOpenWith("Permission denied");
    auto menu = TwoPorts();
    EXPECT_FALSE(ChooseMeterPort(menu, 0, port, time, time, options, "CVCOMPort1", Posix));
    EXPECT_EQ(ImageIndex(menu.items[0].image), -1);
    EXPECT_FALSE(store.get("CVCOMPort1").has_value());
}

}  // namespace
}  // namespace velsetup
