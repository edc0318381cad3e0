// Application-wide constants and the global object that owns them.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace velsetup {

struct TConstants {
    std::string LineBreak = "\r\n";
    double KmPerMile = 1.609344;
    double KmhPerKnot = 1.852;
    double KmhPerMps = 3.6;
    double MetresPerFoot = 0.3048;
    double FpsPerMph = 1.4666666667;
    double Gravity = 9.8065;
    double NoValue = std::numeric_limits<double>::quiet_NaN();
    std::int32_t CrcPolynomial = 0x1021;
};

// Filled by the application at start; the About box shows these texts.
struct TVersionInfo {
    std::string FileVersion;
    std::string OsVersion;
    std::string ProcessorSpeed;
};

struct TGlobalVariables {
    TConstants Constants;
    TVersionInfo VersionInfo;
};

// The one instance; constants never change, so sharing it needs no care.
const TConstants& Constants();
TGlobalVariables& GlobalVariables();

}  // namespace velsetup
