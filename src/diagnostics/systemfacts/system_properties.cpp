/*
 * Gathers facts about the machine, the system and the program from sysctl, the platform wrappers
 * and SystemFactsSources, and turns them into names, numbers and one attribute dictionary. Several
 * facts come as a pair of overloads: one without arguments reads the live value and hands it to
 * the other, which works on its argument alone and so can be tried with made-up input. Failure
 * shows in two ways, as an NSError from the strict sysctl readers and the chip parser, or as an
 * empty optional from the lenient readers. systemFacts absorbs both, writing a placeholder or
 * leaving the entry out. It expects to be called on the main thread, while onMainActor moves
 * itself to the main queue before it touches the sources.
 */
#include "diagnostics/systemfacts/system_properties.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <memory>

#include "diagnostics/systemfacts/system_facts_labels.h"
#include "diagnostics/systemfacts/system_facts_sources.h"
#include "foundation/text/unicode.h"
#include "platform/accessibility/ax_trust.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_screen.h"
#include "platform/appkit/screen_capture_access.h"
#include "platform/concurrency/task.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/ns_error.h"
#include "platform/system/bundle.h"
#include "platform/system/directories.h"
#include "platform/system/files.h"
#include "platform/system/locale.h"
#include "platform/system/process_info.h"
#include "platform/system/sysctl.h"
#include "platform/system/time_zone.h"

namespace quillet {

namespace {

namespace labels = SystemFactsLabels;
// Stands for a text that could not be found, so the label stays in the dictionary and a failed
// lookup remains visible there.
constexpr const char* kNil = "(nil)";

// The message goes in twice, as the error's own text and under NSLocalizedDescriptionKey, so
// readers of the user info find the same words.
NSError chipError(std::int64_t code, const char* message) {
    return NSError(SystemProperties::kErrorDomain, code, message, {{NSLocalizedDescriptionKey, std::string(message)}});
}

// The strict reader. An unreadable name is reported as ENOENT whatever the cause, because the
// optional from sysctlbyname carries no error code.
SysctlValue readSysctl(std::string_view name) {
    auto value = sysctlbyname(name);
    if (!value) throw NSError(NSPOSIXErrorDomain, ENOENT, "sysctl " + std::string(name) + " cannot be read");
    return *value;
}

// The bytes of a sysctl text are not guaranteed to be valid UTF-8, so they are repaired before
// they are searched or sent on.
std::string readSysctlText(std::string_view name) { return unicode::repairUtf8(readSysctl(name).string()); }

// T has to fit the stored value. When integer<T>() yields nothing, the error is EINVAL, which
// keeps a value of the wrong size apart from a missing one (ENOENT).
template <class T>
T readSysctlInteger(std::string_view name) {
    const auto value = readSysctl(name).integer<T>();
    if (!value) throw NSError(NSPOSIXErrorDomain, EINVAL, "sysctl " + std::string(name) + " has another size");
    return *value;
}

// The lenient counterpart of readSysctlText: a missing value is an empty optional, which
// systemFacts turns into the placeholder without a try block.
std::optional<std::string> optionalText(std::string_view name) {
    const auto value = sysctlbyname(name);
    if (!value) return std::nullopt;
    return unicode::repairUtf8(value->string());
}

// Reads by numeric path, such as {CTL_HW, HW_MODEL}, instead of by name. It is as lenient as
// optionalText.
std::optional<std::string> textAtPath(std::initializer_list<int> path) {
    const std::vector<int> mib(path);
    const auto value = sysctl(mib);
    if (!value) return std::nullopt;
    return unicode::repairUtf8(value->string());
}

// The chip pattern, compiled once. The platform's regular expressions are ICU's.
const icu::RegexPattern& chipPattern() {
    // A local static is initialised once even when several threads arrive together. The compiled
    // pattern is only read afterwards; the state of a search lives in the matcher that each parse
    // creates.
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        // Group 1 is the series letter, group 2 a number without a leading zero, and group 3 an
        // optional variant. "apple m3 pro" gives m, 3 and pro; "apple m1" gives m and 1 with group
        // 3 unmatched. The word boundary in front keeps the m of a longer word from starting a
        // match.
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(icu::UnicodeString::fromUTF8("\\b(m|a)([1-9][0-9]*)\\s*(pro|max|ultra)?\\b"),
                                       UREGEX_CASE_INSENSITIVE, parseError, status));
        return U_SUCCESS(status) ? std::move(compiled) : nullptr;
    }();
    return *pattern;
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Half away from zero, as the platform rounds.
std::int64_t rounded(double value) { return static_cast<std::int64_t>(std::round(value)); }

// The list may be empty, and front() on an empty vector is undefined, hence the test.
std::optional<std::string> firstPreferredLanguage() {
    const auto languages = Locale::preferredLanguages();
    if (languages.empty()) return std::nullopt;
    return languages.front();
}

// An entry that exists but is not a string counts as missing, so callers handle a single kind of
// absence.
std::optional<std::string> infoText(std::string_view key) {
    const auto value = Bundle::main().objectForInfoDictionaryKey(key);
    if (!value) return std::nullopt;
    if (const auto* text = value->getIf<std::string>()) return *text;
    return std::nullopt;
}

}  // namespace

