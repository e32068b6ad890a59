/*
 * Reports facts about the process and its machine through one shared object. The identifier and
 * the environment are read straight from the process, while everything else is forwarded to the
 * system backend installed at the moment of the call, so replacing the backend changes the next
 * answer.
 */
#include "platform/system/process_info.h"

#include <unistd.h>

extern char** environ;

namespace quillet {

ProcessInfo& ProcessInfo::processInfo() {
    static ProcessInfo info;
    return info;
}

pid_t ProcessInfo::processIdentifier() const { return ::getpid(); }

std::map<std::string, std::string> ProcessInfo::environment() const {
    std::map<std::string, std::string> variables;
    // Reads the live environ and not the backend, so a variable that a simulated backend merely
    // recorded does not show up here.
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        // An entry without an equals sign has no name to file it under and is left out.
        if (equals == std::string::npos) continue;
        // The split is at the first equals sign, so "A=b=c" gives A the value "b=c". emplace keeps
        // the first entry when a name occurs twice.
        variables.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return variables;
}

void ProcessInfo::setEnvironmentVariable(const std::string& name, const std::string& value) const {
    SystemBackend::installed()->setEnvironmentVariable(name, value);
}

std::uint64_t ProcessInfo::physicalMemory() const { return SystemBackend::installed()->physicalMemory(); }

std::int64_t ProcessInfo::processorCount() const { return SystemBackend::installed()->processorCount(); }

std::int64_t ProcessInfo::activeProcessorCount() const { return SystemBackend::installed()->activeProcessorCount(); }

std::string ProcessInfo::hostName() const { return SystemBackend::installed()->hostName(); }

OperatingSystemVersion ProcessInfo::operatingSystemVersion() const {
    return SystemBackend::installed()->operatingSystemVersion();
}

std::string ProcessInfo::operatingSystemVersionString() const {
    return SystemBackend::installed()->operatingSystemVersionString();
}

bool ProcessInfo::isOperatingSystemAtLeast(const OperatingSystemVersion& version) const {
    // Goes through the method above, so a simulated version decides this answer too.
    return operatingSystemVersion() >= version;
}

ProcessInfo::ThermalState ProcessInfo::thermalState() const { return SystemBackend::installed()->thermalState(); }

bool ProcessInfo::isLowPowerModeEnabled() const { return SystemBackend::installed()->isLowPowerModeEnabled(); }

}  // namespace quillet
