// SimSystem: the simulated machine behind ProcessInfo, sysctl, the loaded modules, the
// locale, the time zone, the volumes and the language recogniser. It starts as a fixed Apple-silicon Mac (an
// "Apple M2 Pro" with 16 GiB and 10 cores on 15.5.0, "en_US") so that tests read the same
// facts everywhere, except that it has no more cores than the host has threads; every fact is
// settable. The module list is the real one until set, and
// the time zone is ICU's default zone, which setTimeZone changes until the system goes. The
// language recogniser answers with CLD2 unless a text's answer is scripted, while it lives.
// Power starts as a laptop on its adapter, launch at login as not registered, the thermal
// state as nominal.
#pragma once

#include <sys/types.h>
#include <unicode/uversion.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/installed.h"
#include "platform/sim/sim_language_recognition.h"
#include "platform/sim/sim_login_items.h"
#include "platform/sim/sim_power_sources.h"
#include "platform/sim/sim_spell_checker.h"
#include "platform/system/system_backend.h"

U_NAMESPACE_BEGIN
class TimeZone;
U_NAMESPACE_END

namespace quillet::sim {

class SimSystem final : public SystemBackend {
public:
    static constexpr std::uint64_t kDefaultMemory = 16ull << 30;
    // Cores of the fixed Mac, on a host with at least as many threads.
    static constexpr std::int32_t kDefaultCores = 10;

    SimSystem();
    // Puts back the time zone it replaced.
    ~SimSystem() override;
    SimSystem(const SimSystem&) = delete;
    SimSystem& operator=(const SimSystem&) = delete;

    // One name of the sysctl table; none makes its read fail. Throws std::invalid_argument
    // for a name the table does not know.
    void setSysctl(std::string_view name, std::optional<SysctlValue> value);
    // "machdep.cpu.brand_string".
    void setChipName(std::string_view brand);
    // The process record's short command name (sysctl) and proc_name's answer, each none
    // when it cannot be read.
    void setProcessRecord(pid_t pid, std::optional<std::string> shortCommandName);
    void setProcessName(pid_t pid, std::optional<std::string> name);

    // Also "hw.memsize".
    void setPhysicalMemory(std::uint64_t bytes);
    // Also "hw.ncpu", "hw.physicalcpu" and "hw.logicalcpu".
    void setProcessorCount(std::int64_t count, std::int64_t active);
    void setOperatingSystemVersion(OperatingSystemVersion version);
    void setOperatingSystemVersionString(std::string text);
    void setHostName(std::string name);
    // NSUserName's and NSFullUserName's answers.
    void setUserName(std::string name);
    void setFullUserName(std::string name);
    void setLocale(std::string identifier);
    void setPreferredLanguages(std::vector<std::string> languages);
    // Makes the zone ICU's default (an unknown identifier gives ICU's unknown zone).
    void setTimeZone(std::string_view identifier);
    void setLoadedImages(std::vector<std::optional<std::string>> images);
    // The free space of every volume; none makes the request fail.
    void setVolumeAvailableCapacity(std::optional<std::uint64_t> bytes);
    // A change posts NSProcessInfoThermalStateDidChangeNotification on the next main-queue turn.
    void setThermalState(ThermalState state);
    void setLowPowerModeEnabled(bool enabled);
    // The environment writes, in order, as (name, value); the process's own stays untouched.
    std::vector<std::pair<std::string, std::string>> environmentWrites() const;
    // The language recogniser's answers per text, and the texts it was asked about.
    SimLanguageRecognition& languageRecognition() { return languageRecognition_; }
    // The spelling checker's word lists, faults and call counts; installed while the system lives.
    SimSpellChecker& spelling() { return *spelling_; }

    // Power and launch at login, installed beside the system by SimPlatform.
    SimPowerSources& power() { return *power_; }
    void setOnBattery(bool onBattery) { power_->setOnBattery(onBattery); }
    SimLoginItems& loginItems() { return *loginItems_; }
    const std::shared_ptr<SimPowerSources>& powerBackend() const { return power_; }
    const std::shared_ptr<SimLoginItems>& loginItemsBackend() const { return loginItems_; }

    std::uint64_t physicalMemory() override;
    std::int64_t processorCount() override;
    std::int64_t activeProcessorCount() override;
    std::string hostName() override;
    std::string userName() override;
    std::string fullUserName() override;
    OperatingSystemVersion operatingSystemVersion() override;
    std::string operatingSystemVersionString() override;
    std::optional<SysctlValue> sysctl(std::span<const int> mib) override;
    std::optional<std::string> processName(pid_t pid) override;
    std::vector<std::optional<std::string>> loadedImages() override;
    std::string currentLocaleIdentifier() override;
    std::vector<std::string> preferredLanguages() override;
    std::optional<std::uint64_t> volumeAvailableCapacity(const std::filesystem::path& path) override;
    void setEnvironmentVariable(const std::string& name, const std::string& value) override;
    ThermalState thermalState() override;
    bool isLowPowerModeEnabled() override;

private:
    struct State {
        std::map<std::vector<int>, std::optional<SysctlValue>> sysctl;
        std::map<pid_t, std::optional<std::string>> processRecords;
        std::map<pid_t, std::optional<std::string>> processNames;
        std::uint64_t memory = kDefaultMemory;
        std::int64_t processors = 10;
        std::int64_t activeProcessors = 10;
        OperatingSystemVersion version{15, 5, 0};
        std::string versionString = "Version 15.5 (Build 24F74)";
        std::string hostName = "Simulated-Mac.local";
        std::string userName = "sim";
        std::string fullUserName = "Sim User";
        std::string locale = "en_US";
        std::vector<std::string> preferredLanguages{"en-US"};
        std::optional<std::vector<std::optional<std::string>>> images;
        std::optional<std::uint64_t> volumeCapacity = 200ull << 30;
        std::vector<std::pair<std::string, std::string>> environmentWrites;
        ThermalState thermalState = ThermalState::nominal;
        bool lowPowerMode = false;
    };

    void setSysctlLocked(std::string_view name, std::optional<SysctlValue> value);

    mutable std::mutex mutex_;
    State state_;
    std::unique_ptr<icu::TimeZone> replacedZone_;
    SimLanguageRecognition languageRecognition_;
    const std::shared_ptr<SimSpellChecker> spelling_ = std::make_shared<SimSpellChecker>();
    ScopedInstall<std::shared_ptr<SpellCheckerBackend>> spellingInstall_{&NSSpellChecker::install, spelling_};
    const std::shared_ptr<SimPowerSources> power_ = std::make_shared<SimPowerSources>();
    const std::shared_ptr<SimLoginItems> loginItems_ = std::make_shared<SimLoginItems>();
};

}  // namespace quillet::sim