// An unknown kind leaves the switch and returns its stored text. The named kinds have no stored
// text, so a new kind needs its own case here or its name comes out empty.
std::string SystemProperties::CPUVariant::name() const {
    switch (kind_) {
        case Kind::base:
            return "base";
        case Kind::pro:
            return "pro";
        case Kind::max:
            return "max";
        case Kind::ultra:
            return "ultra";
        case Kind::unknown:
            break;
    }
    return text_;
}

// The base variant is written out too, so a plain chip reads "M1 base". A generation of 0, which
// the parser uses for a number it cannot hold, shows as "M0".
std::string SystemProperties::AppleSiliconInfo::description() const {
    std::string text = series == ChipSeries::a ? "A" : "M";
    text += std::to_string(generation) + " " + variant.name();
    if (isVirtual) text += " (Virtual)";
    return text;
}

SystemProperties::AppleSiliconInfo SystemProperties::parseAppleSiliconInfo() {
    return parseAppleSiliconInfo(readSysctlText("machdep.cpu.brand_string"));
}

// Lower-casing comes first because the searches below and the comparisons of the matched groups
// use lower-case literals.
SystemProperties::AppleSiliconInfo SystemProperties::parseAppleSiliconInfo(std::string_view brand) {
    const std::string lower = unicode::lowercased(unicode::repairUtf8(brand));
    // This test has to precede the pattern. A brand such as "Intel(R) Core(TM) m3-7Y32" also
    // contains a separate "m3" and would otherwise be taken for an M3.
    if (lower.find("apple") == std::string::npos) throw chipError(1, "Not an Apple Silicon chip");

    AppleSiliconInfo info;
    info.isVirtual = lower.find("virtual") != std::string::npos;

    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(lower);
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to the text instead of copying it, so the text must be a named variable
    // that outlives the matcher.
    const std::unique_ptr<icu::RegexMatcher> matcher(chipPattern().matcher(text, status));
    // The first status check covers creation of the matcher and stops before it is dereferenced.
    // The second catches an error during the search itself, which would otherwise be left
    // unnoticed.
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) {
        throw chipError(2, "Could not parse Apple Silicon chip details");
    }
    // The pattern admits just these two letters, so whatever is not an a is an m.
    info.series = utf8(matcher->group(1, status)) == "a" ? ChipSeries::a : ChipSeries::m;

    const std::string digits = utf8(matcher->group(2, status));
    std::int64_t generation = 0;
    // The conversion must succeed and use up the digits. A number too large for 64 bits, such as
    // twenty nines, gives generation 0 instead of an error, and the chip still counts as
    // recognised.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), generation);
    info.generation = error == std::errc() && end == digits.data() + digits.size() ? generation : 0;

    // ICU reports a start of -1 for a group that took no part in the match. That is the plain
    // chip, which becomes the base variant below.
    const std::string variant = matcher->start(3, status) < 0 ? std::string() : utf8(matcher->group(3, status));
    if (variant.empty()) {
        info.variant = CPUVariant::base();
    } else if (variant == "pro") {
        info.variant = CPUVariant::pro();
    } else if (variant == "max") {
        info.variant = CPUVariant::max();
    } else if (variant == "ultra") {
        info.variant = CPUVariant::ultra();
    } else {
        info.variant = CPUVariant::unknown(variant);
    }
    return info;
}

