/*
 * Checks how processor brand texts, type numbers and version numbers become names, and how these
 * and other readings are gathered into one map of facts. The chip and name tests mostly pass their
 * input directly to static functions. The fixture tests first set up the simulated system and,
 * where needed, install sources, then call the function and compare the result. A separate group
 * runs the typing-history count as a task on a manually driven runtime. The last test uses no
 * simulated platform and has to put the process's time zone back.
 */
#include "diagnostics/systemfacts/system_properties.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "diagnostics/systemfacts/system_facts_labels.h"
#include "diagnostics/systemfacts/system_facts_test_support.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/concurrency/task.h"
#include "platform/ns_error.h"
#include "platform/system/bundle.h"
#include "platform/system/sysctl.h"
#include "platform/system/time_zone.h"

namespace quillet {
namespace {

namespace labels = SystemFactsLabels;
using Info = SystemProperties::AppleSiliconInfo;
using Variant = SystemProperties::CPUVariant;
using Series = SystemProperties::ChipSeries;

// Upper and lower case are treated alike, and "Virtual" counts wherever it stands in the text. A
// number too large to read still names a chip, with generation 0 and its variant kept, whereas a
// literal M0 is passed over in the search for a later match.
TEST(SystemPropertiesChipTest, BrandTextsGiveTheirChips) {
    struct Case {
        const char* brand;
        Info chip;
        const char* description;
    };
    const Case cases[] = {
        {"Apple M1", {Series::m, 1, Variant::base(), false}, "M1 base"},
        {"Apple M2 Pro", {Series::m, 2, Variant::pro(), false}, "M2 pro"},
        {"Apple M3 Max", {Series::m, 3, Variant::max(), false}, "M3 max"},
        {"Apple M2 Ultra (Virtual)", {Series::m, 2, Variant::ultra(), true}, "M2 ultra (Virtual)"},
        {"Apple M4Pro", {Series::m, 4, Variant::pro(), false}, "M4 pro"},           // no space before the variant
        {"Apple M2 processor", {Series::m, 2, Variant::base(), false}, "M2 base"},  // "pro" must end a word
        {"Apple M10 Ultra", {Series::m, 10, Variant::ultra(), false}, "M10 ultra"},
        {"APPLE A17 PRO", {Series::a, 17, Variant::pro(), false}, "A17 pro"},
        {"Apple M0 or M3", {Series::m, 3, Variant::base(), false}, "M3 base"},  // M0 is no chip; M3 is
        {"Apple M99999999999999999999 Max", {Series::m, 0, Variant::max(), false}, "M0 max"},
        {"Virtual Apple M1", {Series::m, 1, Variant::base(), true}, "M1 base (Virtual)"},
    };
    for (const auto& c : cases) {
        const Info chip = SystemProperties::parseAppleSiliconInfo(c.brand);
        EXPECT_EQ(chip, c.chip) << c.brand;
        EXPECT_EQ(chip.description(), c.description) << c.brand;
    }
}

// The code tells how far parsing got: 1 when the text does not name Apple at all, the empty text
// included, and 2 when it does but no usable chip follows.
TEST(SystemPropertiesChipTest, OtherTextsThrowTheirCodes) {
    struct Case {
        const char* brand;
        std::int64_t code;
        const char* message;
    };
    const Case cases[] = {
        {"Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", 1, "Not an Apple Silicon chip"},
        {"", 1, "Not an Apple Silicon chip"},
        {"Apple processor", 2, "Could not parse Apple Silicon chip details"},
        {"Apple M0", 2, "Could not parse Apple Silicon chip details"},
        {"Apple M", 2, "Could not parse Apple Silicon chip details"},
    };
    for (const auto& c : cases) {
        try {
            SystemProperties::parseAppleSiliconInfo(c.brand);
            // Reached only if nothing was thrown. It records the failure without leaving the loop,
            // so the remaining brands are still checked.
            ADD_FAILURE() << c.brand << " parsed";
        } catch (const NSError& error) {
            EXPECT_EQ(error.domain(), "SystemProperties") << c.brand;
            EXPECT_EQ(error.code(), c.code) << c.brand;
            const auto* message = error.userInfo().at(NSLocalizedDescriptionKey).getIf<std::string>();
            // The lookup gives null when the value is not a string, so the test has to stop here
            // before the pointer is read.
            ASSERT_TRUE(message);
            EXPECT_EQ(*message, c.message);
        }
    }
}

TEST(SystemPropertiesChipTest, UnknownVariantsCompareByText) {
    EXPECT_EQ(Variant::unknown("mini"), Variant::unknown("mini"));
    EXPECT_NE(Variant::unknown("mini"), Variant::unknown("nano"));
    // A known variant and an unknown one with the same text stay different, so equality cannot
    // rest on the printed name alone.
    EXPECT_NE(Variant::unknown("base"), Variant::base());
    EXPECT_EQ(Variant::unknown("mini").name(), "mini");
}

// The full name looks at the subtype first and falls back to the type when the subtype says
// nothing, as with 0. The short name knows only the type. For 99 and 5 neither matches, so both
// numbers go into the full name and only the type into the short one.
TEST(SystemPropertiesNamesTest, ProcessorTypeNames) {
    struct Case {
        std::int32_t type;
        std::int32_t subtype;
        const char* name;
        const char* shortName;
    };
    const Case cases[] = {
        {0x100000C, 2, "arm64e", "arm64"},
        {0x100000C, 0, "arm64", "arm64"},
        {0x1000007, 3, "x86_64", "x86_64"},
        {0x1000007, 8, "x86_64h", "x86_64"},
        {7, 0, "x86", "x86"},
        {12, 9, "armv7", "arm"},
        {12, 0, "arm", "arm"},
        {0x200000C, 1, "armv8", "arm64_32"},
        {0x200000C, 0, "arm64_32", "arm64_32"},
        {99, 5, "unknown_99_5", "unknown_99"},
        {99, 2, "arm64e", "unknown_99"},  // the subtype decides first, whatever the type
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SystemProperties::cpuTypeName(c.type, c.subtype), c.name) << c.type << "/" << c.subtype;
        EXPECT_EQ(SystemProperties::cpuTypeShortName(c.type), c.shortName) << c.type;
    }
}

// The short form keeps the minor number for 10.x, where it tells releases apart, and drops it from
// 11 on: 10.15.7 gives "10.15" but 14.5.0 gives "14". The full form always writes three parts,
// zeros included.
TEST(SystemPropertiesNamesTest, VersionTexts) {
    EXPECT_EQ(SystemProperties::osVersionString({10, 15, 7}), "10.15");
    EXPECT_EQ(SystemProperties::osVersionString({14, 5, 0}), "14");
    EXPECT_EQ(SystemProperties::osVersionString({11, 0, 0}), "11");
    EXPECT_EQ(SystemProperties::versionString(14, 5, 0), "14.5.0");
    EXPECT_EQ(SystemProperties::versionString(10, 15, 7), "10.15.7");
}

using SystemPropertiesFactsTest = testing::SystemFactsTest;

TEST_F(SystemPropertiesFactsTest, ReadsFailAsTheSysctlReadsDo) {
    EXPECT_EQ(SystemProperties::parseAppleSiliconInfo().description(), "M2 pro");
    EXPECT_EQ(SystemProperties::cpuTypeName(), "arm64e");
    // With nullopt the simulated read fails. The error must then be the system's, in the POSIX
    // domain, and not one of the parser's own codes.
    sim.system().setSysctl("machdep.cpu.brand_string", std::nullopt);
    try {
        SystemProperties::parseAppleSiliconInfo();
        ADD_FAILURE() << "parsed without a brand";
    } catch (const NSError& error) {
        EXPECT_EQ(error.domain(), NSPOSIXErrorDomain);
    }
    // An integer of another width is a failed read.
    sim.system().setSysctl("hw.cputype", SysctlValue::integer<std::int64_t>(0x100000C));
    // The stored number is the right one but 64 bits wide, so it is the width that makes the read
    // fail. Both names need the type, so both throw.
    EXPECT_THROW(SystemProperties::cpuTypeName(), NSError);
    EXPECT_THROW(SystemProperties::cpuTypeShortName(), NSError);
}

// Only the first language of the list matters. It is split at the hyphens: the first part is the
// base and the second the subtag, so "zh-Hans-CN" gives "Hans" and not the region. An empty list
// gives neither.
TEST_F(SystemPropertiesFactsTest, PreferredLanguageParts) {
    struct Case {
        std::vector<std::string> languages;
        std::optional<std::string> base;
        std::optional<std::string> subtag;
    };
    const Case cases[] = {
        {{"en-GB", "de"}, "en", "GB"},
        {{"zh-Hans-CN"}, "zh", "Hans"},
        {{"de"}, "de", std::nullopt},
        {{}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        sim.system().setPreferredLanguages(c.languages);
        EXPECT_EQ(SystemProperties::preferredLanguages(), c.base);
        EXPECT_EQ(SystemProperties::preferredLanguageSubtag(), c.subtag);
    }
    sim.system().setLocale("fr_CA");
    // The list of preferred languages is empty after the last case, so this code comes from the
    // locale.
    EXPECT_EQ(SystemProperties::languageCode(), "fr");
}

TEST_F(SystemPropertiesFactsTest, TheFactsOfTheSimulatedMac) {
    // A zone without daylight saving time, five and a half hours ahead: 5.5 * 3600 = 19800 seconds
    // on any date.
    sim.system().setTimeZone("Asia/Kolkata");
    SystemFactsSources sources;
    sources.models.defaultModel = qwen;
    install(sources);

    // Taken from the bundle itself, so the expected map need not change with each release.
    const std::string version = *Bundle::main().infoDictionary().at("CFBundleShortVersionString").getIf<std::string>();
    const std::string build = *Bundle::main().infoDictionary().at("CFBundleVersion").getIf<std::string>();
    const AnalyticsAttributes expected = {
        {labels::kOSVersionFull, "15.5.0"},
        {labels::kOSVersion, "15"},
        {labels::kOSBuild, "24F74"},
        {labels::kMachineModel, "Mac14,9"},
        {labels::kTimeZoneOffsetSeconds, 19800},
        {labels::kDarkMode, false},
        {labels::kLocaleIdentifier, "en_US"},
        {labels::kLanguageCode, "en"},
        {labels::kRegionCode, "US"},
        {labels::kBundleLocalization, "en"},
        {labels::kPreferredLanguage, "en-US"},
        {labels::kPreferredLanguageBase, "en"},
        {labels::kPreferredLanguageSubtag, "US"},
        {labels::kPhysicalMemoryBytes, std::int64_t{17179869184}},
        {labels::kPhysicalMemoryMiB, 16384},
        {labels::kMemorySizeBytes, std::int64_t{17179869184}},
        {labels::kCPUBrand, "Apple M2 Pro"},
        {labels::kCPUTypeShort, "arm64"},
        {labels::kCPUType, "arm64e"},
        {labels::kAppVersion, version},
        {labels::kAppBuild, build},
        {labels::kModelIdentifier, "Qwen3-1.7B-Base"},
        {labels::kModelQuantization, "i1-Q4_K_M"},
        {labels::kModelKey, "Qwen3-1.7B-Base.i1-Q4_K_M"},
        {labels::kModelSizeMiB, 1100},  // 1056.1 MiB to the nearest hundred
        {labels::kChipGeneration, 2},
        {labels::kChipVariant, "pro"},
        {labels::kChip, "M2 pro"},
        {labels::kAccessibilityTrusted, true},
        {labels::kScreenRecordingGranted, true},
        {labels::kFreeDiskGiB, 200},
        {labels::kScreenScale, 2.0},
        {labels::kScreenResolution, "1440x900"},
        {labels::kScreenWidth, 1440},
        {labels::kScreenHeight, 900},
    };
    // The whole map is compared, so a fact added to or removed from the report has to be changed
    // here as well.
    EXPECT_EQ(SystemProperties::systemFacts(), expected);
}

TEST_F(SystemPropertiesFactsTest, EntriesLeftOutOrWrittenAsNil) {
    // No sources at all, no screen, a chip that is no Apple silicon, nothing readable.
    sim.desktop().setScreens({});
    sim.desktop().setDarkMode(true);
    sim.desktop().permissions().accessibility = false;
    // The byte \xff is not valid UTF-8, and the report must replace it with U+FFFD. The space
    // after it matters: a hex escape takes every hex digit that follows, so it would swallow the C
    // of "CPU".
    sim.system().setChipName("Intel(R) Xeon(R) \xff CPU");
    sim.system().setSysctl("hw.model", std::nullopt);
    sim.system().setSysctl("hw.memsize", std::nullopt);
    // Only the subtype is withdrawn. The full type name needs it and becomes "(nil)", while the
    // short name does without.
    sim.system().setSysctl("hw.cpusubtype", std::nullopt);
    sim.system().setSysctl("kern.osversion", std::nullopt);
    sim.system().setVolumeAvailableCapacity(std::nullopt);
    sim.system().setPreferredLanguages({});

    const auto facts = SystemProperties::systemFacts();
    // Failed readings end in one of two ways: these entries vanish, and those in the next loop
    // stay with the text "(nil)". Whoever reads the map must expect both.
    for (const char* absent :
         {labels::kModelSizeMiB, labels::kChipGeneration, labels::kChipVariant, labels::kChip, labels::kFreeDiskGiB,
          labels::kScreenScale, labels::kScreenResolution, labels::kScreenWidth, labels::kScreenHeight}) {
        EXPECT_FALSE(facts.count(absent)) << absent;
    }
    for (const char* nil : {labels::kOSBuild, labels::kMachineModel, labels::kCPUType, labels::kModelIdentifier,
                            labels::kModelQuantization, labels::kModelKey, labels::kPreferredLanguage,
                            labels::kPreferredLanguageBase, labels::kPreferredLanguageSubtag}) {
        EXPECT_EQ(facts.at(nil), AnalyticsValue("(nil)")) << nil;
    }
    EXPECT_EQ(facts.at(labels::kCPUTypeShort), AnalyticsValue("arm64"));  // the type alone still reads
    // An unreadable memory size is neither left out nor "(nil)" but written as 0.
    EXPECT_EQ(facts.at(labels::kMemorySizeBytes), AnalyticsValue(0));
    EXPECT_EQ(facts.at(labels::kCPUBrand), AnalyticsValue("Intel(R) Xeon(R) \xEF\xBF\xBD CPU"));  // repaired
    EXPECT_EQ(facts.at(labels::kDarkMode), AnalyticsValue(true));
    EXPECT_EQ(facts.at(labels::kAccessibilityTrusted), AnalyticsValue(false));
    EXPECT_EQ(sim.desktop().trustPrompts(), 0);  // asked without a prompt
    // The full report of the simulated Mac has 35 entries; less the nine absent ones, 26 remain.
    EXPECT_EQ(facts.size(), 26u);
}

TEST_F(SystemPropertiesFactsTest, AModelWithoutASizeHasNoSizeEntry) {
    SystemFactsSources sources;
    // Alters a fresh copy of the model at each call. The missing size drops its entry, but the
    // missing quantization is written as "(nil)".
    sources.models.defaultModel = [] {
        auto model = qwen();
        model.size.reset();
        model.quantization.reset();
        return model;
    };
    install(sources);
    const auto facts = SystemProperties::systemFacts();
    EXPECT_FALSE(facts.count(labels::kModelSizeMiB));
    EXPECT_EQ(facts.at(labels::kModelQuantization), AnalyticsValue("(nil)"));
    EXPECT_EQ(facts.at(labels::kChip), AnalyticsValue("M2 pro"));
}

// Starts the count on the global executor and drives the runtime until no work is left. The result
// may be fetched only then, as nothing runs by itself on a manual runtime. The check before get()
// shows whether the task got that far.
std::optional<AnalyticsAttributes> countNow(ManualRuntime& runtime) {
    auto task = Task<std::optional<AnalyticsAttributes>>::spawn(globalExecutor(), SystemProperties::onMainActor);
    runtime.runUntilIdle();
    EXPECT_TRUE(task.isFinished());
    return task.get();
}

TEST_F(SystemPropertiesFactsTest, TheTypingHistoryCountNeedsTypingHistoryAndACount) {
    bool onMain = false;
    bool enabled = false;
    // Held in a variable that the source calls on every run, so the later steps can swap in an
    // empty result or an exception.
    std::function<std::optional<std::int64_t>()> count = [] { return std::optional<std::int64_t>(42); };
    SystemFactsSources sources;
    sources.settings.trainingDataEnabled = [&] { return enabled; };
    // The part before the co_await runs where the caller is, which is what onMain records. The
    // count comes after the switch, so an exception from it passes through a coroutine that has
    // already been suspended once. The captures are used after the switch too, so the installed
    // source must live until the task ends.
    sources.typingHistoryCount = [&]() -> Task<std::optional<std::int64_t>> {
        onMain = isMainThread();
        co_await on(globalExecutor());
        co_return count();
    };

    EXPECT_EQ(countNow(runtime), std::nullopt);  // no sources at all
    install(sources);
    EXPECT_EQ(countNow(runtime), std::nullopt);  // typing history off
    // Still false, which shows that the source was not even called while typing history was off.
    EXPECT_FALSE(onMain);

    enabled = true;
    EXPECT_EQ(countNow(runtime), (AnalyticsAttributes{{labels::kTypingHistoryCount, 42}}));
    EXPECT_TRUE(onMain);
    count = [] { return std::nullopt; };  // no collector, or its read failed
    EXPECT_EQ(countNow(runtime), std::nullopt);
    count = []() -> std::optional<std::int64_t> { throw std::runtime_error("database gone"); };
    // An exception in the count is swallowed and gives the same result as having no count.
    EXPECT_EQ(countNow(runtime), std::nullopt);
}

// This machine, without a simulated platform: prints its facts.
TEST(SystemPropertiesOnThisMachine, PrintsThisMachinesFacts) {
    ManualRuntime runtime;
    const char* previous = std::getenv("TZ");
    // The text is copied before the variable changes, because the pointer from getenv may no
    // longer be valid after setenv. An unset variable stays distinct from an empty one, so it can
    // be unset again below.
    const std::optional<std::string> savedZone = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("TZ", "Asia/Kolkata", 1);
    // The time zone is cached, so a changed TZ takes effect only after this reset. It is needed
    // again after the old value is restored, or later tests would keep the zone set here.
    TimeZone::resetSystemTimeZone();
    const auto facts = SystemProperties::systemFacts();
    if (savedZone) {
        ::setenv("TZ", savedZone->c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    TimeZone::resetSystemTimeZone();

    // The checks wait until the zone is restored, since a failed ASSERT leaves the test at once
    // and would skip the restoring.
    EXPECT_EQ(facts.at(labels::kTimeZoneOffsetSeconds), AnalyticsValue(19800));
    // The value must hold an integer before the next line reads through it.
    ASSERT_TRUE(facts.at(labels::kPhysicalMemoryBytes).integer());
    EXPECT_GT(*facts.at(labels::kPhysicalMemoryBytes).integer(), 0);
    EXPECT_EQ(facts.at(labels::kOSVersionFull), AnalyticsValue("15.5.0"));
    for (const auto& [label, value] : facts)
        std::printf("  %-26s %s\n", label.c_str(), value.debugDescription().c_str());
}

}  // namespace
}  // namespace quillet
