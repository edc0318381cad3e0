/*
 * Connects the command line to a unit, either over a serial device (real clock, Qt event pump) or
 * to a simulated unit on virtual time that can be backed by an image file, and runs setup
 * sequences on it through Session. Session wires the line's port, clock and pump into the engine.
 * The pump is wrapped in InterruptiblePump so that a Ctrl-C closes the engine once, at the next
 * pump. The SIGINT handler only sets a flag and arms a one-second alarm. A second Ctrl-C, or the
 * alarm firing, writes the error line and exits with 130 at once.
 */
#include "cli/session.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>

#include "cli/tool_commands.h"
#include "core/link/steady_clock.h"
#include "platform/qt_event_pump.h"
#include "platform/qt_serial_port.h"
#include "sim/image_file.h"
#include "sim/simulated_unit_line.h"
#include "sim/virtual_time.h"

namespace velsetup::cli {

namespace {

class DeviceLine : public Line {
  public:
    explicit DeviceLine(const std::string& device) { port_.setDeviceName(device); }
    SerialPort& port() override { return port_; }
    Clock& clock() override { return clock_; }
    EventPump& pump() override { return pump_; }
    std::string label() const override { return port_.deviceName(); }

  private:
    QtSerialPort port_;
    SteadyClock clock_;
    QtEventPump pump_;
};

// Clock and pump are the same VirtualTime, so each pump the engine makes moves simulated time on;
// the unit never runs ahead of its exchanges.
class SimulatedLine : public Line {
  public:
    explicit SimulatedLine(std::optional<std::filesystem::path> imageFile)
        : imageFile_(std::move(imageFile)) {}

    // With no image file the unit keeps its built-in memory and nothing is saved; a load error
    // fails the whole line.
    bool load(std::string& error) {
        if (!imageFile_) {
            return true;
        }
        auto memory = sim::LoadImageFile(*imageFile_, error);
        if (!error.empty()) {
            return false;
        }
        sim::SimulatedUnit& unit = line_.unit();
        // A load that gives no memory and no error leaves the default memory in place, but the
        // write hook below is still installed, so the file is created on the first settings write.
        if (memory) {
            unit.settingsMemory() = std::move(*memory);
        }
        // Every write to settings memory saves the whole settings memory again, whatever the
        // address and length; a failed save only warns and the simulation carries on.
        unit.setMemoryWriteHook([this, &unit](sim::UnitMemory memory, std::uint32_t, std::size_t) {
            std::string reason;
            if (memory == sim::UnitMemory::Settings &&
                !sim::SaveImageFile(*imageFile_, unit.settingsMemory(), &reason)) {
                std::cerr << "warning: simulated unit: cannot save " << imageFile_->string() << ": "
                          << reason << "\n";
            }
        });
        return true;
    }

    SerialPort& port() override { return line_.port(); }
    Clock& clock() override { return time_; }
    EventPump& pump() override { return time_; }
    std::string label() const override { return "simulated unit"; }
    sim::SimulatedUnit* simulatedUnit() override { return &line_.unit(); }
    sim::VirtualTime* virtualTime() override { return &time_; }

  private:
    sim::VirtualTime time_;
    // Declared after time_ so that time_ is already constructed when line_ takes it; swapping the
    // two members would hand line_ an unbuilt clock.
    sim::SimulatedUnitLine line_{time_};
    std::optional<std::filesystem::path> imageFile_;
};

}  // namespace

std::unique_ptr<Line> OpenDeviceLine(const std::string& device) {
    // A short name such as "ttyUSB0" means the device under /dev; a path that exists from here
    // (a link made by varnok-sim --link, say) is taken as it is.
    std::error_code ec;
    // For example "ttyUSB0" with no such file here passes through unchanged, while "./unit-link"
    // that exists becomes an absolute path; absolute paths are never touched.
    if (!device.empty() && device.front() != '/' && std::filesystem::exists(device, ec)) {
        return std::make_unique<DeviceLine>(std::filesystem::absolute(device, ec).string());
    }
    return std::make_unique<DeviceLine>(device);
}

std::unique_ptr<Line> OpenSimulatedLine(const std::optional<std::filesystem::path>& imageFile,
                                        std::string& error) {
    auto line = std::make_unique<SimulatedLine>(imageFile);
    if (!line->load(error)) {
        return nullptr;
    }
    return line;
}

std::filesystem::path ProgramFolder() {
    std::error_code ec;
    // Falls back to the current directory when the link cannot be read.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : self.parent_path();
}

std::filesystem::path UserDataFolder() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state != '\0') {
        return std::filesystem::path(state) / "velsetup";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::filesystem::path(home) / ".local" / "state" / "velsetup";
    }
    // An empty path when neither variable is set or both are empty.
    return {};
}