// Both reads must succeed. An unreadable subtype therefore throws even when the type alone would
// have given a name.
std::string SystemProperties::cpuTypeName() {
    const auto type = readSysctlInteger<std::int32_t>("hw.cputype");
    const auto subtype = readSysctlInteger<std::int32_t>("hw.cpusubtype");
    return cpuTypeName(type, subtype);
}

// ARM64 with subtype 2 gives "arm64e". ARM64 with subtype 0 is not in the list, so the type
// decides and the result is "arm64".
std::string SystemProperties::cpuTypeName(std::int32_t type, std::int32_t subtype) {
    // The subtype decides first, whatever the type.
    switch (subtype) {
        case 1:
            return "armv8";
        case 2:
            return "arm64e";
        case 3:
            return "x86_64";
        case 6:
            return "armv6";
        case 8:
            return "x86_64h";
        case 9:
            return "armv7";
        case 11:
            return "armv7s";
        case 12:
            return "armv7k";
        default:
            break;
    }
    const std::string name = cpuTypeShortName(type);
    // rfind with position 0 is a starts-with test. Type 99 with subtype 0 becomes "unknown_99_0",
    // which preserves both numbers; a recognised type keeps its short name without the subtype.
    if (name.rfind("unknown_", 0) == 0) return name + "_" + std::to_string(subtype);
    return name;
}

std::string SystemProperties::cpuTypeShortName() {
    return cpuTypeShortName(readSysctlInteger<std::int32_t>("hw.cputype"));
}

std::string SystemProperties::cpuTypeShortName(std::int32_t type) {
    switch (type) {
        case CPU_TYPE_X86:
            return "x86";
        case CPU_TYPE_ARM:
            return "arm";
        case CPU_TYPE_X86_64:
            return "x86_64";
        case CPU_TYPE_ARM64:
            return "arm64";
        case 0x200000C:
            return "arm64_32";
        default:
            // cpuTypeName looks for this prefix to decide whether to append the subtype, so the
            // two spellings must change together.
            return "unknown_" + std::to_string(type);
    }
}

std::string SystemProperties::osVersionString() {
    return osVersionString(ProcessInfo::processInfo().operatingSystemVersion());
}

// Through 10.x the minor number told the yearly releases apart; from 11 on the major number does.
// So 10.15.7 gives "10.15" and 14.5.0 gives "14".
std::string SystemProperties::osVersionString(const OperatingSystemVersion& version) {
    if (version.majorVersion < 11) {
        return std::to_string(version.majorVersion) + "." + std::to_string(version.minorVersion);
    }
    return std::to_string(version.majorVersion);
}

std::optional<std::string> SystemProperties::languageCode() { return Locale::current().languageCode(); }

std::optional<std::string> SystemProperties::preferredLanguages() {
    const auto language = firstPreferredLanguage();
    if (!language) return std::nullopt;
    // Without a hyphen find returns npos, and substr then takes the whole text, so "en" stays
    // "en".
    return language->substr(0, language->find('-'));
}

