// The options key over QSettings, always on an INI file in a temporary folder.
#include "platform/qt_options.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "core/link/registry_routines.h"
#include "tests/platform/qt_test_app.h"

namespace velsetup {
namespace {

// Each test gets a fresh temporary folder, so every store starts with no INI file.
class QtOptionStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::QtTestApp();
        ASSERT_TRUE(folder.isValid());
    }

    QString path() const { return folder.filePath(QStringLiteral("Velsetup.conf")); }

    // A missing file yields an empty string, so an expectation fails visibly rather than the
    // helper failing.
    std::string FileText() const {
        QFile file(path());
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return file.readAll().toStdString();
    }

    void WriteFile(const std::string& text) const {
        QFile file(path());
        // Truncate discards any earlier content, so the file holds exactly the given text.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.data(), static_cast<qint64>(text.size()));
    }

    QTemporaryDir folder;
};

TEST_F(QtOptionStoreTest, ValuesSurviveInTheFile) {
    {
        // The braces destroy this store before the second one opens the same path, so the reads
        // below see what reached the file, not values held in memory.
        QtOptionStore store(path());
        EXPECT_FALSE(store.keyExists());
        ASSERT_TRUE(store.createKey());
        ASSERT_TRUE(store.writeInteger("CommPort", -7));
        ASSERT_TRUE(store.writeBool("AllowVirtualPorts", false));
        ASSERT_TRUE(store.writeString("Speed Units", "mph"));
        // The comma checks that a text holding a comma is written so that it reads back as one
        // text; an unquoted comma reads as a list, as shown further down.
        ASSERT_TRUE(store.writeString("CommDevice", "/dev/serial/by-id/usb-Unit, port 0"));
    }
    QtOptionStore store(path());
    EXPECT_TRUE(store.keyExists());
    EXPECT_EQ(store.readInteger("CommPort"), -7);
    EXPECT_EQ(store.readBool("AllowVirtualPorts"), false);
    EXPECT_EQ(store.readString("Speed Units"), "mph");
    EXPECT_EQ(store.readString("CommDevice"), "/dev/serial/by-id/usb-Unit, port 0");
    const auto names = store.valueNames();
    ASSERT_TRUE(names.has_value());
    // Names come back sorted, and Speed Units keeps its space although the file stores it as
    // Speed%20Units.
    EXPECT_EQ(*names, (std::vector<std::string>{"AllowVirtualPorts", "CommDevice", "CommPort",
                                                "Speed Units"}));
    EXPECT_FALSE(store.readInteger("Missing").has_value());
}

TEST_F(QtOptionStoreTest, FirstStartWritesTheDefaults) {
    QtOptionStore store(path());
    TRegistryRoutines routines(store);

    // On an empty store LoadOptions writes every default; the file lists keys in sorted order,
    // with the space escaped as %20.
    const Options options = LoadOptions(routines, PortNaming::Posix);

    EXPECT_EQ(options.commPort, 1);
    EXPECT_EQ(FileText(),
              "[Options]\n"
              "AllowVirtualPorts=1\n"
              "BaudRate=115200\n"
              "CommDevice=\n"
              "CommPort=1\n"
              "Language=1\n"
              "Speed%20Units=kmh\n");
}

// COM3 and yes are not numbers, so they are replaced by 1 and written back; language in lower case
// is a different key, so Language is missing, takes its default, and the lower-case entry is kept.
TEST_F(QtOptionStoreTest, UnreadableNumbersAreRepairedAndOtherLetterCaseIsMissing) {
    WriteFile(
        "[Options]\n"
        "CommPort=COM3\n"
        "AllowVirtualPorts=yes\n"
        "BaudRate=9600\n"
        "language=3\n"
        "Speed%20Units=mph\n"
        "CommDevice=/dev/ttyUSB0\n");
    QtOptionStore store(path());
    TRegistryRoutines routines(store);

    const Options options = LoadOptions(routines, PortNaming::Posix);

    EXPECT_EQ(options.commPort, 1);
    EXPECT_TRUE(options.allowVirtualPorts);
    EXPECT_EQ(options.baudRate, 9600);
    EXPECT_EQ(options.language, 1);
    EXPECT_EQ(options.speedUnits, "mph");
    EXPECT_EQ(options.commDevice, "/dev/ttyUSB0");
    // These reads show that the repairs reached the store, not just the returned Options.
    EXPECT_EQ(store.readInteger("CommPort"), 1);
    EXPECT_EQ(store.readInteger("AllowVirtualPorts"), 1);
    EXPECT_EQ(store.readInteger("language"), 3);  // left alone
    EXPECT_EQ(store.readInteger("Language"), 1);
}

TEST_F(QtOptionStoreTest, NumbersMustBeWhole32BitDecimals) {
    // 12x has trailing characters and 4294967296 is 2 to the 32nd, one past the 32-bit range, so
    // both are refused.
    WriteFile(
        "[Options]\n"
        "A=12x\n"
        "B=4294967296\n"
        "C=-2147483648\n"
        "D=\"1, 2\"\n"
        "E=1, 2\n");
    QtOptionStore store(path());
    EXPECT_FALSE(store.readInteger("A").has_value());
    EXPECT_FALSE(store.readInteger("B").has_value());
    // -2147483647 - 1 is the lowest 32-bit value; the literal 2147483648 would not fit in an int
    // before negation.
    EXPECT_EQ(store.readInteger("C"), -2147483647 - 1);
    // The quoted value reads as one text, while the unquoted comma in E makes QSettings read a
    // list, which readString refuses.
    EXPECT_EQ(store.readString("D"), "1, 2");
    EXPECT_FALSE(store.readString("E").has_value());  // a list, not a text
    EXPECT_FALSE(store.readBool("A").has_value());
}

}  // namespace
}  // namespace velsetup
