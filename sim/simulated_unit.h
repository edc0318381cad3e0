// A simulated Varnok-7 on its own end of a serial line: it answers every command of the unit's
// protocol from the unit's side (memories, seed and key, quiet and noise, GPS pass-through,
// identity and capability requests, the test group) and streams live NMEA sentences and binary
// position records while it is not quiet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/link/bytes.h"
#include "core/link/clock.h"
#include "core/link/serial_port.h"
#include "sim/frame_assembler.h"
#include "sim/live_data.h"
#include "sim/unit_config.h"
#include "sim/unit_faults.h"
#include "sim/unit_memory.h"

namespace velsetup::sim {

enum class UnitMemory { Settings, Calibration };

class SimulatedUnit {
  public:
    // Called after every change of a memory (write commands, the start/finish line request).
    using MemoryWriteHook =
        std::function<void(UnitMemory memory, std::uint32_t address, std::size_t count)>;

    // line is the unit's own end of the line; the unit opens it when it is closed and sets it
    // to its own rate. The unit powers up noisy and locked.
    SimulatedUnit(SerialPort& line, Clock& clock, UnitConfig config = {});

    // Does all the unit's work: reads and answers requests, sends replies that are due, and
    // streams live data. Call it often (every millisecond or finer).
    void poll();
    // The earliest time, in microseconds of the clock, at which poll() has something to do
    // given everything as it is now (bytes waiting, replies and rate changes due, the live
    // stream); INT64_MAX when nothing is due until a request arrives.
    std::int64_t nextEventUs();

    // A power cycle (also what the cold-start command does): locked, noisy, diagnostic mask
    // and local gyro calibration reset, GPS version unknown again. Memories are kept.
    void powerUp();

    // Fault injection: the next fault.count requests of the command are handled as the fault
    // says. Faults queued for one command apply one after the other.
    void injectFault(CommandId command, UnitFault fault) { faults_.add(command, fault); }
    void clearFaults() { faults_.clear(); }
    int faultsPending(CommandId command) const { return faults_.pending(command); }

    // Every request frame received with a good CRC at the unit's rate, exact bytes, in order.
    const std::vector<Bytes>& receivedFrames() const { return received_; }
    // Complete frames whose CRC was wrong (not answered).
    const std::vector<Bytes>& rejectedFrames() const { return rejected_; }
    void clearReceivedFrames() {
        received_.clear();
        rejected_.clear();
    }
    // The texts of the GPS pass-through commands received, in order.
    const std::vector<std::string>& gpsCommands() const { return gpsCommands_; }

    // Memories: 4096 bytes of settings memory, 2048 bytes of calibration memory.
    Bytes& settingsMemory() { return settings_; }
    const Bytes& settingsMemory() const { return settings_; }
    Bytes& calibrationMemory() { return calibration_; }
    const Bytes& calibrationMemory() const { return calibration_; }
    void setMemoryWriteHook(MemoryWriteHook hook) { writeHook_ = std::move(hook); }

    bool isLocked() const { return locked_; }
    void setLocked(bool locked) { locked_ = locked; }
    bool isQuiet() const { return quiet_; }
    void setQuiet(bool quiet);
    // The unit's own line rate; it ignores what arrives while the line runs at another rate.
    std::int32_t baudRate() const { return baud_; }
    void setBaudRate(std::int32_t rate);
    // The last seed handed out (0 before the first).
    std::uint16_t lastSeed() const { return seed_; }
    bool gpsPositionOutput() const { return gpsPositionOutput_; }
    std::uint32_t diagnosticMask() const { return diagnosticMask_; }
    std::uint8_t mode() const { return mode_; }
    // How many times the unit was told to go to normal mode.
    int normalModeRequests() const { return normalModeRequests_; }
    // Another unit put on the line in place of this one (a production bench's next unit): its
    // own identity and errors, fresh memories, no faults, just powered up.
    void replaceUnit(UnitConfig config);
    // The output values last set with the test group, and the voltage the analogue output
    // really gives: the set value with the output's error (UnitConfig: gain, offset, bow and
    // the faulty point), corrected by the calibration block at settings address 169 when its
    // first byte is 0xAA. A bench meter reads analogueOutputVolts(), a counter digitalOutputHz().
    float analogueOutputSetting() const { return analogueSetting_; }
    double analogueOutputVolts() const;
    float digitalOutputHz() const { return digitalHz_; }
    // Remaining count of the local gyro calibration (0 when none runs).
    int gyroCalibrationRemaining() const;
    // Live-data bursts and diagnostics records so far.
    int streamBursts() const { return streamBursts_; }
    // Where the unit is now, and the diagnostics record it would send now.
    UnitFix currentFix() const;
    Bytes diagnosticsRecord() const { return DiagnosticsRecord(diagnosticMask_, currentFix()); }
    const UnitConfig& config() const { return config_; }