namespace {
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterruptTimeout(int) {
    static constexpr char kText[] = "error: interrupted\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kText, sizeof kText - 1);
    _exit(130);  // the shell's code for a run ended by Ctrl-C
}

extern "C" void OnInterrupt(int) {
    // A second Ctrl-C does not wait for the running exchange to end: it exits at once.
    if (g_interrupted != 0) {
        OnInterruptTimeout(0);
    }
    g_interrupted = 1;
    // The running exchange ends at its next wait; anything that does not end by itself (a read
    // from a file that never ends) is ended by the alarm.
    alarm(1);
}
}  // namespace

void InterruptiblePump::InstallInterruptHandler() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // reads and writes carry on; the alarm ends what hangs
    action.sa_handler = OnInterruptTimeout;
    sigaction(SIGALRM, &action, nullptr);
    action.sa_handler = OnInterrupt;
    sigaction(SIGINT, &action, nullptr);
}

bool InterruptiblePump::Interrupted() {
    return g_interrupted != 0;
}

void InterruptiblePump::pumpOnce() {
    inner_.pumpOnce();
    // aborted_ makes sure Close_BtnClick runs only once however many pumps follow the interrupt;
    // without an engine the flag is only recorded.
    if (g_interrupted != 0 && !aborted_ && engine_ != nullptr) {
        aborted_ = true;
        engine_->Close_BtnClick();
    }
}

Session::Session(std::unique_ptr<Line> line, StderrUi& ui, std::int32_t baudRate,
                 std::filesystem::path logFolder)
    : line_(std::move(line)),
      ui_(ui),
      pump_(line_->pump()),
      unitPort_(line_->port(), pump_),
      engine_(unitPort_, line_->clock(), pump_, ui_, comms_),
      decoder_(line_->clock(), '.') {
    // The pump must know the engine before any sequence runs, or a Ctrl-C could not close it.
    pump_.setEngine(&engine_);
    line_->port().setBaudRate(baudRate);
    logFolder_ = std::move(logFolder);
}

std::filesystem::path Session::logFolder() const {
    // A folder given explicitly is created if needed and returned even when creation failed;
    // errors show later, when the log is written.
    if (!logFolder_.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(logFolder_, ignored);
        return logFolder_;
    }
    return ResolveSetupLogFolder(ProgramFolder(), UserDataFolder());
}

void Session::AttachLiveStream() {
    line_->port().setDataReceivedHandler(
        [this](std::size_t) { decoder_.ComRxChar(line_->port()); });
}

bool Session::run(SequenceKind kind) {
    SequenceSettings settings;
    settings.resolveLogFolder = [this] { return logFolder(); };
    settings.writeSafety = writeSafety_;
    settings.now = [] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return local;
    };
    settings.gyroCalibrationWork = gyroWork_;
    settings.logProblem = [this](const std::string& text) {
        ui_.showMessage(MessageKind::Warning, text);
    };
    // Reset before each sequence so that a failure from an earlier run does not fail this one; the
    // result returned is this flag.
    failed_ = false;
    TLoggerSetup setup(engine_, unit_, *this, settings);
    setup.RunSetupSequence(kind);
    blocksWritten_ = setup.BlocksWritten();
    // The log tells what went wrong: a failed sequence names it (before the command's closing
    // error line), and --verbose names every one.
    const SetupLog& log = setup.log();
    // The path is shown only for a log that was written without trouble.
    if (!log.failed() && !log.path().empty() && (failed_ || ui_.verbose())) {
        ui_.showMessage(MessageKind::Information, "log: " + log.path().string());
    }
    return !failed_;
}

}  // namespace velsetup::cli
