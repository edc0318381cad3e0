// A connected main window on the virtual clock with the simulated bench meter reading the
// simulated unit's analogue output, for the production windows' tests. Results files go to a
// folder of the fixture's temporary directory.
#pragma once

#include <QPushButton>

#include "core/calibration/tti1906.h"
#include "gui/production/production_windows.h"
#include "main_window_fixture.h"
#include "sim/simulated_counter_line.h"
#include "sim/simulated_meter_line.h"
// FixedNow (09:05:07 13/12/2026) and FileText, as the core production tests use them.
#include "tests/core/production_fixture.h"

namespace velsetup::test {

class ProductionWindowTest : public MainWindowTest {
  protected:
    // production: velsetup --production, with the simulated meter in the meter's port menu.
    void openConnected(sim::UnitConfig unit = {}, bool production = false) {
        WindowOptions options;
        options.unit = std::move(unit);
        options.production = production;
        options.simulatedMeter = production ? &meterLine.port() : nullptr;
        options.simulatedCounter = production && withCounter ? &counterLine.port() : nullptr;
        open(options);
        connectUnit();
        dialogs.messages.clear();
        simulated->unit().clearReceivedFrames();
    }
    ProductionWindowSetup setup() {
        return ProductionSetupOf(*window, {resultsFolder(), "P-"}, FixedNow);
    }
    std::filesystem::path resultsFolder() const { return path("results").toStdString(); }
    std::filesystem::path resultsFile() const {
        return resultsFolder() / ("P-" + UnitData().SerialNumber + ".txt");
    }
    template <typename W>
    static QPushButton* button(W& form, const char* name) {
        auto* found = form.template findChild<QPushButton*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    Bytes calibrationBlock() const {
        const Bytes& memory = simulated->unit().settingsMemory();
        return Bytes(memory.begin() + 169, memory.begin() + 169 + 52);
    }

    sim::SimulatedMeterLine meterLine{
        time, [this] { return simulated ? simulated->unit().analogueOutputVolts() : 0.0; }};
    TTTi1906Form meter{meterLine.port(), time, time};
    // The simulated frequency counter beside the unit, offered in production mode unless a test
    // turns it off before it opens the window.
    bool withCounter = true;
    sim::SimulatedCounterLine counterLine{
        time, [this] {
            return simulated ? static_cast<double>(simulated->unit().digitalOutputHz()) : 0.0;
        }};
};

}  // namespace velsetup::test
