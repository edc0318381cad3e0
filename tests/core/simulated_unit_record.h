// The simulated unit's record as a read leaves it: its identity, capabilities and factory image,
// for tests of the settings that need a unit but no link.
#pragma once

#include "core/settings/unit_data.h"
#include "sim/unit_config.h"
#include "sim/unit_memory.h"

namespace velsetup::test {

inline TUnitData SimulatedUnitRecord() {
    const sim::UnitConfig config;
    const Bytes memory = sim::DefaultSettingsMemory(config);
    TUnitData unit;
    unit.UnitType = "Varnok-7";
    unit.SerialNumber = "123456";
    unit.SerialPrefix = 'S';
    unit.FirmwareVersion = config.firmwareVersion;
    unit.FirmwareMajor = 1;
    unit.FirmwareMinor = 2;
    unit.FirmwareBuild = 3;
    unit.GpsVersion = "20";
    unit.GpsEngineType = config.gpsEngineType;
    unit.DgpsCapabilities = config.dgpsModes;
    unit.NmeaMaxRate = config.nmeaMaxRate;
    unit.Settings = TSettingsImage(ByteView(memory.data(), kSettingsImageBytes));
    return unit;
}

}  // namespace velsetup::test
