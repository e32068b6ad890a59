// SystemProperties: the program's one source of facts about the machine and its set-up for
// diagnostics and analytics: the Apple-silicon chip, processor type names, the
// operating-system version, locale and languages, memory, free disk space, the main screen,
// the permissions, and the dictionaries that the launch statistics and support requests
// send (system facts, settings snapshot, keyboard report, readiness checklist). Stateless;
// what belongs to other subsystems comes through SystemFactsSources.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/analytics_value.h"
#include "platform/system/system_backend.h"

namespace quillet {

template <class T>
class Task;

struct SystemProperties {
    SystemProperties() = delete;

    enum class ChipSeries { m, a };

    // base, pro, max, ultra, or another variant text.
    class CPUVariant {
    public:
        enum class Kind { unknown, base, pro, max, ultra };
        static CPUVariant unknown(std::string text) { return CPUVariant(Kind::unknown, std::move(text)); }
        static CPUVariant base() { return CPUVariant(Kind::base); }
        static CPUVariant pro() { return CPUVariant(Kind::pro); }
        static CPUVariant max() { return CPUVariant(Kind::max); }
        static CPUVariant ultra() { return CPUVariant(Kind::ultra); }

        Kind kind() const { return kind_; }
        // "base", "pro", "max", "ultra", or the text of an unknown variant.
        std::string name() const;
        // Equal kinds; unknown variants also by their texts.
        friend bool operator==(const CPUVariant&, const CPUVariant&) = default;

    private:
        explicit CPUVariant(Kind kind, std::string text = {}) : kind_(kind), text_(std::move(text)) {}
        Kind kind_;
        std::string text_;
    };

    struct AppleSiliconInfo {
        ChipSeries series = ChipSeries::m;
        std::int64_t generation = 0;  // 1 for an M1
        CPUVariant variant = CPUVariant::base();
        bool isVirtual = false;

        // "M3 pro", "M1 base (Virtual)".
        std::string description() const;
        friend bool operator==(const AppleSiliconInfo&, const AppleSiliconInfo&) = default;
    };

    // The domain of the chip parser's errors: code 1 "Not an Apple Silicon chip", code 2
    // "Could not parse Apple Silicon chip details".
    static constexpr const char kErrorDomain[] = "SystemProperties";

    // The chip from "machdep.cpu.brand_string". Throws NSError: the two above, or the
    // failed read.
    static AppleSiliconInfo parseAppleSiliconInfo();
    static AppleSiliconInfo parseAppleSiliconInfo(std::string_view brand);

    // From "hw.cputype" and "hw.cpusubtype"; throws NSError when a read fails.
    static std::string cpuTypeName();
    static std::string cpuTypeName(std::int32_t type, std::int32_t subtype);
    static std::string cpuTypeShortName();
    static std::string cpuTypeShortName(std::int32_t type);

    // "10.15" below 11, else the major version alone ("14").
    static std::string osVersionString();
    static std::string osVersionString(const OperatingSystemVersion& version);
    // "major.minor.patch", every component written, zero included (14.5.0).
    static std::string versionString(std::int64_t major, std::int64_t minor, std::int64_t patch) {
        return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    }

    static std::optional<std::string> languageCode();
    // The first preferred language split at "-": its first part (en of en-GB) and its
    // second (GB; Hans of zh-Hans-CN).
    static std::optional<std::string> preferredLanguages();
    static std::optional<std::string> preferredLanguageSubtag();

    static std::optional<std::uint64_t> availableDiskSpace(const std::filesystem::path& path);

    struct ScreenInfo {
        std::int64_t width = 0;  // points, the fraction dropped
        std::int64_t height = 0;
        double scale = 1;
    };
    static std::optional<ScreenInfo> mainScreenInfo();

    // The facts the launch statistics send. Main thread.
    static AnalyticsAttributes systemFacts();
    // The number of typing-history records, when typing history is on and the collector
    // can count them. Runs on the main queue.
    static Task<std::optional<AnalyticsAttributes>> onMainActor();

    // One configurable shortcut: where it is stored, how the keyboard report labels it,
    // how the readable list names it, and whether it may be missing.
    struct ShortcutName {
        std::string defaultsKey;  // empty while the shortcut handling has not said
        std::string label;
        std::string displayName;
        bool optional = false;
    };
    static std::vector<ShortcutName> shortcutNames();

    // Main thread, each.
    static AnalyticsAttributes userSettings();
    static AnalyticsAttributes keyboardAndShortcuts();
    static std::map<std::string, bool> readinessChecklist();
    static std::map<std::string, std::string> shortcutDescriptions();
};

}  // namespace quillet
