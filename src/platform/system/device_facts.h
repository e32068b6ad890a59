// The facts that name this machine to the sync: its platform UUID, model and the names the
// user gave it. Each is absent when it cannot be read. A plain value, so a simulated machine
// carries its own.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quillet {

class CloudDevice;

struct DeviceFacts {
    std::optional<std::string> platformUUID;
    std::optional<std::string> model;
    std::optional<std::string> computerName;
    std::optional<std::string> localHostName;
    std::optional<std::string> localizedHostName;

    // The running machine's: /etc/machine-id, "hw.model", PRETTY_HOSTNAME of /etc/machine-info,
    // and the host name for both host names.
    static DeviceFacts current();
    // That machine's facts: current() for the running program, the simulation's for a
    // simulated machine, every fact absent for a machine nothing knows.
    static DeviceFacts forDevice(const CloudDevice& device);

    friend bool operator==(const DeviceFacts&, const DeviceFacts&) = default;
};

// What the system knows of machines other than the running one. Only a simulation has any;
// it installs itself here with ScopedInstall.
class OtherMachinesBackend {
public:
    virtual ~OtherMachinesBackend() = default;
    // None for a machine it does not know.
    virtual std::optional<DeviceFacts> deviceFacts(const CloudDevice& device) = 0;
    // The folder of the machine's own user-defaults domain files.
    virtual std::optional<std::filesystem::path> defaultsFolder(const CloudDevice& device) = 0;

    // None while nothing is installed.
    static std::shared_ptr<OtherMachinesBackend> installed();
    static std::shared_ptr<OtherMachinesBackend> install(std::shared_ptr<OtherMachinesBackend> backend);
};

namespace device_facts_internal {

// PRETTY_HOSTNAME of a machine-info file's text (shell-style KEY=VALUE lines, the value
// optionally quoted); none when absent.
std::optional<std::string> prettyHostName(const std::string& machineInfo);

}  // namespace device_facts_internal

}  // namespace quillet
