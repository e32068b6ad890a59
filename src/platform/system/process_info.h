// ProcessInfo: facts about this process and the machine it runs on, from the installed
// system backend. Any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

#include "platform/system/system_backend.h"

namespace quillet {

// Posted with the process info as its object when the thermal state changes.
inline constexpr const char NSProcessInfoThermalStateDidChangeNotification[] =
    "NSProcessInfoThermalStateDidChangeNotification";

class ProcessInfo {
public:
    using ThermalState = quillet::ThermalState;

    static ProcessInfo& processInfo();

    pid_t processIdentifier() const;
    std::map<std::string, std::string> environment() const;
    // Through the installed system backend: a simulated system records the write instead.
    void setEnvironmentVariable(const std::string& name, const std::string& value) const;

    // Bytes of memory the machine has.
    std::uint64_t physicalMemory() const;
    std::int64_t processorCount() const;
    std::int64_t activeProcessorCount() const;
    std::string hostName() const;

    // The platform version the program runs on (15.5.0 unless a simulated system says
    // otherwise), and a human-readable description of the real system.
    OperatingSystemVersion operatingSystemVersion() const;
    std::string operatingSystemVersionString() const;
    bool isOperatingSystemAtLeast(const OperatingSystemVersion& version) const;

    ThermalState thermalState() const;
    bool isLowPowerModeEnabled() const;

    ProcessInfo(const ProcessInfo&) = delete;
    ProcessInfo& operator=(const ProcessInfo&) = delete;

private:
    ProcessInfo() = default;
};

}  // namespace quillet
