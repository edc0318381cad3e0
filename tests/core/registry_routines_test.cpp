// Option read/write rules, the start-up options and the port rate choice.
#include "core/link/registry_routines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velsetup {
namespace {

using Value = MemoryOptionStore::Value;
using Entries = std::vector<std::pair<std::string, Value>>;

class RegistryRoutinesTest : public ::testing::Test {
  protected:
    MemoryOptionStore store;
    // Declared after store because members are built in declaration order, and routines reads from
    // the store it is given in every later call, so store must exist before routines is
    // constructed.
    TRegistryRoutines routines{store};
};

// The fixture's store starts with no key, so this is a first start: LoadOptions creates the key
// and writes each default. Comparing with an ordered vector also fixes the order in which the five
// defaults appear.
TEST_F(RegistryRoutinesTest, FirstStartCreatesTheKeyWithEveryDefault) {
    const Options options = LoadOptions(routines, PortNaming::Windows);

    EXPECT_EQ(options.commPort, 1);
    EXPECT_TRUE(options.allowVirtualPorts);
    EXPECT_EQ(options.baudRate, 115200);
    EXPECT_EQ(options.language, 1);
    EXPECT_EQ(options.speedUnits, "kmh");
    EXPECT_TRUE(store.hasKey());
    EXPECT_EQ(store.values(), (Entries{{"CommPort", 1},
                                       {"AllowVirtualPorts", 1},
                                       {"BaudRate", 115200},
                                       {"Language", 1},
                                       {"Speed Units", std::string("kmh")}}));
    // With Windows naming the device is built from the number, so commPort 1 gives "COM1".
    EXPECT_EQ(ChosenDevice(options, PortNaming::Windows), "COM1");
}

// Posix start-up also writes CommDevice as an empty text. There the chosen device is that text,
// not a name built from CommPort, so it comes back empty.
TEST_F(RegistryRoutinesTest, FirstStartOnPosixAlsoKeepsAnEmptyChosenDevice) {
    const Options options = LoadOptions(routines, PortNaming::Posix);

    EXPECT_EQ(store.get("CommDevice"), Value(std::string()));
    EXPECT_EQ(store.get("CommPort"), Value(1));
    EXPECT_EQ(ChosenDevice(options, PortNaming::Posix), "");
}

// The puts that prepare the store are not counted by writeCount, as the final check of zero shows,
// so any write made by LoadOptions would fail this test.
TEST_F(RegistryRoutinesTest, StoredOptionsAreReadWithoutWriting) {
    store.put("CommPort", 4);
    store.put("AllowVirtualPorts", 0);
    store.put("BaudRate", 9600);
    store.put("Language", 3);
    store.put("Speed Units", std::string("mph"));
    store.put("CommDevice", std::string("/dev/ttyUSB1"));

    const Options options = LoadOptions(routines, PortNaming::Posix);

    EXPECT_EQ(options.commPort, 4);
    EXPECT_FALSE(options.allowVirtualPorts);
    EXPECT_EQ(options.baudRate, 9600);
    EXPECT_EQ(options.language, 3);
    EXPECT_EQ(options.speedUnits, "mph");
    EXPECT_EQ(ChosenDevice(options, PortNaming::Posix), "/dev/ttyUSB1");
    // The same options with Windows naming ignore CommDevice and build "COM4" from commPort 4.
    EXPECT_EQ(ChosenDevice(options, PortNaming::Windows), "COM4");
    EXPECT_EQ(store.writeCount(), 0);
}

// The text "3" is not converted. A CommPort of the wrong type counts as unreadable, so the default
// 1 is returned and stored over it as an integer.
TEST_F(RegistryRoutinesTest, CommPortStoredAsStringIsReplacedByTheDefault) {
    store.put("CommPort", std::string("3"));

    EXPECT_EQ(LoadOptions(routines).commPort, 1);
    EXPECT_EQ(store.get("CommPort"), Value(1));
}

TEST_F(RegistryRoutinesTest, NameDifferingOnlyInLetterCaseCountsAsMissing) {
    store.put("commport", 5);

    // Reads match the name exactly, so "commport" is not found. With default writing off, the
    // given 1 comes back and nothing is written.
    EXPECT_EQ(routines.ReadWriteInteger("CommPort", false, OptionMode::Read, 1), 1);
    EXPECT_EQ(store.writeCount(), 0);

    // With default writing on, the same miss leads to a write of the default 1.
    EXPECT_EQ(routines.ReadWriteInteger("CommPort", true, OptionMode::Read, 1), 1);
    // The store ignores letter case when writing, as the registry does: the default lands on
    // the existing value.
    EXPECT_EQ(store.get("commport"), Value(1));
}

// One read of an integer option under different stored states.
struct IntegerReadCase {
    const char* name;
    // Whether the key exists before the read; without it nothing can be found.
    bool keyPresent;
    std::optional<Value> stored;  // "CommPort" before the read
    // Passed as the read's second argument: whether a missing option, and a missing key, are
    // created with the default.
    bool writeDefaultIfMissing;
    // The value the read must return. The default passed is 7, so any other result comes from the
    // store.
    std::int32_t expected;
    // "CommPort" after the read; nullopt means the option is still absent.
    std::optional<Value> storedAfter;
    // Whether the key exists after the read.
    bool keyAfter;
};

class IntegerReadTest : public ::testing::TestWithParam<IntegerReadCase> {};

// Each case builds its own store instead of the fixture's, so it can start with or without the
// key.
TEST_P(IntegerReadTest, FollowsTheReadRules) {
    const auto& c = GetParam();
    MemoryOptionStore store;
    if (c.keyPresent) {
        (void)store.createKey();
    }
    if (c.stored) {
        store.put("CommPort", *c.stored);
    }
    TRegistryRoutines routines(store);

    // The default 7 differs from the stored 3, so the result shows whether the stored value or the
    // default was taken.
    EXPECT_EQ(routines.ReadWriteInteger("CommPort", c.writeDefaultIfMissing, OptionMode::Read, 7),
              c.expected);
    EXPECT_EQ(store.get("CommPort"), c.storedAfter);
    EXPECT_EQ(store.hasKey(), c.keyAfter);
}

// The rows show that only a missing option obeys the write-default flag, which also creates a
// missing key. A stored value of the wrong type is replaced by the default whatever the flag says.
// The last lambda names each test after its row.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerReadTest,
    ::testing::Values(
        IntegerReadCase{"NoKeyNoWrite", false, std::nullopt, false, 7, std::nullopt, false},
        IntegerReadCase{"NoKeyCreatedAndWritten", false, std::nullopt, true, 7, Value(7), true},
        IntegerReadCase{"NoValueNoWrite", true, std::nullopt, false, 7, std::nullopt, true},
        IntegerReadCase{"NoValueWritten", true, std::nullopt, true, 7, Value(7), true},
        IntegerReadCase{"StoredValueRead", true, Value(3), true, 3, Value(3), true},
        IntegerReadCase{"WrongTypeReplacedEvenWithoutWriteDefault", true, Value(std::string("x")),
                        false, 7, Value(7), true}),
    [](const auto& info) { return std::string(info.param.name); });

