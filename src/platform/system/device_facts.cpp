/*
 * Collects what identifies a machine. For the running one it reads two files under /etc, a sysctl
 * and the host name; for another it asks a backend held in a process-wide slot that starts empty.
 * What current() reads ends in a step that turns empty text into none, so each fact it sets holds
 * text.
 */
#include "platform/system/device_facts.h"

#include <unistd.h>

#include <array>
#include <fstream>
#include <sstream>

#include "foundation/installed.h"
#include "platform/cloud/cloud_device.h"
#include "platform/system/sysctl.h"

namespace quillet {

namespace {

std::optional<std::string> fileText(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string trimmed(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    const auto end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

std::optional<std::string> nonEmpty(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

Installed<OtherMachinesBackend>& otherMachines() {
    static Installed<OtherMachinesBackend> backend;
    return backend;
}

}  // namespace

std::shared_ptr<OtherMachinesBackend> OtherMachinesBackend::installed() { return otherMachines().get(); }

std::shared_ptr<OtherMachinesBackend> OtherMachinesBackend::install(std::shared_ptr<OtherMachinesBackend> backend) {
    return otherMachines().install(std::move(backend));
}

DeviceFacts DeviceFacts::forDevice(const CloudDevice& device) {
    if (device.isCurrent()) return current();
    // The local pointer keeps the backend alive through the call, even if another one is installed
    // meanwhile.
    auto backend = OtherMachinesBackend::installed();
    if (!backend) return {};
    return backend->deviceFacts(device).value_or(DeviceFacts{});
}

namespace device_facts_internal {

std::optional<std::string> prettyHostName(const std::string& machineInfo) {
    std::istringstream lines(machineInfo);
    std::string line;
    std::optional<std::string> found;
    constexpr std::string_view kKey = "PRETTY_HOSTNAME=";
    while (std::getline(lines, line)) {
        line = trimmed(line);
        if (!line.starts_with(kKey)) continue;
        std::string value = line.substr(kKey.size());
        // Only a matching outer pair is removed, so "Ada's Mac" in double quotes keeps its
        // apostrophe. The size check stops a lone quote from counting as both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        found = value;  // the last assignment wins, as in a shell
    }
    // An empty last assignment hides an earlier name and counts as having none.
    if (found && found->empty()) return std::nullopt;
    return found;
}

}  // namespace device_facts_internal

DeviceFacts DeviceFacts::current() {
    DeviceFacts facts;
    if (auto id = fileText("/etc/machine-id")) facts.platformUUID = nonEmpty(trimmed(*id));
    if (auto model = sysctlbyname("hw.model")) facts.model = nonEmpty(model->string());
    if (auto info = fileText("/etc/machine-info")) facts.computerName = device_facts_internal::prettyHostName(*info);
    // The array starts zeroed and gethostname is offered one byte less, so the text stays
    // terminated even when a long name is cut.
    std::array<char, 256> host{};
    if (::gethostname(host.data(), host.size() - 1) == 0) {
        facts.localHostName = nonEmpty(std::string(host.data()));
        facts.localizedHostName = facts.localHostName;
    }
    return facts;
}

}  // namespace quillet
