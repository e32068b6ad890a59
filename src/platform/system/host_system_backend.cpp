// The real system backend: Linux's own facts.
#include <link.h>
#include <pwd.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unicode/locid.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "foundation/installed.h"
#include "platform/system/process.h"
#include "platform/system/sysfs_platform_profile.h"
#include "platform/system/sysfs_thermal_zones.h"
#include "platform/system/system_backend.h"
#include "platform/system/user_name.h"

namespace quillet {

namespace {

// This user's login name and the full name of the GECOS field (empty when it gives none).
std::optional<std::pair<std::string, std::string>> passwordEntry() {
    // sysconf gives -1 when the system states no size; 16384 bytes are used then.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    // ERANGE means that the entry did not fit. The buffer doubles, from 16384 to 32768 and so on,
    // until it has reached 1 MiB; a call that still fails at that size ends the loop.
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // getpwuid_r leaves result null both on an error and when the user has no entry, so both
    // answer none.
    if (!result || !entry.pw_name) return std::nullopt;
    // The strings are copied here because entry points into buffer, which ends with this function.
    return std::pair<std::string, std::string>(entry.pw_name,
                                               fullNameFromGecos(entry.pw_gecos ? entry.pw_gecos : "").value_or(""));
}

// None when the file cannot be opened or is empty; a blank first line gives an empty string
// instead, so callers check for that themselves.
std::optional<std::string> readFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

// The value after "key<spaces>:" on the first line of /proc/cpuinfo that starts with key.
std::optional<std::string> cpuinfoField(std::string_view key) {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0) continue;
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const auto start = line.find_first_not_of(" \t", colon + 1);
        // A key with nothing after its colon gives an empty string; none is kept for a key that
        // was not found.
        return start == std::string::npos ? std::string() : line.substr(start);
    }
    return std::nullopt;
}

// Cores: distinct (physical id, core id) pairs; none when /proc/cpuinfo does not say.
std::optional<std::int32_t> physicalCoreCount() {
    // The physical id is remembered until the core id that follows it in the same processor block.
    // Two sockets with core ids 0 and 1 give (0,0), (0,1), (1,0) and (1,1), so 4 cores; a second
    // hardware thread repeats a pair, which the set drops.
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    std::string physical;
    std::set<std::pair<std::string, std::string>> cores;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const auto value = line.find_first_not_of(" \t", colon + 1);
        const std::string text = value == std::string::npos ? std::string() : line.substr(value);
        if (line.rfind("physical id", 0) == 0) physical = text;
        if (line.rfind("core id", 0) == 0) cores.emplace(physical, text);
    }
    if (cores.empty()) return std::nullopt;
    return static_cast<std::int32_t>(cores.size());
}

std::optional<utsname> unameOf() {
    utsname u{};
    if (::uname(&u) != 0) return std::nullopt;
    return u;
}

// The platform's processor numbers for this machine's architecture.
std::optional<std::pair<std::int32_t, std::int32_t>> cpuTypeAndSubtype() {
    const auto u = unameOf();
    if (!u) return std::nullopt;
    const std::string_view machine = u->machine;
    if (machine == "x86_64") return std::pair{CPU_TYPE_X86_64, CPU_SUBTYPE_X86_64_ALL};
    if (machine == "aarch64" || machine == "arm64") return std::pair{CPU_TYPE_ARM64, CPU_SUBTYPE_ARM64_ALL};
    // Matches i386 to i686. The length is tested first, so the indexing and substr(2) stay within
    // the string.
    if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") return std::pair{CPU_TYPE_X86, 3};
    if (machine.rfind("armv7", 0) == 0) return std::pair{CPU_TYPE_ARM, 9};
    return std::nullopt;
}

