// What a support request's diagnostics read of other subsystems, as closures that start-up
// fills and tests fake; this folder includes none of those subsystems. An unset closure leaves
// its row out, as a fact that cannot be read does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/bytes.h"
#include "foundation/date.h"

namespace quillet {

struct SupportDiagnosticsSources {
    // The completion statistics of one day, or summed over days, for one length of completion.
    struct Counts {
        std::int64_t wordCountAboveLengthThreshold = 0;
        std::int64_t wordCountTotal = 0;
        std::int64_t characterCount = 0;
    };
    struct DayRecord {
        Counts shortCompletions;
        Counts longCompletions;
    };
    // The 30 calendar days that end today.
    struct Last30DaysStats {
        DayRecord aggregated;
        std::int64_t activeDayCount = 0;
    };
    // The stored secure-input lists, as their report lines.
    struct SecureInputReport {
        std::vector<std::string> incidents;
        std::vector<std::string> holders;
    };

    // The analytics device identifier; none when it cannot be computed.
    std::function<std::optional<Bytes>()> deviceIdentifier;
    // The versions installed so far, one text each.
    std::function<std::vector<std::string>()> installedVersions;
    // When the operating system was last seen to change version.
    std::function<std::optional<Date>()> lastOSUpdate;
    std::function<std::optional<Date>()> firstLaunchDate;
    // The crash reporter's text about the last crash.
    std::function<std::optional<std::string>()> lastCrash;

    // None: there is no statistics repository, and no statistics row is written.
    std::function<std::optional<Last30DaysStats>()> last30DaysStats;
    // None: no record for today.
    std::function<std::optional<DayRecord>()> todayRecord;

    // The key of the model in use; main thread.
    std::function<std::string()> modelKey;
    // When the model selection last changed.
    std::function<std::optional<Date>()> modelChangeDate;
    std::function<std::optional<std::string>()> selectedAdapter;
    // The stored changes of the model selection, one text each.
    std::function<std::vector<std::string>()> modelHistory;
    std::function<std::filesystem::path()> modelsFolder;

    // The per-application and per-domain overrides, entry key to settings text.
    std::function<std::map<std::string, std::string>()> overridesSnapshot;

    // The secure-input recorder stores its open incident first, then its lists are read.
    std::function<SecureInputReport()> secureInputReport;
    // The key glyphs of the accept shortcuts that secure input holds back: the full-completion
    // one, then the next-word one; those not stored or unreadable are left out.
    std::function<std::vector<std::string>()> affectedAcceptShortcutGlyphs;
    // The name of the application to blame for secure input, when there is one to name.
    std::function<std::optional<std::string>()> secureInputOffendingAppName;

    std::function<bool()> launchAtLogin;

    // Installs the sources and returns those installed before.
    static SupportDiagnosticsSources install(SupportDiagnosticsSources sources);
    // Any thread.
    static std::shared_ptr<const SupportDiagnosticsSources> current();
};

}  // namespace quillet