// Neither store fault, a failed call or a thrown exception, may escape the routines. Every call
// returns the value it was given, a Write call stores nothing, and KeyMissing reports true. So
// CommPort reads 1 although 3 is stored, and once the fault is cleared the store still holds 3
// with no writes counted.
TEST_F(RegistryRoutinesTest, FailuresOfTheStoreYieldTheGivenValue) {
    store.put("CommPort", 3);
    store.put("Speed Units", std::string("mph"));
    for (auto fault : {MemoryOptionStore::Fault::Fail, MemoryOptionStore::Fault::Throw}) {
        store.setFault(fault);
        EXPECT_EQ(routines.ReadWriteInteger("CommPort", true, OptionMode::Read, 1), 1);
        EXPECT_TRUE(routines.ReadWriteBool("AllowVirtualPorts", true, OptionMode::Read, true));
        EXPECT_EQ(routines.ReadWriteInteger("CommPort", true, OptionMode::Write, 9), 9);
        std::string units = "kmh";
        routines.ReadWriteString("Speed Units", true, OptionMode::Read, units);
        EXPECT_EQ(units, "kmh");
        EXPECT_TRUE(routines.KeyMissing());
    }
    store.setFault(MemoryOptionStore::Fault::None);
    EXPECT_EQ(store.writeCount(), 0);
    EXPECT_EQ(store.get("CommPort"), Value(3));
}

// Booleans are kept as integers: any nonzero number, 2 here, reads true, and 0 reads false. The
// text "False" is not parsed; like a wrong-typed integer it yields the given true and is replaced
// by 1 even with default writing off.
TEST_F(RegistryRoutinesTest, BooleansAreNumbers) {
    store.put("AllowVirtualPorts", 2);
    EXPECT_TRUE(routines.ReadWriteBool("AllowVirtualPorts", true, OptionMode::Read, false));

    store.put("AllowVirtualPorts", 0);
    EXPECT_FALSE(routines.ReadWriteBool("AllowVirtualPorts", true, OptionMode::Read, true));

    store.put("AllowVirtualPorts", std::string("False"));
    EXPECT_TRUE(routines.ReadWriteBool("AllowVirtualPorts", false, OptionMode::Read, true));
    EXPECT_EQ(store.get("AllowVirtualPorts"), Value(1));
}

