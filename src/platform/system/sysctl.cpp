/*
 * Translates between sysctl names and numeric paths with one table, reads values through the
 * installed system backend, and packs and unpacks process names. A read by name first becomes a
 * path and then takes the same route as a read by number, so both end at the same backend call.
 */
#include "platform/system/sysctl.h"

#include <algorithm>
#include <charconv>

#include "platform/system/system_backend.h"

namespace quillet {

namespace {

// One name and its path. Lookups in both directions scan these rows, so names and paths must each
// be unique.
struct SysctlRow {
    std::string_view name;
    std::vector<int> mib;
};

// Every name the program reads. Names the platform numbers dynamically get numbers from 100 up.
const std::vector<SysctlRow>& table() {
    static const std::vector<SysctlRow> rows = {
        {"kern.osrelease", {CTL_KERN, KERN_OSRELEASE}},
        {"kern.proc.pid", {CTL_KERN, KERN_PROC, KERN_PROC_PID}},
        {"kern.boottime", {CTL_KERN, KERN_BOOTTIME}},
        {"kern.osversion", {CTL_KERN, KERN_OSVERSION}},
        {"hw.model", {CTL_HW, HW_MODEL}},
        {"hw.ncpu", {CTL_HW, HW_NCPU}},
        {"hw.memsize", {CTL_HW, HW_MEMSIZE}},
        {"hw.physicalcpu", {CTL_HW, 101}},
        {"hw.logicalcpu", {CTL_HW, 103}},
        {"hw.cputype", {CTL_HW, 105}},
        {"hw.cpusubtype", {CTL_HW, 106}},
        {"machdep.cpu.brand_string", {CTL_MACHDEP, 104}},
    };
    return rows;
}

constexpr std::string_view kProcessPrefix = "kern.proc.pid";

}  // namespace

std::optional<std::vector<int>> sysctlnametomib(std::string_view name) {
    for (const auto& row : table()) {
        if (row.name == name) return row.mib;
    }
    // "kern.proc.pid.<pid>": the process record of one process.
    if (name.size() > kProcessPrefix.size() + 1 && name.substr(0, kProcessPrefix.size()) == kProcessPrefix &&
        name[kProcessPrefix.size()] == '.') {
        // What follows the dot must be a whole non-negative number: "12x" stops early at the x,
        // "-3" parses but is negative, and a number too large for int sets the error. Each falls
        // through to no path.
        const std::string_view digits = name.substr(kProcessPrefix.size() + 1);
        int pid = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
        if (error == std::errc() && end == digits.data() + digits.size() && pid >= 0) {
            return std::vector<int>{CTL_KERN, KERN_PROC, KERN_PROC_PID, pid};
        }
    }
    return std::nullopt;
}

std::optional<std::string> sysctlmibtoname(std::span<const int> mib) {
    for (const auto& row : table()) {
        if (std::ranges::equal(row.mib, mib)) return std::string(row.name);
    }
    // The identifier is dropped here: path 1, 14, 1, 7 yields just "kern.proc.pid", so a backend
    // must take the process from the fourth number.
    if (mib.size() == 4 && mib[0] == CTL_KERN && mib[1] == KERN_PROC && mib[2] == KERN_PROC_PID) {
        return std::string(kProcessPrefix);
    }
    return std::nullopt;
}

std::optional<SysctlValue> sysctl(std::span<const int> mib) {
    // An empty path names nothing and never reaches the backend.
    if (mib.empty()) return std::nullopt;
    return SystemBackend::installed()->sysctl(mib);
}

std::optional<SysctlValue> sysctlbyname(std::string_view name) {
    const auto mib = sysctlnametomib(name);
    if (!mib) return std::nullopt;
    return sysctl(*mib);
}

Bytes KinfoProc::record(std::string_view shortCommandName) {
    Bytes bytes(kSize, 0);
    // One byte of the field is held back for the NUL, which the zero-filled record already
    // supplies. A name of 24 bytes keeps its first 16.
    const std::size_t n = std::min(shortCommandName.size(), kCommandCapacity - 1);
    std::copy_n(shortCommandName.begin(), n, bytes.begin() + kCommandOffset);
    return bytes;
}

std::optional<std::string> KinfoProc::shortCommandName(std::span<const std::uint8_t> record) {
    // The whole field must be present, 243 + 17 = 260 bytes, before any of it is read.
    if (record.size() < kCommandOffset + kCommandCapacity) return std::nullopt;
    const auto* begin = reinterpret_cast<const char*>(record.data() + kCommandOffset);
    // The bounded length keeps the read inside the field even when it holds no NUL.
    return std::string(begin, strnlen(begin, kCommandCapacity));
}

int proc_name(pid_t pid, char* buffer, std::uint32_t bufferSize) {
    // With no room for even a NUL, nothing is written.
    if (!buffer || bufferSize == 0) return 0;
    const auto name = SystemBackend::installed()->processName(pid);
    if (!name || name->empty()) {
        buffer[0] = '\0';
        return 0;
    }
    // A longer name is cut to fit: 10 bytes into a buffer of 8 copies 7, adds the NUL and returns
    // 7, the copied length and not the full one.
    const std::size_t n = std::min<std::size_t>(name->size(), bufferSize - 1);
    std::copy_n(name->begin(), n, buffer);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

}  // namespace quillet
