/*
 * Keeps the machine's facts in one State behind one mutex: the setters write it and the
 * SystemBackend overrides hand out copies, so a fact can change while another thread reads. The
 * sysctl table is keyed by numeric mib, and setters translate names into that key. Memory and
 * processor counts live twice, as plain fields and as sysctl entries, and their setters write both
 * under one lock. Some effects reach beyond the State: the time zone changes ICU's default for the
 * whole process, and a thermal change is announced through the main queue.
 */
#include "platform/sim/sim_system.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <stdexcept>

#include "platform/concurrency/concurrent_perform.h"
#include "platform/concurrency/executor.h"
#include "platform/system/ns_notification_center.h"
#include "platform/system/process_info.h"

namespace quillet::sim {

SimSystem::SimSystem() {
    std::lock_guard lock(mutex_);
    // The engine decodes with as many threads as the machine has cores: more than the host
    // runs at once would only make them wait for each other.
    const std::int32_t cores = std::min<std::int32_t>(kDefaultCores, hostThreadCount());
    state_.processors = cores;
    state_.activeProcessors = cores;
    setSysctlLocked("machdep.cpu.brand_string", SysctlValue::text("Apple M2 Pro"));
    setSysctlLocked("hw.model", SysctlValue::text("Mac14,9"));
    setSysctlLocked("hw.memsize", SysctlValue::integer<std::uint64_t>(state_.memory));
    setSysctlLocked("hw.ncpu", SysctlValue::integer(cores));
    setSysctlLocked("hw.physicalcpu", SysctlValue::integer(cores));
    setSysctlLocked("hw.logicalcpu", SysctlValue::integer(cores));
    setSysctlLocked("hw.cputype", SysctlValue::integer(CPU_TYPE_ARM64));
    setSysctlLocked("hw.cpusubtype", SysctlValue::integer(CPU_SUBTYPE_ARM64E));
    setSysctlLocked("kern.osversion", SysctlValue::text("24F74"));
    setSysctlLocked("kern.osrelease", SysctlValue::text("24.5.0"));
}

SimSystem::~SimSystem() {
    // replacedZone_ is null when setTimeZone was never called, and ICU's default is then left
    // alone. adoptDefault takes ownership, hence release().
    if (replacedZone_) icu::TimeZone::adoptDefault(replacedZone_.release());
}

// The caller must hold mutex_. It is not recursive, so setters that already hold it have to use
// this method and not setSysctl. A value of none is stored as an entry of its own, replacing the
// earlier value, and makes later reads of the name fail.
void SimSystem::setSysctlLocked(std::string_view name, std::optional<SysctlValue> value) {
    auto mib = sysctlnametomib(name);
    if (!mib) throw std::invalid_argument("no sysctl named " + std::string(name));
    state_.sysctl.insert_or_assign(std::move(*mib), std::move(value));
}

void SimSystem::setSysctl(std::string_view name, std::optional<SysctlValue> value) {
    std::lock_guard lock(mutex_);
    setSysctlLocked(name, std::move(value));
}

// Takes no lock here, because setSysctl locks for itself.
void SimSystem::setChipName(std::string_view brand) { setSysctl("machdep.cpu.brand_string", SysctlValue::text(brand)); }

void SimSystem::setProcessRecord(pid_t pid, std::optional<std::string> shortCommandName) {
    std::lock_guard lock(mutex_);
    state_.processRecords.insert_or_assign(pid, std::move(shortCommandName));
}

void SimSystem::setProcessName(pid_t pid, std::optional<std::string> name) {
    std::lock_guard lock(mutex_);
    state_.processNames.insert_or_assign(pid, std::move(name));
}

void SimSystem::setPhysicalMemory(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    state_.memory = bytes;
    setSysctlLocked("hw.memsize", SysctlValue::integer<std::uint64_t>(bytes));
}

// "hw.logicalcpu" follows the active count and the other two follow the total: (8, 6) gives
// "hw.ncpu" 8 and "hw.logicalcpu" 6. The entries are 32-bit while the fields are 64-bit, so counts
// must fit in an int32.
void SimSystem::setProcessorCount(std::int64_t count, std::int64_t active) {
    std::lock_guard lock(mutex_);
    state_.processors = count;
    state_.activeProcessors = active;
    setSysctlLocked("hw.ncpu", SysctlValue::integer(static_cast<std::int32_t>(count)));
    setSysctlLocked("hw.physicalcpu", SysctlValue::integer(static_cast<std::int32_t>(count)));
    setSysctlLocked("hw.logicalcpu", SysctlValue::integer(static_cast<std::int32_t>(active)));
}

// The version, its display string and the "kern.osversion" entry are independent facts. Changing
// one leaves the others, so a test that needs them to agree sets each.
void SimSystem::setOperatingSystemVersion(OperatingSystemVersion version) {
    std::lock_guard lock(mutex_);
    state_.version = version;
}

void SimSystem::setOperatingSystemVersionString(std::string text) {
    std::lock_guard lock(mutex_);
    state_.versionString = std::move(text);
}

void SimSystem::setHostName(std::string name) {
    std::lock_guard lock(mutex_);
    state_.hostName = std::move(name);
}

void SimSystem::setUserName(std::string name) {
    std::lock_guard lock(mutex_);
    state_.userName = std::move(name);
}

void SimSystem::setFullUserName(std::string name) {
    std::lock_guard lock(mutex_);
    state_.fullUserName = std::move(name);
}

// The preferred languages do not follow: after setLocale("de_DE") they are still "en-US" until set
// themselves.
void SimSystem::setLocale(std::string identifier) {
    std::lock_guard lock(mutex_);
    state_.locale = std::move(identifier);
}

void SimSystem::setPreferredLanguages(std::vector<std::string> languages) {
    std::lock_guard lock(mutex_);
    state_.preferredLanguages = std::move(languages);
}

void SimSystem::setTimeZone(std::string_view identifier) {
    std::lock_guard lock(mutex_);
    // The first change keeps the zone to put back; later ones replace each other.
    if (!replacedZone_) replacedZone_.reset(icu::TimeZone::createDefault());
    // ICU adopts the new zone, so it must not be deleted here. The piece carries an explicit
    // length because a string_view need not end in a null character.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(
        icu::UnicodeString::fromUTF8(icu::StringPiece(identifier.data(), identifier.size()))));
}

