// sysctl: the kernel's named facts, read by name or by numeric path. Every name the program
// reads has one row in the table behind sysctlnametomib, so a name and its path always
// answer the same value; the values come from the installed system backend.
#pragma once

#include <sys/types.h>

#include <concepts>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/bytes.h"

namespace quillet {

// Top-level and second-level identifiers of the paths the program reads by number.
inline constexpr int CTL_KERN = 1;
inline constexpr int CTL_HW = 6;
inline constexpr int CTL_MACHDEP = 7;
inline constexpr int KERN_OSRELEASE = 2;
inline constexpr int KERN_PROC = 14;
inline constexpr int KERN_PROC_PID = 1;
inline constexpr int KERN_BOOTTIME = 21;
inline constexpr int KERN_OSVERSION = 65;
inline constexpr int HW_MODEL = 2;
inline constexpr int HW_NCPU = 3;
inline constexpr int HW_MEMSIZE = 24;

// The platform's processor type numbers ("hw.cputype", "hw.cpusubtype").
inline constexpr std::int32_t CPU_TYPE_X86 = 7;
inline constexpr std::int32_t CPU_TYPE_ARM = 12;
inline constexpr std::int32_t CPU_ARCH_ABI64 = 0x01000000;
inline constexpr std::int32_t CPU_TYPE_X86_64 = CPU_TYPE_X86 | CPU_ARCH_ABI64;
inline constexpr std::int32_t CPU_TYPE_ARM64 = CPU_TYPE_ARM | CPU_ARCH_ABI64;
inline constexpr std::int32_t CPU_SUBTYPE_ARM64_ALL = 0;
inline constexpr std::int32_t CPU_SUBTYPE_ARM64E = 2;
inline constexpr std::int32_t CPU_SUBTYPE_X86_64_ALL = 3;

// What one read returns: the bytes the kernel copies out. A text is its bytes and a NUL; an
// integer is exactly as wide as its type.
class SysctlValue {
public:
    static SysctlValue text(std::string_view value) {
        Bytes bytes(value.begin(), value.end());
        bytes.push_back(0);
        return SysctlValue(std::move(bytes));
    }
    template <std::integral T>
    static SysctlValue integer(T value) {
        Bytes bytes(sizeof(T));
        std::memcpy(bytes.data(), &value, sizeof(T));
        return SysctlValue(std::move(bytes));
    }
    static SysctlValue bytes(Bytes raw) { return SysctlValue(std::move(raw)); }

    const Bytes& raw() const { return raw_; }
    std::size_t size() const { return raw_.size(); }

    // The bytes up to the first NUL (all of them when there is none).
    std::string string() const {
        const auto* begin = reinterpret_cast<const char*>(raw_.data());
        return std::string(begin, strnlen(begin, raw_.size()));
    }

    // Only when the value is exactly as wide as T: a size that differs is a failed read.
    template <std::integral T>
    std::optional<T> integer() const {
        if (raw_.size() != sizeof(T)) return std::nullopt;
        T value;
        std::memcpy(&value, raw_.data(), sizeof(T));
        return value;
    }

    friend bool operator==(const SysctlValue&, const SysctlValue&) = default;

private:
    explicit SysctlValue(Bytes raw) : raw_(std::move(raw)) {}
    Bytes raw_;
};

// The numeric path of a name; none for a name the table does not know. "kern.proc.pid" is a
// prefix: append the process identifier.
std::optional<std::vector<int>> sysctlnametomib(std::string_view name);

// The table's name of a path (the prefix's name for a process record's path); for backends.
std::optional<std::string> sysctlmibtoname(std::span<const int> mib);

// The value at a numeric path, or none when the read fails (unknown path, unreadable source).
std::optional<SysctlValue> sysctl(std::span<const int> mib);

// The value of a name: its path from the table, then that path's value.
std::optional<SysctlValue> sysctlbyname(std::string_view name);

// The process record that the path CTL_KERN, KERN_PROC, KERN_PROC_PID, pid answers, as the
// program reads it: a record of a fixed size whose short command name (at most 16 bytes and
// a NUL) sits at a fixed offset. A process that does not exist answers zero bytes.
struct KinfoProc {
    static constexpr std::size_t kSize = 648;
    static constexpr std::size_t kCommandOffset = 243;
    static constexpr std::size_t kCommandCapacity = 17;

    static Bytes record(std::string_view shortCommandName);
    // The short command name up to its NUL; none when the bytes are too few.
    static std::optional<std::string> shortCommandName(std::span<const std::uint8_t> record);
};

// The name of a process (proc_name): copies it, NUL-terminated, into `buffer` and returns
// its length; 0 when the process is unknown or its name cannot be read.
int proc_name(pid_t pid, char* buffer, std::uint32_t bufferSize);

}  // namespace quillet
