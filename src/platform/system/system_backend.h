// The backend behind the process and host facts, sysctl, the loaded-module list, the locale,
// the free space of volumes and the thermal state. The real one reads Linux (/proc, /sys, sysconf, uname,
// dl_iterate_phdr, statvfs); tests install a simulated system.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/system/sysctl.h"

namespace quillet {

struct OperatingSystemVersion {
    std::int64_t majorVersion = 0;
    std::int64_t minorVersion = 0;
    std::int64_t patchVersion = 0;

    friend auto operator<=>(const OperatingSystemVersion&, const OperatingSystemVersion&) = default;
};

// How hot the machine runs, with the platform's raw values.
enum class ThermalState : std::int64_t { nominal = 0, fair = 1, serious = 2, critical = 3 };

class SystemBackend {
public:
    virtual ~SystemBackend() = default;

    virtual std::uint64_t physicalMemory() = 0;
    virtual std::int64_t processorCount() = 0;
    virtual std::int64_t activeProcessorCount() = 0;
    virtual std::string hostName() = 0;
    // The login name and the full name of the user running the program (the password
    // database's entry in production); each empty when unknown.
    virtual std::string userName() = 0;
    virtual std::string fullUserName() = 0;
    // The simulated platform's version: the program gates behaviour on platform versions.
    virtual OperatingSystemVersion operatingSystemVersion() = 0;
    // A description of the system that really runs (uname in production).
    virtual std::string operatingSystemVersionString() = 0;

    // The value at a numeric path of the sysctl table; none when it cannot be read.
    virtual std::optional<SysctlValue> sysctl(std::span<const int> mib) = 0;
    // proc_name's answer; none when the process is unknown.
    virtual std::optional<std::string> processName(pid_t pid) = 0;

    // The loaded images, the executable first; an entry without a name is none.
    virtual std::vector<std::optional<std::string>> loadedImages() = 0;

    // Such as "en_GB"; and language tags such as "en-GB", most preferred first.
    virtual std::string currentLocaleIdentifier() = 0;
    virtual std::vector<std::string> preferredLanguages() = 0;

    virtual std::optional<std::uint64_t> volumeAvailableCapacity(const std::filesystem::path& path) = 0;

    // Read when asked (the thermal zones of /sys/class/thermal in production).
    virtual ThermalState thermalState() = 0;
    // Read when asked (the firmware's platform profile in production).
    virtual bool isLowPowerModeEnabled() = 0;

    // Sets a variable of this process's environment, replacing its value (setenv in
    // production); the result is not reported.
    virtual void setEnvironmentVariable(const std::string& name, const std::string& value) = 0;

    // The installed backend; the real one while nothing else is installed.
    static std::shared_ptr<SystemBackend> installed();
    // Returns the previous one (none for the real one); none restores the real one.
    static std::shared_ptr<SystemBackend> install(std::shared_ptr<SystemBackend> backend);
    // The machine's own facts.
    static std::shared_ptr<SystemBackend> host();
};

}  // namespace quillet