// The command name in /proc/<pid>/stat: between the first "(" and the last ")".
std::optional<std::string> statCommandName(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::stringstream text;
    text << in.rdbuf();
    const std::string stat = text.str();
    // The name may itself hold parentheses: "12 (a) b) S 1" gives "a) b". A process that is gone
    // leaves the text empty, so neither bracket is found and the answer is none.
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    return stat.substr(open + 1, close - open - 1);
}

// A POSIX locale name ("en_GB.UTF-8@euro") without its encoding and modifier; none for the
// C and POSIX locales, which name no language.
std::optional<std::string> posixLocaleName(std::string_view value) {
    // "en_GB.UTF-8@euro" gives "en_GB". "C.UTF-8" is cut to "C" before the comparison, so it
    // counts as the C locale too.
    std::string name(value.substr(0, value.find_first_of(".@")));
    if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
    return name;
}

// Turns "en_GB" into the tag "en-GB" by way of ICU. None when ICU finds no language in the name or
// gives "und", its tag for an undetermined language.
std::optional<std::string> languageTag(const std::string& posixName) {
    const icu::Locale locale = icu::Locale::createCanonical(posixName.c_str());
    if (locale.isBogus() || locale.getLanguage()[0] == '\0') return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::string tag = locale.toLanguageTag<std::string>(status);
    if (U_FAILURE(status) || tag.empty() || tag == "und") return std::nullopt;
    return tag;
}

// An unset variable and an empty one both give "", so callers treat them alike.
std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

struct ImageList {
    std::vector<std::optional<std::string>> names;
};

// Called by dl_iterate_phdr once for each loaded object, with data pointing to the list; returning
// 0 goes on to the next. An object without a name still gets an entry, which keeps positions in
// step with the loader's order and keeps the list non-empty after the first call.
int addImage(dl_phdr_info* info, std::size_t, void* data) {
    auto& list = *static_cast<ImageList*>(data);
    // The first entry is the executable, which has no name here; /proc/self/exe names it.
    if (list.names.empty()) {
        const auto exe = currentExecutablePath();
        list.names.push_back(exe ? std::optional<std::string>(exe->string()) : std::nullopt);
        return 0;
    }
    const char* name = info->dlpi_name;
    list.names.push_back(name && *name ? std::optional<std::string>(name) : std::nullopt);
    return 0;
}

