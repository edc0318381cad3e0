// Test fixture: a setup sequence against the simulated unit over the in-memory line, on the
// virtual clock, with a host that records what the main window would do.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "core/link/comms_state.h"
#include "core/link/unit_port.h"
#include "core/link/zemo_comms.h"
#include "core/sequences/logger_setup.h"
#include "core/ui/recording_ui.h"
#include "sim/memory_port.h"
#include "sim/simulated_unit.h"
#include "sim/virtual_time.h"

namespace velsetup::test {

// Stands in for the main window: each override stores its argument in a public field or counts the
// call, so a test can read afterwards what the sequence asked of the window.
struct RecordingHost : SequenceHost {
    void ShowSettings(bool connected) override { shown.push_back(connected); }
    void SetApplyEnabled(bool enabled) override { applyEnabled = enabled; }
    void SetDisconnectEnabled(bool enabled) override { disconnectEnabled = enabled; }
    // StopRequested returns whatever SetStopRequested last stored, or what a test put in stop
    // before the run.
    bool StopRequested() const override { return stop; }
    void SetStopRequested(bool requested) override { stop = requested; }
    void SetSequenceFailed(bool failed) override { sequenceFailed = failed; }
    void SetTimerEnabled(bool enabled) override { timerEnabled = enabled; }
    void AttachLiveStream() override { ++liveAttached; }
    void ClearRxBuffer() override { ++rxCleared; }
    std::string PortLabel() const override { return "/dev/ttyUSB0"; }
    void ForgetPort() override { portForgotten = true; }

    // shown keeps every ShowSettings flag in call order, so its size is the number of calls.
    std::vector<bool> shown;
    bool applyEnabled = true;
    bool disconnectEnabled = false;
    bool stop = false;
    bool sequenceFailed = false;
    bool timerEnabled = true;
    int liveAttached = 0;
    int rxCleared = 0;
    bool portForgotten = false;
};

// A temporary folder removed at the end of the test.
struct TempFolder {
    TempFolder() {
        // The name joins the process id and a per-process counter, so folders made in one run, or
        // by test processes running side by side, do not share a path.
        path = std::filesystem::temp_directory_path() /
               ("velsetup-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    static int& counter() {
        // A function-local static shared by every TempFolder in the process and counted up once
        // per folder.
        static int n = 0;
        return n;
    }
    std::filesystem::path path;
};

// Everything the user-interface port showed, for a failing assertion's note; safe when nothing
// was shown (a failing check then fails alone instead of ending the whole suite).
inline std::string Shown(const RecordingUi& ui) {
    std::string all;
    for (const auto& text : ui.texts()) {
        // Texts are joined with " | " and nothing before the first, so "a" then "b" gives "a | b".
        all += (all.empty() ? "" : " | ") + text;
    }
    return all.empty() ? "(no message)" : all;
}

// 09:05:07 13/12/2026, the tests' fixed wall-clock time.
inline std::tm FixedNow() {
    std::tm t{};
    t.tm_mday = 13;
    // std::tm counts months from zero and years from 1900, which is how these fields give the time
    // in the comment above.
    t.tm_mon = 11;
    t.tm_year = 126;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    return t;
}

class SequenceTest : public ::testing::Test {
  protected:
    explicit SequenceTest(sim::UnitConfig config = {}) { build(std::move(config)); }

    void build(sim::UnitConfig config) {
        // The old unit goes first and its clock device after it, and the device's callbacks reach
        // unit through this, so a test may call build again with a new config.
        unit.reset();
        // A deviceId of 0 means no device has been added yet.
        if (deviceId != 0) {
            time.removeDevice(deviceId);
        }
        unit = std::make_unique<sim::SimulatedUnit>(line.unit(), time, std::move(config));
        // The clock polls the unit through the first callback and asks it through the second when
        // its next event falls.
        deviceId = time.addDevice([this](std::int64_t) { unit->poll(); },
                                  [this] { return unit->nextEventUs(); });
        line.pc().setBaudRate(115200);
        EXPECT_TRUE(line.pc().open());
    }

    // Each call makes a new TLoggerSetup over the fixture's engine, unit data and host, with
    // FixedNow as its clock, so the time it reads is the same in every run.
    TLoggerSetup setup(std::filesystem::path logFolder = {}) {
        SequenceSettings settings;
        settings.logFolder = std::move(logFolder);
        settings.now = FixedNow;
        return TLoggerSetup(engine, data, host, settings);
    }

    void run(SequenceKind kind, std::filesystem::path logFolder = {}) {
        setup(std::move(logFolder)).RunSetupSequence(kind);
    }

    // Frames the unit received whose first byte is command.
    std::vector<Bytes> framesOf(std::uint8_t command) const {
        std::vector<Bytes> out;
        for (const auto& f : unit->receivedFrames()) {
            // Empty frames are skipped because they have no first byte to compare.
            if (!f.empty() && f[0] == command) {
                out.push_back(f);
            }
        }
        return out;
    }
    bool received(std::uint8_t group, std::uint8_t sub) const {
        for (const auto& f : unit->receivedFrames()) {
            // Byte 0 is matched against group and byte 2 against sub; frames of two bytes or fewer
            // never match.
            if (f.size() > 2 && f[0] == group && f[2] == sub) {
                return true;
            }
        }
        return false;
    }

    // Members are built in declaration order, and line, unitPort and engine take references to
    // members declared before them, so this order must be kept.
    sim::VirtualTime time;
    sim::MemoryLine line{time};
    std::unique_ptr<sim::SimulatedUnit> unit;
    int deviceId = 0;
    UnitPort unitPort{line.pc(), time};
    RecordingUi ui;
    TComms comms;
    TZEMO_Comms engine{unitPort, time, time, ui, comms};
    TUnitData data;
    RecordingHost host;
};

}  // namespace velsetup::test