    static constexpr std::uint32_t kDefaultDiagnosticMask = 0x401F;

  private:
    struct Reply {
        Bytes bytes;
        bool framed = true;  // false for the GPS engine's own text
        int afterMs = 0;     // from the end of the request
    };

    void receive(std::int64_t nowMs);
    void process(const Bytes& frame, std::int64_t nowMs, std::optional<UnitFault> fault);
    static void Mangle(Reply& reply, FaultKind kind);
    // Acts on a request; returns false when no reply follows it.
    bool execute(const Bytes& frame, std::int64_t nowMs, Reply& reply);
    bool executeConfig(const Bytes& frame, std::int64_t nowMs, Reply& reply);
    bool executeTest(const Bytes& frame, std::int64_t nowMs, Reply& reply);
    void executeWrite(const Bytes& frame, Bytes& memory, UnitMemory kind, Reply& reply);
    void executeRead(const Bytes& frame, const Bytes& memory, Reply& reply);
    void executeGps(const Bytes& frame, Reply& reply);
    void setStartFinishLine(std::size_t offset);
    void sendDue(std::int64_t nowMs);
    void stream(std::int64_t nowMs);
    void send(const Bytes& bytes);
    void schedule(std::int64_t atMs, Bytes bytes);
    void applyPendingRate();
    static Bytes Framed(Bytes body);
    static Bytes Refusal();

    SerialPort& line_;
    Clock& clock_;
    UnitConfig config_;
    Bytes settings_;
    Bytes calibration_;
    FrameAssembler assembler_;
    FaultPlan faults_;
    MemoryWriteHook writeHook_;

    std::int32_t baud_;
    std::int32_t pendingBaud_ = 0;  // applied once the line has sent what it holds
    std::int64_t pendingBaudAtMs_ = 0;
    bool locked_ = true;
    bool quiet_ = false;
    bool gpsPositionOutput_ = true;
    int dashedAnswersLeft_ = 0;
    std::uint16_t seed_ = 0;
    bool seedIssued_ = false;
    std::size_t nextSeed_ = 0;
    std::uint32_t diagnosticMask_ = kDefaultDiagnosticMask;
    std::uint8_t mode_ = 4;
    int normalModeRequests_ = 0;
    float analogueSetting_ = 0;
    float digitalHz_ = 0;
    int gyroStartCount_ = 0;
    std::int64_t gyroStartMs_ = 0;
    std::int64_t startMs_ = 0;  // the unit's motion counts from here

    std::multimap<std::int64_t, Bytes> replies_;   // replies waiting for their time
    std::multimap<std::int64_t, Bytes> deferred_;  // requests handled late (Delay fault)
    std::vector<Bytes> streamQueue_;               // the rest of the current burst
    std::int64_t nextBurstMs_ = 0;
    std::int64_t streamHoldUntilMs_ = 0;
    int streamBursts_ = 0;

    std::vector<Bytes> received_;
    std::vector<Bytes> rejected_;
    std::vector<std::string> gpsCommands_;
};

}  // namespace velsetup::sim
