// A command-line session with the unit: the line (a serial device or the built-in simulated
// unit), the link engine, the unit record and the host of the setup sequences.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "cli/stderr_ui.h"
#include "core/link/clock.h"
#include "core/link/comms_state.h"
#include "core/link/live_stream.h"
#include "core/link/serial_port.h"
#include "core/link/unit_port.h"
#include "core/link/zemo_comms.h"
#include "core/sequences/logger_setup.h"
#include "core/settings/unit_data.h"

namespace velsetup::sim {
class SimulatedUnit;
class VirtualTime;
}  // namespace velsetup::sim

namespace velsetup::cli {

// Where the bytes go: a device, or the simulated unit on an in-memory line.
class Line {
  public:
    virtual ~Line() = default;
    virtual SerialPort& port() = 0;
    virtual Clock& clock() = 0;
    virtual EventPump& pump() = 0;
    virtual std::string label() const = 0;
    // The built-in simulated unit and its virtual time; null on a device.
    virtual sim::SimulatedUnit* simulatedUnit() { return nullptr; }
    virtual sim::VirtualTime* virtualTime() { return nullptr; }
};

// The serial device at path (QSerialPort).
std::unique_ptr<Line> OpenDeviceLine(const std::string& device);
// The simulated unit, on the virtual clock. With an image file its settings memory is loaded
// from the file at start (when it exists) and saved after every memory write.
std::unique_ptr<Line> OpenSimulatedLine(const std::optional<std::filesystem::path>& imageFile,
                                        std::string& error);

// Runs the line's events and turns Ctrl-C into the Abort command, so a run stopped by the user
// ends its exchange cleanly instead of leaving the port mid-frame.
class InterruptiblePump : public EventPump {
  public:
    explicit InterruptiblePump(EventPump& inner) : inner_(inner) {}
    void setEngine(TZEMO_Comms* engine) { engine_ = engine; }
    void pumpOnce() override;
    // Installs the SIGINT handler that the pump watches. A command that has not ended one second
    // after Ctrl-C (a file that never ends, say) is ended then with "error: interrupted"; a
    // second Ctrl-C ends it at once.
    static void InstallInterruptHandler();
    static bool Interrupted();

  private:
    EventPump& inner_;
    TZEMO_Comms* engine_ = nullptr;
    bool aborted_ = false;
};

class Session : public SequenceHost {
  public:
    // logFolder: the folder for setup logs and backups; empty: "Setup Log Files" beside the
    // program (or the user's data folder when that cannot be written), chosen at each sequence.
    Session(std::unique_ptr<Line> line, StderrUi& ui, std::int32_t baudRate,
            std::filesystem::path logFolder = {});

    // Runs a setup sequence; true when it succeeded. Its setup log is named ("info: log: PATH")
    // when it failed, and always with --verbose; a log that cannot be written gives a warning.
    bool run(SequenceKind kind);
    // Blocks of the image the last write sequence had stored when it ended.
    int blocksWritten() const { return blocksWritten_; }

    TZEMO_Comms& engine() { return engine_; }
    TUnitData& unit() { return unit_; }
    Line& line() { return *line_; }
    LiveStreamDecoder& decoder() { return decoder_; }
    StderrUi& ui() { return ui_; }
    // The pump the link runs (Ctrl-C aborts the running exchange).
    EventPump& pump() { return pump_; }
    // The folder for logs and backups as it is now (made when missing); empty when none can be
    // written.
    std::filesystem::path logFolder() const;
    void setGyroCalibrationWork(std::function<bool()> work) { gyroWork_ = std::move(work); }
    // The next write sequences keep a backup and verify (see WriteSafety).
    void setWriteSafety(WriteSafety safety) { writeSafety_ = std::move(safety); }

    // SequenceHost
    void ShowSettings(bool) override {}
    void SetApplyEnabled(bool) override {}
    void SetDisconnectEnabled(bool) override {}
    bool StopRequested() const override { return InterruptiblePump::Interrupted(); }
    void SetStopRequested(bool) override {}
    void SetSequenceFailed(bool failed) override {
        failed_ = failed;
        // The error the sequence shows on failing is the cause; what the unit's clean-up says
        // after it goes on info lines.
        ui_.setCauseOfFailure(failed);
    }
    void SetTimerEnabled(bool) override {}
    void AttachLiveStream() override;
    void ClearRxBuffer() override { decoder_.ClearRxBuffer(); }
    std::string PortLabel() const override { return line_->label(); }
    void ForgetPort() override {}

  private:
    std::unique_ptr<Line> line_;
    StderrUi& ui_;
    InterruptiblePump pump_;
    UnitPort unitPort_;
    TComms comms_;
    TZEMO_Comms engine_;
    TUnitData unit_;
    LiveStreamDecoder decoder_;
    std::filesystem::path logFolder_;
    std::function<bool()> gyroWork_;
    WriteSafety writeSafety_;
    bool failed_ = false;
    int blocksWritten_ = 0;
};

// The folder of the running program.
std::filesystem::path ProgramFolder();
// The user's data folder for the tool: $XDG_STATE_HOME/velsetup or ~/.local/state/velsetup.
std::filesystem::path UserDataFolder();

}  // namespace velsetup::cli