std::optional<std::string> SystemProperties::preferredLanguageSubtag() {
    const auto language = firstPreferredLanguage();
    if (!language) return std::nullopt;
    const auto first = language->find('-');
    if (first == std::string::npos) return std::nullopt;
    const auto second = language->find('-', first + 1);
    // For "zh-Hans-CN" the hyphens are at 2 and 7, so four characters from position 3 give "Hans".
    // For "en-GB" there is no second hyphen and the rest, "GB", is taken.
    return language->substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

std::optional<std::uint64_t> SystemProperties::availableDiskSpace(const std::filesystem::path& path) {
    return volumeAvailableCapacity(path);
}

// The optional is empty when there is no main screen, and systemFacts then leaves out the four
// screen entries.
std::optional<SystemProperties::ScreenInfo> SystemProperties::mainScreenInfo() {
    const auto screen = NSScreen::main();
    if (!screen) return std::nullopt;
    const CGRect frame = screen->frame();
    return ScreenInfo{static_cast<std::int64_t>(frame.size.width), static_cast<std::int64_t>(frame.size.height),
                      screen->backingScaleFactor()};
}

AnalyticsAttributes SystemProperties::systemFacts() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const auto sources = SystemFactsSources::current();
    const auto& process = ProcessInfo::processInfo();
    const OperatingSystemVersion version = process.operatingSystemVersion();
    const Locale locale = Locale::current();
    AnalyticsAttributes facts;

    facts.emplace(labels::kOSVersionFull,
                  versionString(version.majorVersion, version.minorVersion, version.patchVersion));
    facts.emplace(labels::kOSVersion, osVersionString(version));
    facts.emplace(labels::kOSBuild, textAtPath({CTL_KERN, KERN_OSVERSION}).value_or(kNil));
    facts.emplace(labels::kMachineModel, textAtPath({CTL_HW, HW_MODEL}).value_or(kNil));
    // The offset is taken for the present moment, so it includes daylight saving time when that
    // applies.
    facts.emplace(labels::kTimeZoneOffsetSeconds, TimeZone::current().secondsFromGMT(Date::now()));
    const auto appearance = NSApplication::shared().effectiveAppearance();
    // bestMatch reduces the current appearance to the nearer of the two names, so variants of dark
    // count as dark. Without an appearance the entry is false.
    facts.emplace(labels::kDarkMode,
                  appearance && appearance->bestMatch({NSAppearanceNameAqua, NSAppearanceNameDarkAqua}) ==
                                    NSAppearanceNameDarkAqua);
    facts.emplace(labels::kLocaleIdentifier, unicode::repairUtf8(locale.identifier()));
    facts.emplace(labels::kLanguageCode, locale.languageCode().value_or(kNil));
    facts.emplace(labels::kRegionCode, locale.regionCode().value_or(kNil));
    const auto localizations = Bundle::main().preferredLocalizations();
    facts.emplace(labels::kBundleLocalization, localizations.empty() ? std::string(kNil) : localizations.front());
    // The next three entries take apart the same first language: "en-GB" gives "en-GB", "en" and
    // "GB". A bare "en" leaves the last one as the placeholder.
    facts.emplace(labels::kPreferredLanguage, unicode::repairUtf8(firstPreferredLanguage().value_or(kNil)));
    facts.emplace(labels::kPreferredLanguageBase, unicode::repairUtf8(preferredLanguages().value_or(kNil)));
    facts.emplace(labels::kPreferredLanguageSubtag, unicode::repairUtf8(preferredLanguageSubtag().value_or(kNil)));

    const std::uint64_t memory = process.physicalMemory();
    facts.emplace(labels::kPhysicalMemoryBytes, static_cast<std::int64_t>(memory));
    facts.emplace(labels::kPhysicalMemoryMiB, rounded(static_cast<double>(memory) / (1ull << 20)));
    // The memory size is read a second time, straight from sysctl. An unreadable value is sent as
    // 0 and not as the placeholder text, so the entry stays a number.
    const auto memsize = sysctl(std::vector<int>{CTL_HW, HW_MEMSIZE});
    const auto memsizeBytes = memsize ? memsize->integer<std::uint64_t>() : std::nullopt;
    facts.emplace(labels::kMemorySizeBytes, static_cast<std::int64_t>(memsizeBytes.value_or(0)));
    facts.emplace(labels::kCPUBrand, optionalText("machdep.cpu.brand_string").value_or(kNil));
    // The two processor names are caught separately, so a failed read of the subtype costs the
    // full name but leaves the short one intact.
    try {
        facts.emplace(labels::kCPUTypeShort, cpuTypeShortName());
    } catch (const NSError&) {
        facts.emplace(labels::kCPUTypeShort, kNil);
    }
    try {
        facts.emplace(labels::kCPUType, cpuTypeName());
    } catch (const NSError&) {
        facts.emplace(labels::kCPUType, kNil);
    }
    facts.emplace(labels::kAppVersion, infoText("CFBundleShortVersionString").value_or(kNil));
    facts.emplace(labels::kAppBuild, infoText("CFBundleVersion").value_or(kNil));

    if (sources->models.defaultModel) {
        // The model is fetched once, so its identifier, quantization, key and size describe the
        // same model.
        const auto model = sources->models.defaultModel();
        facts.emplace(labels::kModelIdentifier, unicode::repairUtf8(model.identifier));
        facts.emplace(labels::kModelQuantization, unicode::repairUtf8(model.quantization.value_or(kNil)));
        facts.emplace(labels::kModelKey, unicode::repairUtf8(model.key));
        // The size is rounded to the nearest 100 MiB: 1107409248 bytes are about 1056 MiB, which
        // becomes 1100. Anything below 50 MiB becomes 0, and an unknown size has no entry.
        if (model.size) {
            facts.emplace(labels::kModelSizeMiB,
                          rounded(static_cast<double>(*model.size) / (1ull << 20) / 100.0) * 100);
        }
    } else {
        facts.emplace(labels::kModelIdentifier, kNil);
        facts.emplace(labels::kModelQuantization, kNil);
        facts.emplace(labels::kModelKey, kNil);
    }

    try {
        // Parsing finishes before the first chip entry is stored, so the chip entries appear
        // together or not at all.
        const AppleSiliconInfo chip = parseAppleSiliconInfo();
        facts.emplace(labels::kChipGeneration, chip.generation);
        facts.emplace(labels::kChipVariant, chip.variant.name());
        facts.emplace(labels::kChip, chip.description());
    } catch (const NSError&) {
        // Not Apple silicon, or unreadable: the chip entries are left out.
    }

    facts.emplace(labels::kAccessibilityTrusted, AXIsProcessTrustedWithOptions(false));
    // The preflight call reports the permission without asking the user for it.
    facts.emplace(labels::kScreenRecordingGranted, CGPreflightScreenCaptureAccess());
    // Measured on the volume that holds the home directory and rounded to whole GiB, so 1.5 GiB
    // counts as 2. If the space cannot be read there is no entry, which differs from a reported 0.
    if (const auto free = availableDiskSpace(NSHomeDirectory())) {
        facts.emplace(labels::kFreeDiskGiB, rounded(static_cast<double>(*free) / (1ull << 30)));
    }
    if (const auto screen = mainScreenInfo()) {
        facts.emplace(labels::kScreenScale, screen->scale);
        // These are points, not pixels. A screen of 1512x982 at scale 2 has 3024x1964 pixels.
        facts.emplace(labels::kScreenResolution, std::to_string(screen->width) + "x" + std::to_string(screen->height));
        facts.emplace(labels::kScreenWidth, screen->width);
        facts.emplace(labels::kScreenHeight, screen->height);
    }
    return facts;
}

// An empty result covers several cases alike: typing history is off, no counter is installed, the
// count failed, or the counter had no number to give.
Task<std::optional<AnalyticsAttributes>> SystemProperties::onMainActor() {
    co_await on(mainQueue());
    const auto sources = SystemFactsSources::current();
    // The source is tested for being set before it is called. An unset one counts as off, and no
    // records are counted then.
    if (!sources->settings.trainingDataEnabled || !sources->settings.trainingDataEnabled()) co_return std::nullopt;
    if (!sources->typingHistoryCount) co_return std::nullopt;
    std::optional<std::int64_t> count;
    try {
        count = co_await sources->typingHistoryCount();
    } catch (const CancellationError&) {
        // Cancellation has to reach the caller. Turned into an empty result, it would look like a
        // history that cannot be counted.
        throw;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    if (!count) co_return std::nullopt;
    // The test above asks whether there is a number, not whether it is positive, so a history with
    // 0 records is still reported.
    co_return AnalyticsAttributes{{labels::kTypingHistoryCount, *count}};
}

}  // namespace quillet
