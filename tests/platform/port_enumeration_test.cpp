// The system's port list, the exclusive-open probe and open-failure texts.
#include "platform/port_enumeration.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/qt_serial_port.h"
#include "tests/platform/pseudo_terminal.h"
#include "tests/platform/qt_test_app.h"

namespace velsetup {
namespace {

// CheckPort reports 0 for a terminal that exists and that nothing holds; the tests below show it
// returning errno-style codes in every other case.
TEST(CheckPortTest, FreePseudoTerminalCanBeOpened) {
    test::PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    EXPECT_EQ(CheckPort(pty.slavePath()), 0);
}

// The missing path gives ENOENT, while /dev/null exists and can be opened but is not a terminal,
// so the probe must tell the two apart and report ENOTTY for it.
TEST(CheckPortTest, MissingDeviceAndNonTerminalAreRefused) {
    EXPECT_EQ(CheckPort("/dev/ttyVelsetupMissing7"), ENOENT);
    EXPECT_EQ(CheckPort("/dev/null"), ENOTTY);
}

TEST(CheckPortTest, PortLockedByAnotherProgramIsBusy) {
    test::PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    // O_NOCTTY keeps the slave from becoming this process's controlling terminal, and O_NONBLOCK
    // keeps the open from waiting on the line.
    const int holder = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    // An exclusive non-blocking flock stands in for another program holding the port; the probe
    // should meet the lock and answer EWOULDBLOCK.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(CheckPort(pty.slavePath()), EWOULDBLOCK);
    ::close(holder);
    // Closing the holder drops its flock, so the same path probes as free again.
    EXPECT_EQ(CheckPort(pty.slavePath()), 0);
}

TEST(CheckPortTest, PortHeldByThisProgramIsBusyForOrdinaryUsers) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "the system lets root open a port held exclusively";
    }
    test::QtTestApp();
    test::PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    QtSerialPort port;
    port.setDeviceName(pty.slavePath());
    // Here the port is held by a QtSerialPort in this same process, and the expected EBUSY differs
    // from the EWOULDBLOCK of the flock case above.
    ASSERT_TRUE(port.open());
    EXPECT_EQ(CheckPort(pty.slavePath()), EBUSY);
}

TEST(PortOpenFailureTextTest, SaysWhatToDo) {
    EXPECT_EQ(PortOpenFailureText("/dev/ttyVelsetupMissing7", EACCES, "ignored"),
              "Permission denied opening /dev/ttyVelsetupMissing7: your user must be a member of "
              "the 'dialout' group (log out and in again after adding it)");
    // For EBUSY and EACCES the third argument is ignored and a fixed explanation is given instead.
    EXPECT_EQ(PortOpenFailureText("/dev/ttyUSB0", EBUSY, "ignored"),
              "Cannot open /dev/ttyUSB0: the port is in use by another program");
    // With errno 0 the caller's own reason text is appended unchanged.
    EXPECT_EQ(PortOpenFailureText("/dev/ttyUSB0", 0, "Unsupported operation"),
              "Cannot open /dev/ttyUSB0: Unsupported operation");
}

TEST(PortOpenFailureTextTest, NamesTheGroupThatOwnsTheDevice) {
    // getgrnam returns null when the system has no such group, which makes the test skip.
    const group* uucp = ::getgrnam("uucp");
    if (uucp == nullptr || ::geteuid() != 0) {
        GTEST_SKIP() << "needs the group uucp and the right to give a file to it";
    }
    QTemporaryDir folder;
    const std::string device = folder.filePath(QStringLiteral("ttyTest0")).toStdString();
    { std::ofstream(device).put('x'); }
    // A uid of -1 leaves the owner as it is and changes only the file's group.
    ASSERT_EQ(::chown(device.c_str(), static_cast<uid_t>(-1), uucp->gr_gid), 0);
    ASSERT_EQ(::chmod(device.c_str(), 0660), 0);
    // The group named in the text comes from the device's owning group, uucp here, not the dialout
    // of the earlier case.
    EXPECT_EQ(PortOpenFailureText(device, EACCES, ""),
              "Permission denied opening " + device +
                  ": your user must be a member of the 'uucp' group (log out and in again after "
                  "adding it)");
}

TEST(ListPortsTest, ChosenPseudoTerminalIsListedAsUnlistedPort) {
    test::QtTestApp();
    test::PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());

    // A chosen device that the system does not list is appended last, with an empty system name,
    // and counts as virtual under Posix naming.
    const auto withChosen = ListPorts(pty.slavePath());
    EXPECT_TRUE(withChosen.available);
    ASSERT_FALSE(withChosen.ports.empty());
    EXPECT_EQ(withChosen.ports.back().device, pty.slavePath());
    EXPECT_EQ(withChosen.ports.back().systemName, "");
    EXPECT_TRUE(IsVirtualPort(withChosen.ports.back(), PortNaming::Posix));

    // A chosen path that does not exist is not appended, and no /dev/pts entry appears unless it
    // was chosen.
    const auto plain = ListPorts("/dev/ttyVelsetupMissing7");
    EXPECT_TRUE(std::ranges::none_of(plain.ports, [](const PortEntry& entry) {
        return entry.device == "/dev/ttyVelsetupMissing7" || entry.device.starts_with("/dev/pts/");
    }));
}

}  // namespace
}  // namespace velsetup