// Answers from /proc, /sys, libc and the environment. The object has no fields of its own, so most
// facts are read afresh at each call; the image list is the one kept for the life of the process.
// sysctl builds several of its answers from the other methods, so both ways of asking agree.
class HostSystemBackend final : public SystemBackend {
public:
    std::uint64_t physicalMemory() override {
        std::ifstream in("/proc/meminfo");
        std::string key;
        std::uint64_t kib = 0;
        std::string unit;
        while (in >> key >> kib >> unit) {
            // The kernel counts in KiB: 16384000 gives 16777216000 bytes.
            if (key == "MemTotal:") return kib * 1024;
        }
        // Used when /proc/meminfo gave no total; 0 means that this failed as well.
        const long pages = ::sysconf(_SC_PHYS_PAGES);
        const long pageSize = ::sysconf(_SC_PAGE_SIZE);
        return pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) : 0;
    }

    // At least 1, also when sysconf fails with -1, so a caller can divide by it or size a pool
    // with it.
    std::int64_t processorCount() override { return std::max<long>(1, ::sysconf(_SC_NPROCESSORS_CONF)); }
    std::int64_t activeProcessorCount() override { return std::max<long>(1, ::sysconf(_SC_NPROCESSORS_ONLN)); }

    std::string hostName() override {
        // One byte is held back and stays zero, because gethostname need not terminate a name that
        // it had to cut.
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
        return name;
    }

    std::string userName() override {
        const auto entry = passwordEntry();
        return entry ? entry->first : std::string();
    }

    std::string fullUserName() override {
        const auto entry = passwordEntry();
        return entry ? entry->second : std::string();
    }

    // A fixed version, whatever the kernel is, so version checks give the same answer on every
    // machine. The string below does come from the running kernel.
    OperatingSystemVersion operatingSystemVersion() override { return {15, 5, 0}; }

    std::string operatingSystemVersionString() override {
        const auto u = unameOf();
        return u ? std::string(u->sysname) + " " + u->release : std::string("Linux");
    }

    // The numbers are turned into a name first and the name picks the source. None means that the
    // key is unknown or its source said nothing, which differs from an answer of no bytes.
    std::optional<SysctlValue> sysctl(std::span<const int> mib) override {
        const auto name = sysctlmibtoname(mib);
        if (!name) return std::nullopt;
        if (*name == "kern.proc.pid") {
            // The fourth number of the mib is the process id.
            const auto command = statCommandName(static_cast<pid_t>(mib[3]));
            // As the platform does: a process that does not exist answers no bytes.
            return SysctlValue::bytes(command ? KinfoProc::record(*command) : Bytes{});
        }
        if (*name == "machdep.cpu.brand_string") {
            const auto brand = cpuinfoField("model name");
            return brand ? std::optional(SysctlValue::text(*brand)) : std::nullopt;
        }
        if (*name == "hw.model") {
            const auto model = readFirstLine("/sys/class/dmi/id/product_name");
            return model && !model->empty() ? std::optional(SysctlValue::text(*model)) : std::nullopt;
        }
        if (*name == "hw.memsize") return SysctlValue::integer<std::uint64_t>(physicalMemory());
        // Counts are answered as 32-bit integers and hw.memsize as a 64-bit one; a reader has to
        // ask for the same width.
        if (*name == "hw.ncpu") return SysctlValue::integer(static_cast<std::int32_t>(processorCount()));
        if (*name == "hw.logicalcpu") return SysctlValue::integer(static_cast<std::int32_t>(activeProcessorCount()));
        if (*name == "hw.physicalcpu") {
            // Where /proc/cpuinfo lists no core ids, the configured processor count stands in.
            return SysctlValue::integer(physicalCoreCount().value_or(static_cast<std::int32_t>(processorCount())));
        }
        if (*name == "hw.cputype" || *name == "hw.cpusubtype") {
            const auto numbers = cpuTypeAndSubtype();
            if (!numbers) return std::nullopt;
            return SysctlValue::integer(*name == "hw.cputype" ? numbers->first : numbers->second);
        }
        if (*name == "kern.osversion" || *name == "kern.osrelease") {
            const auto u = unameOf();
            if (!u) return std::nullopt;
            return SysctlValue::text(*name == "kern.osversion" ? u->version : u->release);
        }
        if (*name == "kern.boottime") {
            const auto seconds = bootTime();
            if (!seconds) return std::nullopt;
            // A struct timeval: seconds and microseconds, both 64-bit.
            Bytes bytes = SysctlValue::integer<std::int64_t>(*seconds).raw();
            // The boot time is known in whole seconds only, so the microseconds are zero. They
            // must follow the seconds to give the layout of the struct.
            const Bytes micros = SysctlValue::integer<std::int64_t>(0).raw();
            bytes.insert(bytes.end(), micros.begin(), micros.end());
            return SysctlValue::bytes(std::move(bytes));
        }
        return std::nullopt;
    }

    std::optional<std::string> processName(pid_t pid) override {
        // The kernel cuts this name to 15 characters, so a longer program name comes back
        // shortened.
        auto name = readFirstLine("/proc/" + std::to_string(pid) + "/comm");
        if (!name || name->empty()) return std::nullopt;
        return name;
    }

    std::vector<std::optional<std::string>> loadedImages() override {
        // Taken once: modules loaded later are not listed.
        static const ImageList images = [] {
            // Runs once, on the first call; the language makes other threads wait until the list
            // is complete.
            ImageList list;
            ::dl_iterate_phdr(addImage, &list);
            return list;
        }();
        return images.names;
    }

    std::string currentLocaleIdentifier() override {
        // The first variable that is not empty decides, even when it names no language:
        // LC_ALL=POSIX with LANG=en_GB.UTF-8 gives en_US_POSIX. That is why the loop breaks there
        // and does not try the next variable.
        for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const std::string value = environmentValue(variable);
            if (value.empty()) continue;
            const auto name = posixLocaleName(value);
            if (!name) break;
            const icu::Locale locale = icu::Locale::createCanonical(name->c_str());
            if (!locale.isBogus() && locale.getLanguage()[0] != '\0') return locale.getName();
            break;
        }
        return "en_US_POSIX";
    }

    // With LANGUAGE "fr_CA:de::en_US" and LANG "en_US.UTF-8" the result is fr-CA, de, en-US: the
    // empty part is skipped and LANG's en-US is dropped as a repeat. LC_ALL has no say here.
    std::vector<std::string> preferredLanguages() override {
        std::vector<std::string> tags;
        auto add = [&](std::string_view value) {
            const auto name = posixLocaleName(value);
            if (!name) return;
            const auto tag = languageTag(*name);
            if (tag && std::find(tags.begin(), tags.end(), *tag) == tags.end()) tags.push_back(*tag);
        };
        // LANGUAGE lists languages in order of preference, colon-separated; LANG comes last.
        const std::string languages = environmentValue("LANGUAGE");
        std::size_t begin = 0;
        // Without a further colon, end is the length and begin goes one past it, which ends the
        // loop. An empty list must be ruled out separately, since 0 <= 0 would let it in; a
        // trailing colon only yields an empty part, which add drops.
        while (begin <= languages.size() && !languages.empty()) {
            const std::size_t end = std::min(languages.find(':', begin), languages.size());
            add(std::string_view(languages).substr(begin, end - begin));
            begin = end + 1;
        }
        add(environmentValue("LANG"));
        return tags;
    }

    void setEnvironmentVariable(const std::string& name, const std::string& value) override {
        (void)::setenv(name.c_str(), value.c_str(), 1);
    }

    std::optional<std::uint64_t> volumeAvailableCapacity(const std::filesystem::path& path) override {
        struct statvfs st {};
        if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
        // f_bavail counts the blocks open to ordinary users, without those reserved for root, in
        // units of f_frsize. The cast makes the product 64-bit.
        return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    }

    ThermalState thermalState() override { return SysfsThermalZones::read(SysfsThermalZones::kMachineRoot); }
    bool isLowPowerModeEnabled() override {
        return SysfsPlatformProfile::isLowPower(SysfsPlatformProfile::kMachineRoot);
    }