void SimSystem::setLoadedImages(std::vector<std::optional<std::string>> images) {
    std::lock_guard lock(mutex_);
    state_.images = std::move(images);
}

void SimSystem::setVolumeAvailableCapacity(std::optional<std::uint64_t> bytes) {
    std::lock_guard lock(mutex_);
    state_.volumeCapacity = bytes;
}

void SimSystem::setThermalState(ThermalState state) {
    {
        std::lock_guard lock(mutex_);
        // Setting the current state again returns early, so observers hear of real changes only.
        if (state_.thermalState == state) return;
        state_.thermalState = state;
    }
    // Queued after the mutex is released, and the job captures nothing, so it does not depend on
    // this object still existing. An observer that asks for the state gets the value of that
    // moment: two quick changes queue two posts, and both may see the second state.
    mainQueue().enqueue([] {
        NSNotificationCenter::defaultCenter().post(NSProcessInfoThermalStateDidChangeNotification,
                                                   &ProcessInfo::processInfo());
    });
}

ThermalState SimSystem::thermalState() {
    std::lock_guard lock(mutex_);
    return state_.thermalState;
}

// Unlike a thermal change, this posts no notification.
void SimSystem::setLowPowerModeEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    state_.lowPowerMode = enabled;
}

bool SimSystem::isLowPowerModeEnabled() {
    std::lock_guard lock(mutex_);
    return state_.lowPowerMode;
}

std::uint64_t SimSystem::physicalMemory() {
    std::lock_guard lock(mutex_);
    return state_.memory;
}

std::int64_t SimSystem::processorCount() {
    std::lock_guard lock(mutex_);
    return state_.processors;
}

std::int64_t SimSystem::activeProcessorCount() {
    std::lock_guard lock(mutex_);
    return state_.activeProcessors;
}

std::string SimSystem::hostName() {
    std::lock_guard lock(mutex_);
    return state_.hostName;
}

std::string SimSystem::userName() {
    std::lock_guard lock(mutex_);
    return state_.userName;
}

std::string SimSystem::fullUserName() {
    std::lock_guard lock(mutex_);
    return state_.fullUserName;
}

OperatingSystemVersion SimSystem::operatingSystemVersion() {
    std::lock_guard lock(mutex_);
    return state_.version;
}

std::string SimSystem::operatingSystemVersionString() {
    std::lock_guard lock(mutex_);
    return state_.versionString;
}

std::optional<SysctlValue> SimSystem::sysctl(std::span<const int> mib) {
    std::lock_guard lock(mutex_);
    // A process record is asked for with the pid as the fourth number of the mib, so it is
    // answered from processRecords instead of the table. A pid set to none and one never set look
    // the same: a successful read with no bytes, not a failed one.
    if (mib.size() == 4 && mib[0] == CTL_KERN && mib[1] == KERN_PROC && mib[2] == KERN_PROC_PID) {
        const auto it = state_.processRecords.find(static_cast<pid_t>(mib[3]));
        // As the platform does: an unknown process answers no bytes.
        if (it == state_.processRecords.end() || !it->second) return SysctlValue::bytes({});
        return SysctlValue::bytes(KinfoProc::record(*it->second));
    }
    const auto it = state_.sysctl.find(std::vector<int>(mib.begin(), mib.end()));
    // A mib absent from the table and an entry stored as none both reach the caller as none, a
    // failed read.
    if (it == state_.sysctl.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> SimSystem::processName(pid_t pid) {
    std::lock_guard lock(mutex_);
    const auto it = state_.processNames.find(pid);
    if (it == state_.processNames.end()) return std::nullopt;
    return it->second;
}

std::vector<std::optional<std::string>> SimSystem::loadedImages() {
    {
        std::lock_guard lock(mutex_);
        // An empty list counts as set and answers no modules; only an unset one goes to the host.
        // The lock ends with this block, so the host is asked without holding it.
        if (state_.images) return *state_.images;
    }
    return SystemBackend::host()->loadedImages();
}

std::string SimSystem::currentLocaleIdentifier() {
    std::lock_guard lock(mutex_);
    return state_.locale;
}

std::vector<std::string> SimSystem::preferredLanguages() {
    std::lock_guard lock(mutex_);
    return state_.preferredLanguages;
}

// The path is ignored because one capacity stands for all volumes.
std::optional<std::uint64_t> SimSystem::volumeAvailableCapacity(const std::filesystem::path&) {
    std::lock_guard lock(mutex_);
    return state_.volumeCapacity;
}

void SimSystem::setEnvironmentVariable(const std::string& name, const std::string& value) {
    std::lock_guard lock(mutex_);
    // Writes are appended, not merged, so two writes to one name both remain, in order.
    state_.environmentWrites.emplace_back(name, value);
}

std::vector<std::pair<std::string, std::string>> SimSystem::environmentWrites() const {
    std::lock_guard lock(mutex_);
    return state_.environmentWrites;
}

}  // namespace quillet::sim
