// The diagnostic metadata and files of a support request, gathered at the moment of the request.
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <system_error>

#include "diagnostics/logging/diagnostic_capture.h"
#include "diagnostics/support/support_diagnostics_sources.h"
#include "diagnostics/support/support_keys.h"
#include "diagnostics/support/support_metadata_entries.h"
#include "diagnostics/support/support_requests.h"
#include "diagnostics/systemfacts/event_tap_table_inspector.h"
#include "diagnostics/systemfacts/system_properties.h"
#include "foundation/codecs/hex.h"
#include "foundation/identifiers/date_formatter.h"
#include "foundation/text/unicode.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/events/secure_event_input.h"
#include "platform/events/text_input_source.h"
#include "platform/system/bundle.h"
#include "platform/system/directories.h"
#include "platform/system/files.h"
#include "platform/system/process_info.h"
#include "platform/system/sysctl.h"
#include "platform/system/time_zone.h"
#include "platform/system/user_defaults.h"

namespace quillet {

namespace {

using Sources = SupportDiagnosticsSources;
using Value = std::optional<SupportMetadataValue>;

constexpr double kBytesPerGiB = 1073741824.0;
constexpr const char kNil[] = "(nil)";

// Each source's answer, none while it is not set.
template <class R>
std::optional<R> ask(const std::function<R()>& source) {
    if (!source) return std::nullopt;
    return source();
}
template <class R>
std::optional<R> ask(const std::function<std::optional<R>()>& source) {
    if (!source) return std::nullopt;
    return source();
}

Value text(std::optional<std::string> value) {
    if (!value) return std::nullopt;
    return SupportMetadataValue(std::move(*value));
}
Value integer(std::optional<std::int64_t> value) {
    if (!value) return std::nullopt;
    return SupportMetadataValue(*value);
}
Value date(std::optional<Date> value) {
    if (!value) return std::nullopt;
    return SupportMetadataValue(*value);
}
Value texts(std::optional<std::vector<std::string>> value) {
    if (!value) return std::nullopt;
    return SupportMetadataValue(std::move(*value));
}

std::string timeZoneText() {
    const TimeZone zone = TimeZone::current();
    return zone.identifier() + " (" + std::to_string(zone.secondsFromGMT(Date::now())) + ")";
}

std::string bundlePathText() {
    const auto& path = Bundle::main().bundlePath();
    return path.empty() ? std::string(kNil) : path.string();
}

std::optional<std::string> cpuBrand() {
    const auto value = sysctlbyname("machdep.cpu.brand_string");
    if (!value) return std::nullopt;
    return value->string();
}

std::int64_t memoryMB() {
    const double bytes = static_cast<double>(ProcessInfo::processInfo().physicalMemory());
    return static_cast<std::int64_t>(bytes / 1024 * (1.0 / 1024));
}

std::optional<std::int64_t> availableDiskGB() {
    const auto free = SystemProperties::availableDiskSpace(NSHomeDirectory());
    if (!free) return std::nullopt;
    return static_cast<std::int64_t>(static_cast<double>(*free) / kBytesPerGiB);
}

// kern.boottime: a struct timeval whose seconds count from 1970; the microseconds go.
std::optional<Date> lastBoot() {
    constexpr int mib[] = {CTL_KERN, KERN_BOOTTIME};
    const auto value = sysctl(mib);
    if (!value || value->size() != 2 * sizeof(std::int64_t)) return std::nullopt;
    std::int64_t seconds = 0;
    std::memcpy(&seconds, value->raw().data(), sizeof seconds);
    return Date{static_cast<double>(seconds)};
}

void mergeStatistics(SupportForm& form, const Sources& sources) {
    const auto stats = ask(sources.last30DaysStats);
    if (!stats) return;
    const auto& s = stats->aggregated.shortCompletions;
    const auto& l = stats->aggregated.longCompletions;
    const std::int64_t words = s.wordCountTotal + l.wordCountTotal;
    using namespace SupportKeys;
    SupportMetadataEntries::merge(form, kWordsAboveLengthThreshold,
                                  integer(s.wordCountAboveLengthThreshold + l.wordCountAboveLengthThreshold));
    SupportMetadataEntries::merge(form, kWordsAboveLengthThresholdShort, integer(s.wordCountAboveLengthThreshold));
    SupportMetadataEntries::merge(form, kWordsAboveLengthThresholdLong, integer(l.wordCountAboveLengthThreshold));
    SupportMetadataEntries::merge(form, kWords, integer(words));
    SupportMetadataEntries::merge(form, kCharacters, integer(s.characterCount + l.characterCount));
    SupportMetadataEntries::merge(form, kActiveDays, integer(stats->activeDayCount));
    SupportMetadataEntries::merge(form, kWordsPerActiveDay,
                                  integer(stats->activeDayCount < 1 ? 0 : words / stats->activeDayCount));
    const auto today = ask(sources.todayRecord);
    SupportMetadataEntries::merge(
        form, kWordsToday,
        integer(today ? today->shortCompletions.wordCountTotal + today->longCompletions.wordCountTotal : 0));
}

std::optional<std::string> modelText(const Sources& sources, const DateFormatter& formatter) {
    auto key = ask(sources.modelKey);
    if (!key) return std::nullopt;
    if (const auto changed = ask(sources.modelChangeDate))
        key->append(" (changed ").append(formatter.string(*changed)).append(")");
    return key;
}

Value overrides(const Sources& sources) {
    auto snapshot = ask(sources.overridesSnapshot);
    if (!snapshot || snapshot->empty()) return std::nullopt;
    return Value(std::in_place, std::move(*snapshot));
}

// One key per identifier: a later entry of the summary replaces an earlier one of the same
// identifier (two processes of one application).
Value eventTaps() {
    const auto summary = EventTapTableInspector::summary(EventTapTableInspector::reportThreshold());
    if (summary.empty()) return std::nullopt;
    std::map<std::string, std::int64_t> totals;
    for (const auto& entry : summary) totals.insert_or_assign(entry.identifier, entry.total());
    return Value(std::in_place, std::move(totals));
}

std::optional<std::string> secureInputNow(const Sources& sources) {
    if (!IsSecureEventInputEnabled()) return std::nullopt;
    const auto glyphs = ask(sources.affectedAcceptShortcutGlyphs);
    if (!glyphs || glyphs->empty()) return std::nullopt;
    std::string joined;
    for (const auto& glyph : *glyphs) {
        if (!joined.empty()) joined.append(", ");
        joined.append("\u201C").append(glyph).append("\u201D");
    }
    if (const auto name = ask(sources.secureInputOffendingAppName)) {
        return SupportRequests::suppressedByText(joined, *name);
    }
    return joined + " suppressed by an unidentified app";
}

std::optional<std::string> inputSourceProperty(const char* property) {
    const auto source = TISCopyCurrentKeyboardLayoutInputSource();
    if (!source) return std::nullopt;
    return TISGetInputSourceProperty(*source, property);
}

// "%.2f" whatever the process's locale.
std::string twoDecimals(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return std::string(buffer, result.ptr);
}

}  // namespace

const DateFormatter& SupportRequests::dateFormatter() {
    static const DateFormatter formatter(DateFormatter::Style::mediumStyle, DateFormatter::Style::none, "en_US_POSIX");
    return formatter;
}

void SupportRequests::addMetadata(SupportForm& form, const DateFormatter& dateFormatter) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const auto sources = SupportDiagnosticsSources::current();
    using namespace SupportKeys;
    using Entries = SupportMetadataEntries;

