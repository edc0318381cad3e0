#include "core/sequences/setup_log.h"

#include <cstdio>
#include <system_error>

namespace velsetup {

namespace {

bool WritableFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec)) {
        return false;
    }
    // Probe by creating a file: permissions alone do not tell (root, read-only mounts).
    const auto probe = folder / ".velsetup-write-test";
    {
        std::ofstream out(probe);
        if (!out) {
            return false;
        }
    }
    std::filesystem::remove(probe, ec);
    return true;
}

}  // namespace

std::string SetupLogFileName(int kind) {
    switch (kind) {
        case 1:
            return "ReadSettings.log";
        case 2:
            return "WriteSettings.log";
        case 3:
            return "Calibrate.log";
        case 4:
            return "Disconnect.log";
        case 5:
            return "CalAnalogue.log";
        case 6:
            return "ClearCalAnalogue.log";
        default:
            return {};
    }
}

bool InstalledProgramFolder(const std::filesystem::path& programFolder) {
    const auto folder = programFolder.has_filename() ? programFolder : programFolder.parent_path();
    return folder.filename() == "bin";
}

std::filesystem::path ResolveSetupLogFolder(const std::filesystem::path& programFolder,
                                            const std::filesystem::path& userDataFolder) {
    const bool besideProgram = !InstalledProgramFolder(programFolder);
    const std::filesystem::path candidates[] = {
        besideProgram ? programFolder / kSetupLogFolderName : std::filesystem::path(),
        userDataFolder.empty() ? std::filesystem::path() : userDataFolder / kSetupLogFolderName,
        besideProgram ? programFolder : std::filesystem::path(),
    };
    for (const auto& folder : candidates) {
        if (!folder.empty() && WritableFolder(folder)) {
            return folder;
        }
    }
    return {};
}

bool SetupLog::open(const std::filesystem::path& path, const std::tm& start) {
    close();
    failed_ = false;
    path_ = path;
    if (path.empty()) {
        return false;
    }
    file_.open(path, std::ios::binary | std::ios::trunc);
    if (!file_) {
        file_ = std::ofstream();
        return false;
    }
    char date[48];
    char time[48];
    std::snprintf(date, sizeof date, "%02d/%02d/%02d", start.tm_mday, start.tm_mon + 1,
                  start.tm_year % 100);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", start.tm_hour, start.tm_min, start.tm_sec);
    writeLine(date);
    writeLine(time);
    if (!file_) {
        file_.close();
        return false;
    }
    return true;
}

void SetupLog::writeLine(std::string_view text) {
    if (!file_.is_open()) {
        return;
    }
    file_ << text << "\r\n";
    if (!file_) {
        failed_ = true;
    }
}

void SetupLog::flush() {
    if (file_.is_open()) {
        file_.flush();
        if (!file_) {
            failed_ = true;
        }
    }
}

void SetupLog::LogStep(std::string_view text, bool flushAfter) {
    writeLine("");
    writeLine(text);
    if (flushAfter) {
        flush();
    }
}

void SetupLog::close() {
    if (file_.is_open()) {
        file_.close();  // a failure to close is ignored
    }
}

}  // namespace velsetup
