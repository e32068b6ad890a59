/*
 * Reads the system version and formats it on first use, then returns a reference to that same
 * string.
 */
#include "analytics/analytics_os_version.h"

#include "diagnostics/systemfacts/system_properties.h"
#include "platform/system/process_info.h"

namespace quillet {

const std::string& analyticsOSVersion() {
    // Initialising a local static runs once, even when threads arrive together.
    static const std::string version = [] {
        const OperatingSystemVersion v = ProcessInfo::processInfo().operatingSystemVersion();
        return SystemProperties::versionString(v.majorVersion, v.minorVersion, v.patchVersion);
    }();
    return version;
}

}  // namespace quillet