    SupportMetadata first;
    first.set("Time Zone", timeZoneText());
    first.set("App Bundle Path", bundlePathText());
    Entries::replace(form, std::move(first));

    Entries::merge(form, "CPU", text(cpuBrand()));
    Entries::merge(form, "Memory (MB)", integer(memoryMB()));
    Entries::merge(form, "Available Disk Space (GB)", integer(availableDiskGB()));
    const auto identifier = ask(sources->deviceIdentifier);
    Entries::merge(form, kDeviceIdentifier, text(identifier ? std::optional(hexString(*identifier)) : std::nullopt));
    Entries::merge(form, "Updates Installed", texts(ask(sources->installedVersions)));
    Entries::merge(form, "Last Boot", date(lastBoot()));
    Entries::merge(form, "Last OS Update At", date(ask(sources->lastOSUpdate)));
    Entries::merge(form, "First Launch", date(ask(sources->firstLaunchDate)));
    Entries::merge(form, "Last Sentry Crash", text(ask(sources->lastCrash)));

    mergeStatistics(form, *sources);

    Entries::merge(form, kModel, text(modelText(*sources, dateFormatter)));
    Entries::merge(form, kAdapter, text(ask(sources->selectedAdapter)));
    Entries::merge(form, kModelHistory, texts(ask(sources->modelHistory)));
    const auto folder = ask(sources->modelsFolder);
    Entries::merge(form, kModelFiles, texts(folder ? modelFiles(*folder) : std::nullopt));

