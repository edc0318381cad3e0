// A setup sequence with no window around it, for the fuzz targets and the benchmarks: a host that
// only remembers whether the sequence failed, and the engine on the virtual clock over an
// in-memory line whose far end the caller drives.
#pragma once

#include <string>

#include "core/link/comms_state.h"
#include "core/link/unit_port.h"
#include "core/link/zemo_comms.h"
#include "core/sequences/logger_setup.h"
#include "core/sequences/sequence_host.h"
#include "core/settings/unit_data.h"
#include "core/ui/recording_ui.h"
#include "sim/memory_port.h"
#include "sim/virtual_time.h"

// For the test bench's own code that runs on every millisecond of virtual time (a simulated
// unit's polling): no coverage of its own, which would only slow the target and add noise to what
// the fuzzer sees. The sanitizers still check it.
#if defined(__clang__)
#define VELSETUP_BENCH_CODE __attribute__((no_sanitize("coverage")))
#else
#define VELSETUP_BENCH_CODE
#endif

namespace velsetup::harness {

struct HeadlessHost : SequenceHost {
    void ShowSettings(bool) override {}
    void SetApplyEnabled(bool) override {}
    void SetDisconnectEnabled(bool) override {}
    bool StopRequested() const override { return false; }
    void SetStopRequested(bool) override {}
    void SetSequenceFailed(bool value) override { failed = value; }
    void SetTimerEnabled(bool) override {}
    void AttachLiveStream() override {}
    void ClearRxBuffer() override {}
    std::string PortLabel() const override { return "unit"; }
    void ForgetPort() override {}

    bool failed = false;
};

// The computer's side of a link on the virtual clock: line.unit() is the far end to drive.
struct VirtualLink {
    VirtualLink() {
        line.pc().setBaudRate(115200);
        (void)line.pc().open();
    }

    // Runs one setup sequence; true when it succeeded.
    bool run(SequenceKind kind) {
        SequenceSettings settings;
        TLoggerSetup setup(engine, unit, host, settings);
        setup.RunSetupSequence(kind);
        return !host.failed && unit.Connected == (kind == SequenceKind::Disconnect ? 0 : 1);
    }

    sim::VirtualTime time;
    sim::MemoryLine line{time};
    UnitPort unitPort{line.pc(), time};
    RecordingUi ui;
    TComms comms;
    TZEMO_Comms engine{unitPort, time, time, ui, comms};
    TUnitData unit;
    HeadlessHost host;
};

}  // namespace velsetup::harness