// Strings are handled differently from numbers: a stored option of the wrong type leaves both the
// caller's text and the stored 5 as they are, and nothing is written.
TEST_F(RegistryRoutinesTest, UnreadableStringLeavesTheValueAndWritesNothing) {
    store.put("Speed Units", 5);
    std::string units = "kmh";

    routines.ReadWriteString("Speed Units", true, OptionMode::Read, units);

    EXPECT_EQ(units, "kmh");
    EXPECT_EQ(store.get("Speed Units"), Value(5));
    EXPECT_EQ(store.writeCount(), 0);
}

// With no key and default writing off, a read creates nothing. With it on, the key is created and
// the caller's text is stored as the default, and an existing text is later copied into the
// caller's string.
TEST_F(RegistryRoutinesTest, StringsAreReadOrWrittenAsDefault) {
    std::string units = "kmh";
    routines.ReadWriteString("Speed Units", false, OptionMode::Read, units);
    EXPECT_FALSE(store.hasKey());

    routines.ReadWriteString("Speed Units", true, OptionMode::Read, units);
    EXPECT_EQ(store.get("Speed Units"), Value(std::string("kmh")));

    store.put("Speed Units", std::string("mph"));
    routines.ReadWriteString("Speed Units", true, OptionMode::Read, units);
    EXPECT_EQ(units, "mph");

    store.put("speed units", std::string("kmh"));  // same value, other letter case
    units = "default";
    // Only the letter case of the name differs, so the read finds nothing and, with default
    // writing off, leaves the caller's text.
    routines.ReadWriteString("Speed Units", false, OptionMode::Read, units);
    EXPECT_EQ(units, "default");
}

// With default writing off, a Write needs the key: without it the value is only returned. The
// string write with the flag on creates the key. After that, Write stores even with the flag off,
// and false is stored as 0.
TEST_F(RegistryRoutinesTest, WriteNeedsTheKeyUnlessDefaultsMayBeWritten) {
    EXPECT_EQ(routines.ReadWriteInteger("CommPort", false, OptionMode::Write, 4), 4);
    EXPECT_FALSE(store.hasKey());

    std::string units = "mph";
    routines.ReadWriteString("Speed Units", true, OptionMode::Write, units);
    EXPECT_EQ(store.get("Speed Units"), Value(std::string("mph")));

    EXPECT_EQ(routines.ReadWriteInteger("CommPort", false, OptionMode::Write, 4), 4);
    EXPECT_FALSE(routines.ReadWriteBool("AllowVirtualPorts", false, OptionMode::Write, false));
    EXPECT_EQ(store.get("CommPort"), Value(4));
    EXPECT_EQ(store.get("AllowVirtualPorts"), Value(0));
}

// KeyMissing asks the store on each call, so creating the key afterwards turns it false.
TEST_F(RegistryRoutinesTest, KeyMissingFollowsTheKey) {
    EXPECT_TRUE(routines.KeyMissing());
    (void)store.createKey();
    EXPECT_FALSE(routines.KeyMissing());
}

// Without the key nothing is stored. Once the key exists, the Posix call stores the device text
// under CommDevice, and the Windows call takes the number after "COM", 12, into CommPort.
TEST_F(RegistryRoutinesTest, ChosenPortIsStoredBesideCommPortOnPosix) {
    StoreChosenPort(routines, "/dev/ttyUSB0", PortNaming::Posix);
    EXPECT_FALSE(store.hasKey());  // not without the key

    (void)store.createKey();
    StoreChosenPort(routines, "/dev/ttyUSB0", PortNaming::Posix);
    StoreChosenPort(routines, "COM12", PortNaming::Windows);
    EXPECT_EQ(store.values(),
              (Entries{{"CommDevice", std::string("/dev/ttyUSB0")}, {"CommPort", 12}}));
}

// Only the listed rates pass through unchanged. Every other value, zero and negatives included,
// becomes 115200, and 115200 itself is not in the accepted list.
TEST(BaudRateFromOptionTest, OnlyTheKnownRatesAreTaken) {
    for (std::int32_t rate : {4800, 9600, 14400, 19200, 38400, 56000, 57600, 128000, 256000}) {
        EXPECT_EQ(BaudRateFromOption(rate), rate);
    }
    for (std::int32_t other : {0, -1, 1200, 115200, 230400, 471420, 921600}) {
        // Streaming the input names the rate that failed.
        EXPECT_EQ(BaudRateFromOption(other), 115200) << other;
    }
}

}  // namespace
}  // namespace velsetup