    Entries::merge(form, kReadiness, SupportMetadataValue(SystemProperties::readinessChecklist()));
    Entries::merge(form, kOverrides, overrides(*sources));
    Entries::merge(form, kEventTaps, eventTaps());

    const auto secureInput = ask(sources->secureInputReport);
    Entries::merge(form, kSecureInputIncidents,
                   texts(secureInput ? std::optional(secureInput->incidents) : std::nullopt));
    Entries::merge(form, kSecureInputHolders, texts(secureInput ? std::optional(secureInput->holders) : std::nullopt));

    Entries::merge(form, kSecureInputNow, text(secureInputNow(*sources)));
    Entries::merge(form, "Keyboard Layout", text(inputSourceProperty(kTISPropertyLocalizedName)));
    Entries::merge(form, "Keyboard Layout ID", text(inputSourceProperty(kTISPropertyInputSourceID)));
    Entries::merge(form, kShortcuts, SupportMetadataValue(SystemProperties::shortcutDescriptions()));
    const auto launchAtLogin = ask(sources->launchAtLogin);
    Entries::merge(form, "Launch at Login", launchAtLogin ? Value(SupportMetadataValue(*launchAtLogin)) : std::nullopt);
}

void SupportRequests::attachPreferences(SupportForm& form, std::string_view domainName, std::string fileName) {
    PropertyList::Dictionary preferences =
        UserDefaults::standard().persistentDomainForName(domainName).value_or(PropertyList::Dictionary{});
    for (const auto key : SupportForm::kUserDefaultsKeys) preferences.erase(std::string(key));
    preferences.erase(std::string(SupportKeys::kCustomInstructionsPreferenceKey));
    for (auto& [key, value] : preferences) {
        if (const auto* data = value.getIf<Bytes>()) value = PropertyList(hexString(*data));
    }
    form.addAttachment(SupportAttachment::propertyList(PropertyList(std::move(preferences)), std::move(fileName)));
}

void SupportRequests::attachCapture(SupportForm& form, DLS& capture) {
    if (!capture.hasCapture()) return;
    if (capture.hasEntries()) capture.finalFlush();
    auto bytes = readFile(capture.captureFileURL());
    if (!bytes) return;
    form.addAttachment({std::move(*bytes), SupportKeys::kCaptureAttachment, "application/octet-stream"});
}

std::optional<std::vector<std::string>> SupportRequests::modelFiles(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::vector<std::string> names;
    for (std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return std::nullopt;
        std::string name = it->path().filename().string();
        if (name.ends_with(".gguf")) names.push_back(std::move(name));
    }
    if (ec) return std::nullopt;
    // Byte order, which for UTF-8 is the order of the scalars: upper case before lower.
    std::sort(names.begin(), names.end());
    std::vector<std::string> descriptions;
    for (const auto& name : names) descriptions.push_back(modelFileDescription(name, folder));
    return descriptions;
}

std::string SupportRequests::modelFileDescription(std::string_view fileName, const std::filesystem::path& folder) {
    // A name may be any bytes; the metadata holds text.
    std::string description = unicode::repairUtf8(fileName);
    struct stat attributes {};
    // Links are followed: a model kept elsewhere is listed with the size of the model itself.
    if (::stat((folder / std::string(fileName)).c_str(), &attributes) != 0) return description;
    const double gigabytes = static_cast<double>(attributes.st_size) * std::ldexp(1.0, -30);
    return description.append(" (").append(twoDecimals(gigabytes)).append(" GB)");
}

std::string SupportRequests::suppressedByText(std::string_view joined, std::string_view appName) {
    return std::string(joined).append(" suppressed by \u201C").append(appName).append("\u201D");
}

}  // namespace quillet
