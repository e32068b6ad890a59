// A handle naming one machine as the cloud, the secret store and the device facts see it. The
// running program is one machine; a simulation makes more, each by its name.
#pragma once

#include <string>
#include <utility>

namespace quillet {

class CloudDevice {
public:
    static CloudDevice current() { return CloudDevice(std::string()); }
    // A simulated machine's handle.
    static CloudDevice named(std::string name) { return CloudDevice(std::move(name)); }

    bool isCurrent() const { return name_.empty(); }
    // Empty for the running program.
    const std::string& name() const { return name_; }

    friend bool operator==(const CloudDevice&, const CloudDevice&) = default;
    friend auto operator<=>(const CloudDevice&, const CloudDevice&) = default;

private:
    explicit CloudDevice(std::string name) : name_(std::move(name)) {}
    std::string name_;
};

}  // namespace quillet
