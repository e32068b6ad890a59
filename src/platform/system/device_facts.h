// The facts that name this machine to the sync: its platform UUID, model and the names the
// user gave it. Each is absent when it cannot be read. A plain value, so a simulated machine
// carries its own.
#pragma once

#include <optional>
#include <string>

namespace quillet {

struct DeviceFacts {
    std::optional<std::string> platformUUID;
    std::optional<std::string> model;
    std::optional<std::string> computerName;
    std::optional<std::string> localHostName;
    std::optional<std::string> localizedHostName;

    // The running machine's: /etc/machine-id, "hw.model", PRETTY_HOSTNAME of /etc/machine-info,
    // and the host name for both host names.
    static DeviceFacts current();

    friend bool operator==(const DeviceFacts&, const DeviceFacts&) = default;
};

namespace device_facts_internal {

// PRETTY_HOSTNAME of a machine-info file's text (shell-style KEY=VALUE lines, the value
// optionally quoted); none when absent.
std::optional<std::string> prettyHostName(const std::string& machineInfo);

}  // namespace device_facts_internal

}  // namespace quillet
