// The exclusive-open probe and open-failure texts on Linux and other POSIX systems.
#ifndef _WIN32

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "platform/port_enumeration.h"

namespace velsetup {

namespace {

// The group that may use the device: the device's own group when that group may read and write
// it (and is not root's), else the usual "dialout".
std::string DeviceGroup(const std::string& device) {
    struct stat info {};
    if (::stat(device.c_str(), &info) == 0 && info.st_gid != 0 &&
        (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP)) {
        if (const struct group* entry = ::getgrgid(info.st_gid); entry && entry->gr_name) {
            return entry->gr_name;
        }
    }
    return "dialout";
}

// Whether this process may use the group's permissions (its own group or a supplementary one).
bool InGroup(gid_t group) {
    if (::getegid() == group) {
        return true;
    }
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) {
        return false;
    }
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.end();
}

// "owner root, group dialout, mode 0660" for the device, empty when it cannot be read.
std::string OwnerAndMode(const struct stat& info) {
    const struct passwd* owner = ::getpwuid(info.st_uid);
    const struct group* group = ::getgrgid(info.st_gid);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return "owner " + (owner ? std::string(owner->pw_name) : std::to_string(info.st_uid)) +
           ", group " + (group ? std::string(group->gr_name) : std::to_string(info.st_gid)) +
           ", mode " + mode;
}

}  // namespace

int CheckPort(const std::string& device) {
    // Without O_NOCTTY the port could become our controlling terminal; without O_NONBLOCK the
    // open could wait for a carrier. A port held with TIOCEXCL (as serial programs and this
    // program do) refuses the open with EBUSY.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    int result = 0;
    // Programs that lock the port with flock instead.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        result = errno;
    } else {
        ::flock(fd, LOCK_UN);
        // A serial port is a terminal; anything else cannot serve as one.
        struct termios settings {};
        if (::tcgetattr(fd, &settings) != 0) {
            result = errno;
        }
    }
    ::close(fd);
    return result;
}

std::string PortOpenFailureText(const std::string& device, int systemError,
                                const std::string& fallback) {
    switch (systemError) {
        case 0:
            return "Cannot open " + device + ": " + fallback;
        case EACCES:
        case EPERM: {
            const std::string group = DeviceGroup(device);
            struct stat info {};
            const bool known = ::stat(device.c_str(), &info) == 0;
            const struct group* entry = ::getgrnam(group.c_str());
            if (entry != nullptr && !InGroup(entry->gr_gid)) {
                return "Permission denied opening " + device + ": your user must be a member of " +
                       "the '" + group + "' group (log out and in again after adding it)";
            }
            // Already a member (or no such group): the device's own permissions are the cause.
            return "Permission denied opening " + device +
                   (known ? " (" + OwnerAndMode(info) + ")" : std::string()) +
                   ": the device does not let your user read and write it";
        }
        case EBUSY:
#if EWOULDBLOCK != EBUSY
        case EWOULDBLOCK:
#endif
            return "Cannot open " + device + ": the port is in use by another program";
        default:
            return "Cannot open " + device + ": " + std::generic_category().message(systemError);
    }
}

}  // namespace velsetup

#endif  // _WIN32
