/*
 * Checks the metadata rows and attachments of a support request against a simulated machine and
 * faked sources. The fixture makes the machine readable and supplies a closure for each source; a
 * test then spoils or varies some of them, installs the set and gathers. Sources have to be
 * installed before the gathering that is to see them. Comparing the full key list checks presence
 * and order at once. The later tests call the merging, model-file and attachment functions
 * directly, on the form and capture that the base fixture provides.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "diagnostics/support/support_keys.h"
#include "diagnostics/support/support_metadata_entries.h"
#include "diagnostics/support/support_test_support.h"
#include "platform/system/files.h"
#include "platform/system/sysctl.h"
#include "preferences/preferences_holder.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;
using Sources = SupportDiagnosticsSources;
using namespace SupportKeys;

// Every row, in the order a request writes them.
const std::vector<std::string> kEveryRow = {
    "Time Zone",
    "App Bundle Path",
    "CPU",
    "Memory (MB)",
    "Available Disk Space (GB)",
    kDeviceIdentifier,
    "Updates Installed",
    "Last Boot",
    "Last OS Update At",
    "First Launch",
    "Last Sentry Crash",
    kWordsAboveLengthThreshold,
    kWordsAboveLengthThresholdShort,
    kWordsAboveLengthThresholdLong,
    kWords,
    kCharacters,
    kActiveDays,
    kWordsPerActiveDay,
    kWordsToday,
    kModel,
    kAdapter,
    kModelHistory,
    kModelFiles,
    kReadiness,
    kOverrides,
    kEventTaps,
    kSecureInputIncidents,
    kSecureInputHolders,
    kSecureInputNow,
    "Keyboard Layout",
    "Keyboard Layout ID",
    kShortcuts,
    "Launch at Login",
};

// The rows that go when the 30-day statistics are missing. The row for today is among them: it is
// left out even while the source for today's record still answers.
const std::vector<std::string> kStatisticsRows = {kWordsAboveLengthThreshold,
                                                  kWordsAboveLengthThresholdShort,
                                                  kWordsAboveLengthThresholdLong,
                                                  kWords,
                                                  kCharacters,
                                                  kActiveDays,
                                                  kWordsPerActiveDay,
                                                  kWordsToday};

// Mid-afternoon in UTC, so the date is 4 March in the fixture's Berlin zone too and the expected
// "Mar 4, 2025" does not hang on the zone.
constexpr Date kModelChange{1741103110};  // 2025-03-04 15:45:10 UTC

// Lays out a boot time as the kernel returns it: 8 bytes of seconds, then the microseconds. The
// platform's microsecond field is 4 bytes plus padding; written as a little-endian 64-bit integer,
// a small positive count puts the same bytes there.
SysctlValue bootTime(std::int64_t seconds, std::int64_t micros) {
    Bytes bytes = SysctlValue::integer(seconds).raw();
    const Bytes rest = SysctlValue::integer(micros).raw();
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return SysctlValue::bytes(bytes);
}

// Reads a row as exactly type T, so a count has to be asked for as std::int64_t, not int. A
// missing row and one of another kind both fail the test without ending it, and the empty T
// returned lets the remaining expectations run.
template <class T>
T valueOf(const SupportMetadata& metadata, std::string_view key) {
    const SupportMetadataValue* value = metadata.find(key);
    if (!value || !std::holds_alternative<T>(*value)) {
        ADD_FAILURE() << "no value of the expected kind for " << key;
        return T{};
    }
    return std::get<T>(*value);
}

// Gives each test two running applications, one to own event taps and one to hold secure input,
// and a models folder with one small model in it.
class SupportRequestMetadataTest : public testing::SupportRequestTest {
protected:
    void SetUp() override {
        sim.system().setTimeZone("Europe/Berlin");
        // The pointers have to stay good while further applications are launched: the event-tap
        // test launches a second Tapper and then still uses this one.
        tapper_ = &sim.desktop().launch({.bundleIdentifier = "com.example.Tapper", .name = "Tapper"});
        holder_ = &sim.desktop().launch({.bundleIdentifier = "com.example.Vault", .name = "Vault"});
        fs::create_directories(models);
        // Five bytes, which the report rounds to "0.00 GB".
        std::ofstream(models / "a.gguf") << "model";
    }

    // Every fact of the machine reads, and every source answers.
    void makeEverythingReadable() {
        // The table test calls this before each case, so it has to undo whatever an earlier case
        // spoiled: the sysctl values, the capacity, secure input, the layout and the tap table. A
        // case that breaks another fact of the machine needs its reset here.
        sim.system().setChipName("Apple M2 Pro");
        sim.system().setSysctl("kern.boottime", bootTime(1736000000, 250000));
        sim.system().setVolumeAvailableCapacity(200ull << 30);
        sim.desktop().setSecureInput(holder_->pid());
        sim.desktop().keyboard().setLayout("com.apple.keylayout.US");
        // Setting success clears a failure that an earlier case injected.
        sim.desktop().input().failTapList(CGError::success);
        // Taps add up, so the old ones go first; otherwise a second call would leave 24 instead of
        // 12.
        sim.desktop().input().removeForeignTaps();
        // Twelve taps are enough to be reported. The tests below show that eleven still are and
        // nine are not.
        for (int i = 0; i < 12; ++i) sim.desktop().input().addForeignTap({.tappingProcess = tapper_->pid()});
    }

    // A set in which each closure answers with a fixed value. Tests take a fresh copy and replace
    // single closures, so changing a value here changes what several of them expect.
    Sources everySource() const {
        Sources s;
        // The first byte needs a leading zero in hex and the second has its high bit set, so
        // "0aff10" shows that each byte gives exactly two digits.
        s.deviceIdentifier = [] { return std::optional<Bytes>(Bytes{0x0a, 0xff, 0x10}); };
        s.installedVersions = [] { return std::vector<std::string>{"2025-01-01T00:00:00Z, 0.1.0/1"}; };
        s.lastOSUpdate = [] { return std::optional(Date{1735000000}); };
        s.firstLaunchDate = [] { return std::optional(Date{1730000000}); };
        s.lastCrash = [] { return std::optional<std::string>("2025-01-02T03:04:05Z, 0123abcd"); };
        // Short completions come first, then long ones; each triple is words above the threshold,
        // all words, characters. Together they give 5 + 7 = 12, 100 + 50 = 150 and 400 + 300 =
        // 700, over 3 active days.
        s.last30DaysStats = [] { return std::optional(Sources::Last30DaysStats{{{5, 100, 400}, {7, 50, 300}}, 3}); };
        // Today's words are the short and long totals together: 20 + 10 = 30.
        s.todayRecord = [] { return std::optional(Sources::DayRecord{{1, 20, 90}, {2, 10, 60}}); };
        s.modelKey = [] { return std::string("Qwen3-1.7B-Base.i1-Q4_K_M"); };
        s.modelChangeDate = [] { return std::optional(kModelChange); };
        s.selectedAdapter = [] { return std::optional<std::string>("formal"); };
        s.modelHistory = [] { return std::vector<std::string>{"2025-03-04T15:45:10Z, (none) \u2192 Qwen3"}; };
        // Holds its own copy of the path, so this closure does not depend on the fixture.
        s.modelsFolder = [folder = models] { return folder; };
        s.overridesSnapshot = [] {
            return std::map<std::string, std::string>{{"app:com.example.Editor", R"({"completionsDisabled":true})"}};
        };
        s.secureInputReport = [] { return Sources::SecureInputReport{{"an incident"}, {"a holder"}}; };
        s.affectedAcceptShortcutGlyphs = [] { return std::vector<std::string>{"\u21E5", "\u2325\u2192"}; };
        s.secureInputOffendingAppName = [] { return std::optional<std::string>("Vault"); };
        s.launchAtLogin = [] { return true; };
        return s;
    }

    // Can use the simulated home because the base class, which owns the simulation, is constructed
    // before this member.
    fs::path models = sim.home() / "models";
    sim::SimApp* tapper_ = nullptr;
    sim::SimApp* holder_ = nullptr;
};

TEST_F(SupportRequestMetadataTest, EveryRowInItsOrderWhenEverythingReads) {
    makeEverythingReadable();
    install(everySource());
    const SupportMetadata metadata = gather();
    EXPECT_EQ(metadata.keys(), kEveryRow);

    // The number is the offset from UTC in seconds; 3600 is Berlin's winter time, where summer
    // time would give 7200.
    EXPECT_EQ(valueOf<std::string>(metadata, "Time Zone"), "Europe/Berlin (3600)");
    EXPECT_EQ(valueOf<std::string>(metadata, "CPU"), "Apple M2 Pro");
    EXPECT_EQ(valueOf<std::string>(metadata, kDeviceIdentifier), "0aff10");
    // The microseconds of the boot time are dropped.
    EXPECT_EQ(valueOf<Date>(metadata, "Last Boot"), Date{1736000000});
    EXPECT_EQ(valueOf<Date>(metadata, "First Launch"), Date{1730000000});
    EXPECT_EQ(valueOf<std::string>(metadata, kModel), "Qwen3-1.7B-Base.i1-Q4_K_M (changed Mar 4, 2025)");
    EXPECT_EQ(valueOf<std::vector<std::string>>(metadata, kModelFiles), std::vector<std::string>{"a.gguf (0.00 GB)"});
    // The extra parentheses keep the macro from taking the comma between the template arguments as
    // its own separator.
    EXPECT_EQ((valueOf<std::map<std::string, std::int64_t>>(metadata, kEventTaps)),
              (std::map<std::string, std::int64_t>{{"com.example.Tapper", 12}}));
    // The glyphs keep the order in which the source lists them, each in its own quotation marks.
    EXPECT_EQ(valueOf<std::string>(metadata, kSecureInputNow),
              "\u201C\u21E5\u201D, \u201C\u2325\u2192\u201D suppressed by \u201CVault\u201D");
    EXPECT_EQ(valueOf<std::string>(metadata, "Keyboard Layout"), "U.S.");
    EXPECT_EQ(valueOf<std::string>(metadata, "Keyboard Layout ID"), "com.apple.keylayout.US");
    EXPECT_TRUE(valueOf<bool>(metadata, "Launch at Login"));
    // Only asks that there are readiness entries; which ones and their values are not pinned here.
    EXPECT_FALSE((valueOf<std::map<std::string, bool>>(metadata, kReadiness)).empty());
}

// Each source that cannot be read leaves its rows out, and only those.
TEST_F(SupportRequestMetadataTest, RowsLeftOutWhenTheirSourceCannotBeRead) {
    // One way to lose facts. The spoiling function may edit the sources, the simulated machine or
    // both, and the absent list names the rows that must then be gone.
    struct Case {
        const char* what;
        std::function<void(Sources&)> spoil;
        std::vector<std::string> absent;
    };
    const std::vector<Case> cases = {
        {"a failed sysctl read",
         [&](Sources&) {
             // A sysctl set to none stands for a failed read. Two independent ones fail here, and
             // each takes only its own row along.
             sim.system().setSysctl("machdep.cpu.brand_string", std::nullopt);
             sim.system().setSysctl("kern.boottime", std::nullopt);
         },
         {"CPU", "Last Boot"}},
        {"a boot time of the wrong size",
         [&](Sources&) { sim.system().setSysctl("kern.boottime", SysctlValue::integer<std::int64_t>(1736000000)); },
         {"Last Boot"}},
        {"no capacity",
         [&](Sources&) { sim.system().setVolumeAvailableCapacity(std::nullopt); },
         {"Available Disk Space (GB)"}},
        {"no device identifier",
         [](Sources& s) { s.deviceIdentifier = [] { return std::optional<Bytes>(); }; },
         {kDeviceIdentifier}},
        {"nothing stored",
         [](Sources& s) {
             // An empty list and an absent value have the same effect: the row is left out, not
             // written empty.
             s.installedVersions = [] { return std::vector<std::string>{}; };
             s.lastOSUpdate = [] { return std::optional<Date>(); };
             s.firstLaunchDate = [] { return std::optional<Date>(); };
             s.lastCrash = [] { return std::optional<std::string>(); };
             s.selectedAdapter = [] { return std::optional<std::string>(); };
             s.modelHistory = [] { return std::vector<std::string>{}; };
         },
         {"Updates Installed", "Last OS Update At", "First Launch", "Last Sentry Crash", kAdapter, kModelHistory}},
        {"no statistics",
         [](Sources& s) { s.last30DaysStats = [] { return std::optional<Sources::Last30DaysStats>(); }; },
         kStatisticsRows},
        {"an unreadable models folder",
         [&](Sources& s) { s.modelsFolder = [&] { return models / "missing"; }; },
         {kModelFiles}},
        {"a models folder without models",
         [&](Sources& s) {
             // A readable folder without a .gguf file loses the row just as an unreadable one
             // does. The folder stays in place for the later cases, which still have to find
             // a.gguf beside it.
             fs::create_directories(models / "none");
             std::ofstream(models / "none" / "notes.txt") << "notes";
             // Captures the fixture for its path, so it may be called only while this test is
             // running.
             s.modelsFolder = [&] { return models / "none"; };
         },
         {kModelFiles}},
        {"empty overrides and taps",
         [&](Sources& s) {
             // Merging does write an empty map, as a later test shows, so the gathering has to
             // withhold empty overrides and taps itself.
             s.overridesSnapshot = [] { return std::map<std::string, std::string>{}; };
             sim.desktop().input().removeForeignTaps();
         },
         {kOverrides, kEventTaps}},
        {"taps below the report threshold",
         [&](Sources&) {
             // The twelve taps of the readable machine have to go first, or these nine would make
             // 21 and be reported.
             sim.desktop().input().removeForeignTaps();
             for (int i = 0; i < 9; ++i) sim.desktop().input().addForeignTap({.tappingProcess = tapper_->pid()});
         },
         {kEventTaps}},
        {"an unreadable tap table",
         [&](Sources&) { sim.desktop().input().failTapList(CGError::failure); },
         {kEventTaps}},
        {"empty secure-input lists",
         [](Sources& s) { s.secureInputReport = [] { return Sources::SecureInputReport{}; }; },
         {kSecureInputIncidents, kSecureInputHolders}},
        {"secure input off", [&](Sources&) { sim.desktop().setSecureInput(std::nullopt); }, {kSecureInputNow}},
        {"no accept shortcut held back",
         [](Sources& s) { s.affectedAcceptShortcutGlyphs = [] { return std::vector<std::string>{}; }; },
         {kSecureInputNow}},
        {"no keyboard layout",
         [&](Sources&) { sim.desktop().keyboard().removeLayout(); },
         {"Keyboard Layout", "Keyboard Layout ID"}},
        {"no source set at all",
         [](Sources& s) { s = Sources{}; },
         {kDeviceIdentifier,
          "Updates Installed",
          "Last OS Update At",
          "First Launch",
          "Last Sentry Crash",
          kWordsAboveLengthThreshold,
          kWordsAboveLengthThresholdShort,
          kWordsAboveLengthThresholdLong,
          kWords,
          kCharacters,
          kActiveDays,
          kWordsPerActiveDay,
          kWordsToday,
          kModel,
          kAdapter,
          kModelHistory,
          kModelFiles,
          kOverrides,
          kSecureInputIncidents,
          kSecureInputHolders,
          kSecureInputNow,
          "Launch at Login"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The simulation is shared by all cases, so each one starts by restoring it; without this,
        // rows lost to an earlier case would still be missing.
        makeEverythingReadable();
        Sources sources = everySource();
        // Runs before the set is installed, since the sources are moved away on the next line and
        // later edits would not reach the gathering.
        c.spoil(sources);
        install(std::move(sources));
        std::vector<std::string> expected;
        // Filtering the full list keeps its order, so each case also checks that the remaining
        // rows do not move. A misspelt absent key would leave its row expected and fail the case.
        for (const auto& key : kEveryRow) {
            if (std::find(c.absent.begin(), c.absent.end(), key) == c.absent.end()) expected.push_back(key);
        }
        EXPECT_EQ(gather().keys(), expected);
        // A fact that cannot be read must not put a dialog before the user.
        EXPECT_TRUE(sim.modal().presented().empty());
    }
}

TEST_F(SupportRequestMetadataTest, SizesCountsAndTheTimeZoneAsWritten) {
    makeEverythingReadable();
    // Memory is counted in units of 2^20 bytes: 17179869184 / 1048576 = 16384.
    sim.system().setPhysicalMemory(17179869184);                                  // 16 GiB
    // The fraction is cut off, not rounded: 100.9 is written as 100. Multiplying by 9 before
    // dividing by 10 keeps the sum in integers.
    sim.system().setVolumeAvailableCapacity((100ull << 30) + (9ull << 30) / 10);  // 100.9 GiB
    // A half-hour zone shows that the offset is not cut to whole hours: 5.5 * 3600 = 19800.
    sim.system().setTimeZone("Asia/Kolkata");
    install(everySource());
    SupportMetadata metadata = gather();
    EXPECT_EQ(valueOf<std::int64_t>(metadata, "Memory (MB)"), 16384);
    EXPECT_EQ(valueOf<std::int64_t>(metadata, "Available Disk Space (GB)"), 100);
    EXPECT_EQ(valueOf<std::string>(metadata, "Time Zone"), "Asia/Kolkata (19800)");

    // Follows from the fixture's figures: 5 + 7 = 12 above the threshold, 100 + 50 = 150 words,
    // 400 + 300 = 700 characters, 150 / 3 = 50 words per active day and 20 + 10 = 30 today.
    const std::vector<std::pair<std::string, std::int64_t>> counts = {{kWordsAboveLengthThreshold, 12},
                                                                      {kWordsAboveLengthThresholdShort, 5},
                                                                      {kWordsAboveLengthThresholdLong, 7},
                                                                      {kWords, 150},
                                                                      {kCharacters, 700},
                                                                      {kActiveDays, 3},
                                                                      {kWordsPerActiveDay, 50},
                                                                      {kWordsToday, 30}};
    for (const auto& [key, value] : counts) EXPECT_EQ(valueOf<std::int64_t>(metadata, key), value) << key;

    // No day with words: no division, and no record today counts as none typed.
    Sources quiet = everySource();
    // A record full of zeros is not the same as no record: the rows are still written, as zeros,
    // whereas an absent value removes them.
    quiet.last30DaysStats = [] { return std::optional(Sources::Last30DaysStats{}); };
    quiet.todayRecord = [] { return std::optional<Sources::DayRecord>(); };
    install(std::move(quiet));
    metadata = gather();
    EXPECT_EQ(valueOf<std::int64_t>(metadata, kActiveDays), 0);
    EXPECT_EQ(valueOf<std::int64_t>(metadata, kWordsPerActiveDay), 0);
    EXPECT_EQ(valueOf<std::int64_t>(metadata, kWordsToday), 0);

    // Words per active day are truncated: 100 words over 3 days.
    Sources uneven = everySource();
    uneven.last30DaysStats = [] { return std::optional(Sources::Last30DaysStats{{{0, 60, 0}, {0, 40, 0}}, 3}); };
    // Without a change date the model row is the bare key, with no "(changed ...)" after it.
    uneven.modelChangeDate = [] { return std::optional<Date>(); };
    install(std::move(uneven));
    metadata = gather();
    EXPECT_EQ(valueOf<std::int64_t>(metadata, kWordsPerActiveDay), 33);
    EXPECT_EQ(valueOf<std::string>(metadata, kModel), "Qwen3-1.7B-Base.i1-Q4_K_M");
}

// Two processes of one application: one key, holding the total of the later (smaller) entry.
TEST_F(SupportRequestMetadataTest, EventTapsKeepOneEntryPerIdentifier) {
    makeEverythingReadable();
    // A separate process with the same bundle identifier, so its taps are counted apart but
    // reported under the same key.
    auto& second = sim.desktop().launch({.bundleIdentifier = "com.example.Tapper", .name = "Tapper"});
    for (int i = 0; i < 11; ++i) sim.desktop().input().addForeignTap({.tappingProcess = second.pid()});
    // Brings the first process to 12 + 3 = 15 taps, against 11 for the second. The expected 11
    // shows that the entries are neither added up to 26 nor decided by the larger one.
    for (int i = 0; i < 3; ++i) sim.desktop().input().addForeignTap({.tappingProcess = tapper_->pid()});
    install(everySource());
    EXPECT_EQ((valueOf<std::map<std::string, std::int64_t>>(gather(), kEventTaps)),
              (std::map<std::string, std::int64_t>{{"com.example.Tapper", 11}}));
}

TEST_F(SupportRequestMetadataTest, SecureInputNowNamesTheHeldBackShortcutsAndWhoHoldsThem) {
    // An absent expected value means that the row must not be written at all.
    struct Case {
        bool secureInput;
        std::vector<std::string> glyphs;
        std::optional<std::string> offender;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        // The holder is the frontmost application: the monitor names nobody.
        {true,
         {"\u21E5", "\u2192"},
         std::nullopt,
         "\u201C\u21E5\u201D, \u201C\u2192\u201D suppressed by an unidentified app"},
        {true, {"\u21E5"}, "Vault", "\u201C\u21E5\u201D suppressed by \u201CVault\u201D"},
        {false, {"\u21E5"}, "Vault", std::nullopt},
        {true, {}, "Vault", std::nullopt},
    };
    // Once is enough here: the loop sets secure input and both closures anew for each case and
    // changes nothing else.
    makeEverythingReadable();
    for (const auto& c : cases) {
        sim.desktop().setSecureInput(c.secureInput ? std::optional(holder_->pid()) : std::nullopt);
        Sources sources = everySource();
        sources.affectedAcceptShortcutGlyphs = [glyphs = c.glyphs] { return glyphs; };
        sources.secureInputOffendingAppName = [offender = c.offender] { return offender; };
        install(std::move(sources));
        const SupportMetadata metadata = gather();
        const auto* value = metadata.find(kSecureInputNow);
        // Turns a missing row into an absent value, so that one comparison covers both the text
        // and the row's absence.
        EXPECT_EQ(value ? std::optional(std::get<std::string>(*value)) : std::nullopt, c.expected);
    }
}

TEST_F(SupportRequestMetadataTest, ModelFilesAreTheSortedModelsWithTheirSizes) {
    std::ofstream(models / "notes.txt") << "not a model";
    std::ofstream(models / "C.GGUF") << "the extension is matched exactly";
    // Created empty, then stretched to 2^31 bytes. "2.00 GB" therefore counts in units of 2^30;
    // decimal units would give 2.15.
    std::ofstream(models / "B.gguf");
    fs::resize_file(models / "B.gguf", 2147483648);  // sparse: takes no room
    std::ofstream(models / "\xFF\xFE.gguf") << "x";  // a name that is no UTF-8
    // The link points at nothing, so its size cannot be read; the model is still listed, by name
    // alone.
    fs::create_symlink(models / "gone", models / "z.gguf");
    // Names sort by byte value, which puts the capital B before the small a and the unreadable
    // name after z. Each invalid byte of that name becomes one replacement character.
    EXPECT_EQ(SupportRequests::modelFiles(models), (std::vector<std::string>{"B.gguf (2.00 GB)", "a.gguf (0.00 GB)",
                                                                             "z.gguf", "\uFFFD\uFFFD.gguf (0.00 GB)"}));
    EXPECT_EQ(SupportRequests::modelFileDescription("q.gguf", models), "q.gguf");
    // A folder that cannot be listed gives no value at all, rather than an empty list.
    EXPECT_EQ(SupportRequests::modelFiles(models / "missing"), std::nullopt);
}

TEST_F(SupportRequestMetadataTest, TheFirstStepReplacesEarlierMetadataAndLaterEntriesMerge) {
    SupportMetadata earlier;
    earlier.set("Left Over", std::string("from an earlier request"));
    form->setMetadata(earlier);
    // Even with no source set, the gathering has to clear what the form held before.
    install({});
    EXPECT_EQ(gather().find("Left Over"), nullptr);

    // The rule itself: a key merged again keeps its place; absent values and empty lists are
    // not written, other empty values are.
    SupportMetadataEntries::replace(*form, {});
    SupportMetadataEntries::merge(*form, "a", SupportMetadataValue(std::int64_t{1}));
    SupportMetadataEntries::merge(*form, "b", SupportMetadataValue(std::string()));
    SupportMetadataEntries::merge(*form, "c", std::nullopt);
    SupportMetadataEntries::merge(*form, "d", SupportMetadataValue(std::vector<std::string>{}));
    SupportMetadataEntries::merge(*form, "e", SupportMetadataValue(std::map<std::string, bool>{}));
    // Overwrites the 1 with 2 but leaves "a" ahead of "b", where a removal and new insertion would
    // put it last.
    SupportMetadataEntries::merge(*form, "a", SupportMetadataValue(std::int64_t{2}));
    EXPECT_EQ(form->metadata().keys(), (std::vector<std::string>{"a", "b", "e"}));
    EXPECT_EQ(valueOf<std::int64_t>(form->metadata(), "a"), 2);
}

TEST_F(SupportRequestMetadataTest, ThePreferencesTravelWithoutTheFormsKeysOrTheCustomInstructions) {
    const auto& store = MainAppPreferences::sharedInstance();
    // JSON has no type for raw bytes or dates, so this value is expected as the hex text "00ff"
    // and the date below as ISO 8601 text in UTC.
    store.setData(Bytes{0x00, 0xFF}, "SupportTest_data");
    store.setString(std::string("kept"), "SupportTest_text");
    store.setDate(Date{0}, "SupportTest_date");
    // Stored on purpose, as are the form's own keys below: only when they are present does their
    // absence from the attachment prove that they were taken out.
    store.setString(std::string("Write like a pirate."), kCustomInstructionsPreferenceKey);
    for (const auto key : SupportForm::kUserDefaultsKeys) store.setString(std::string("sdk"), key);

    SupportRequests::attachPreferences(*form, MainAppPreferences::domainName(), kPreferencesAttachment);
    // Has to stop the test on failure, because the next line takes the first attachment.
    ASSERT_EQ(form->attachments().size(), 1u);
    const auto& attachment = form->attachments()[0];
    EXPECT_EQ(attachment.fileName, "MainPreferences.json");
    const auto json = nlohmann::json::parse(std::string(attachment.data.begin(), attachment.data.end()));
    // Compares the whole object, so any further key in the preferences domain would fail the test,
    // not only the excluded ones.
    EXPECT_EQ(json, nlohmann::json::parse(R"({"SupportTest_data": "00ff", "SupportTest_date": "1970-01-01T00:00:00Z",
                                              "SupportTest_text": "kept"})"));
}

TEST_F(SupportRequestMetadataTest, AnEmptyDomainStillGivesThePreferencesAttachment) {
    // A domain without values gives a JSON object with no members, so whoever reads the request
    // always finds a file that parses.
    SupportRequests::attachPreferences(*form, "com.example.nothing", kPreferencesAttachment);
    ASSERT_EQ(form->attachments().size(), 1u);
    EXPECT_EQ(
        nlohmann::json::parse(std::string(form->attachments()[0].data.begin(), form->attachments()[0].data.end())),
        nlohmann::json::object());
}

TEST_F(SupportRequestMetadataTest, TheCaptureIsWrittenOutBeforeItIsAttached) {
    SupportRequests::attachCapture(*form, capture);
    EXPECT_TRUE(form->attachments().empty());  // no capture

    startCapture();
    // Establishes that attaching has to write the lines out itself; with a file already on disk
    // the checks below would prove nothing about that.
    ASSERT_FALSE(fs::exists(capture.captureFileURL()));  // its lines are all still in memory
    SupportRequests::attachCapture(*form, capture);
    ASSERT_EQ(form->attachments().size(), 1u);
    const auto& attachment = form->attachments()[0];
    EXPECT_EQ(attachment.fileName, kCaptureAttachment);
    EXPECT_EQ(readFile(capture.captureFileURL()), attachment.data);  // sealed, as on disk
    // Reading the file back through the capture shows that the buffered line reached the disk.
    // Only the end of each line is compared, so text in front of it does not matter.
    const auto lines = capture.readCaptureFile();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& line) { return line.ends_with("a line of the capture"); }),
              lines.end());
}

TEST_F(SupportRequestMetadataTest, ACaptureFileThatCannotBeReadIsLeftOut) {
    // A folder at the file's path makes the capture count as present while reading it fails, which
    // is the case between no capture and a good one.
    fs::create_directories(capture.captureFileURL());  // exists, but is no file
    ASSERT_TRUE(capture.hasCapture());
    SupportRequests::attachCapture(*form, capture);
    EXPECT_TRUE(form->attachments().empty());
}

}  // namespace
}  // namespace quillet