private:
    // Seconds since the epoch at which the machine booted, from the "btime" line.
    static std::optional<std::int64_t> bootTime() {
        std::ifstream in("/proc/stat");
        std::string key;
        while (in >> key) {
            if (key == "btime") {
                std::int64_t seconds = 0;
                if (in >> seconds) return seconds;
                return std::nullopt;
            }
            // Skips the rest of the line, so that key is the first word of a line and never a
            // number in the middle of one.
            in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        }
        return std::nullopt;
    }
};

// The one place that holds the backend in use, which is the host's until another is installed. It
// is built on the first call, so it is also ready for code that runs during static initialisation.
Installed<SystemBackend>& slot() {
    static Installed<SystemBackend> backend(SystemBackend::host());
    return backend;
}

}  // namespace

// Gives the same object each time, and still the host's own after another backend was installed.
std::shared_ptr<SystemBackend> SystemBackend::host() {
    static const std::shared_ptr<SystemBackend> backend = std::make_shared<HostSystemBackend>();
    return backend;
}

std::shared_ptr<SystemBackend> SystemBackend::installed() { return slot().get(); }

std::shared_ptr<SystemBackend> SystemBackend::install(std::shared_ptr<SystemBackend> backend) {
    return slot().install(std::move(backend));
}

}  // namespace quillet
