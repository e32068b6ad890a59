// The settings snapshot, the keyboard report, the readiness checklist and the readable list
// of shortcuts, on the simulated desktop with fake sources.
#include <gtest/gtest.h>

#include <fstream>

#include "diagnostics/systemfacts/system_facts_labels.h"
#include "diagnostics/systemfacts/system_facts_test_support.h"
#include "diagnostics/systemfacts/system_properties.h"
#include "platform/events/keyboard_type.h"
#include "platform/events/modifier_flags.h"
#include "platform/events/shortcuts/shortcut.h"
#include "platform/system/user_defaults.h"
#include "support/test_env.h"

namespace quillet {
namespace {

namespace labels = SystemFactsLabels;

// Tests reach these keys by index, so the order is part of every expectation: 0 is reported as
// shortcutAcceptFull, 1 as shortcutAcceptWord, 7 as shortcutRevealAlternatives. The fake hands the
// same list to the code under test, which ties each position to its label. Moving an entry shifts
// all the reports behind it.
const std::vector<std::string> kKeys = {"sc.acceptFull",    "sc.acceptWord",    "sc.acceptFullAlt",
                                        "sc.acceptWordAlt", "sc.forceActivate", "sc.temporaryToggle",
                                        "sc.globalToggle",  "sc.reveal"};

// Stores the shortcut in its archived form, the one the readiness checklist insists on. Storing
// under a key replaces what was there, so a test can swap an archive for a text and back.
void storeArchived(const std::string& key, const Shortcut& shortcut) {
    UserDefaults::standard().setObject(shortcut.archive(), key);
}
// Stores a plain string under the key, which the report can only use by way of the sources' parse
// function.
void storeText(const std::string& key, const std::string& text) { UserDefaults::standard().setObject(text, key); }

class SystemPropertiesSettingsTest : public testing::SystemFactsTest {
protected:
    // The shortcut handling as a fake: eight keys, texts "key:<code>" parse, others do not.
    static SystemFactsSources::Shortcuts shortcuts() {
        // Each function gives a fixed answer, so a test can tell by the value which path produced
        // it: "P" comes only from parse, "⇥" only from keyCodeString.
        SystemFactsSources::Shortcuts s;
        s.keys = [] { return kKeys; };
        // The prefix has to start at the first character, so a text with leading blanks parses
        // only if the caller trimmed it. "key:124" gives key code 124, no modifiers and the string
        // "P". What follows the prefix must be a number, because std::stoll throws otherwise.
        s.parse = [](std::string_view text) -> std::optional<ResolvedShortcut> {
            if (text.substr(0, 4) != "key:") return std::nullopt;
            return ResolvedShortcut{std::stoll(std::string(text.substr(4))), 0, std::string("P")};
        };
        // Tab is the one key with a string. Other archived shortcuts get nullopt, which lets a
        // test see how a missing string is written.
        s.keyCodeString = [](const Shortcut& shortcut) -> std::optional<std::string> {
            if (shortcut.keyCode() == kVK_Tab) return "⇥";
            return std::nullopt;
        };
        s.keyboardLayoutType = [] { return std::string("ANSI"); };
        // Answers for both candidate keys of the number row, whatever the layout type. Which of
        // the two appears in a report is therefore the choice of the code under test and not of
        // this fake.
        s.character = [](CGKeyCode key, bool shift) -> std::optional<std::string> {
            if (shift) return std::nullopt;
            if (key == kVK_ANSI_Grave) return "`";
            if (key == kVK_ISO_Section) return "§";
            return std::nullopt;
        };
        s.invalidShortcutCleared = [] { return false; };
        return s;
    }
};

// Rounds to hundreds with halves going up: 49 gives 0, 50 gives 100, 149 gives 100 and 150 gives
// 200. An empty prompt is a stored one and reports 0, while a prompt that was never stored has no
// entry.
TEST_F(SystemPropertiesSettingsTest, CustomInstructionsAreReportedToTheNearestHundredCharacters) {
    std::optional<std::string> prompt;
    SystemFactsSources sources;
    // Reads the local variable at each call, so the loop below can change the prompt without
    // installing the sources again.
    sources.settings.userPrompt = [&] { return prompt; };
    install(sources);
    EXPECT_FALSE(SystemProperties::userSettings().count(labels::kCustomInstructionsLength));  // never stored

    struct Case {
        std::string text;
        std::int64_t reported;
    };
    std::string thumbs;
    // Each round appends two code points that form one visible character of eight UTF-8 bytes. The
    // 149 characters are 298 code points or 1192 bytes, which would round to 300 or 1200. Only
    // counting visible characters gives the expected 100.
    for (int i = 0; i < 149; ++i) thumbs += "\U0001F44D\U0001F3FD";  // one character each
    const Case cases[] = {{"", 0},       {std::string(149, 'x'), 100}, {std::string(150, 'x'), 200},
                          {thumbs, 100}, {std::string(49, 'x'), 0},    {std::string(50, 'x'), 100}};
    for (const auto& c : cases) {
        prompt = c.text;
        EXPECT_EQ(SystemProperties::userSettings().at(labels::kCustomInstructionsLength), AnalyticsValue(c.reported))
            << c.text.size();
    }
}

// The override, when present, replaces the weight derived from the strength, even when it is 0.
// Personalisation is active when typing history is on and the resulting weight is above 0. The
// weight is reported either way: the last case shows 0.05 although it is inactive.
TEST_F(SystemPropertiesSettingsTest, PersonalisationWeightAndWhetherItIsInEffect) {
    struct Case {
        bool trainingData;
        std::int64_t strength;
        double strengthWeight;
        std::optional<double> weightOverride;
        double weight;
        bool active;
    };
    const Case cases[] = {
        {false, 50, 0.08, std::nullopt, 0.08, false},  // typing history off: never
        {true, 0, 0.0, std::nullopt, 0.0, false},      // strength off, no override
        {true, 30, 0.06, std::nullopt, 0.06, true},
        {true, 50, 0.08, 0.0, 0.0, false},  // an override of 0 wins over max
        {true, 0, 0.0, 0.05, 0.05, true},   // and a positive override over off
        {false, 0, 0.0, 0.05, 0.05, false},
    };
    // Every case installs fresh sources, which replace those of the case before. The lambdas refer
    // to the element of the cases array, and that outlives the loop.
    for (const auto& c : cases) {
        SystemFactsSources sources;
        sources.settings.trainingDataEnabled = [&] { return c.trainingData; };
        sources.settings.personalizationStrength = [&] { return c.strength; };
        sources.settings.personalizationStrengthWeight = [&] { return c.strengthWeight; };
        sources.settings.personalizationWeightOverride = [&] { return c.weightOverride; };
        install(sources);
        const auto snapshot = SystemProperties::userSettings();
        EXPECT_EQ(snapshot.at(labels::kPersonalizationWeight), AnalyticsValue(c.weight)) << c.strength;
        EXPECT_EQ(snapshot.at(labels::kPersonalizationStrength), AnalyticsValue(c.strength));
        // The -1 in the message tells a case without an override from one whose override is 0.
        EXPECT_EQ(snapshot.at(labels::kPersonalizationActive), AnalyticsValue(c.active))
            << c.trainingData << " " << c.strength << " " << c.weightOverride.value_or(-1);
    }
}

// The stored fields say "disabled" and the reported labels say "enabled", so each value is
// inverted on the way. Three situations differ: without a source the setting is left out, with a
// source but no stored value it counts as enabled, and a stored value decides.
TEST_F(SystemPropertiesSettingsTest, CompletionsByDefaultFollowTheDefaultOverridesEntry) {
    std::map<std::string, bool, std::less<>> entry;
    bool entryExists = false;
    SystemFactsSources sources;
    // Gives nullopt both when the whole entry is missing and when the entry lacks the asked field.
    // The two locals are read at call time, so later assignments take effect at once.
    sources.defaultOverride = [&](std::string_view field) -> std::optional<bool> {
        if (!entryExists) return std::nullopt;
        const auto it = entry.find(field);
        return it == entry.end() ? std::nullopt : std::optional(it->second);
    };

    EXPECT_FALSE(SystemProperties::userSettings().count(labels::kCompletionsEnabledByDefault));  // no source
    // The checklist keeps this item even without a source and shows it as not fulfilled, where the
    // settings snapshot drops the entry.
    EXPECT_FALSE(SystemProperties::readinessChecklist().at("Completions Enabled by Default"));
    install(sources);
    auto snapshot = SystemProperties::userSettings();
    EXPECT_EQ(snapshot.at(labels::kCompletionsEnabledByDefault), AnalyticsValue(true));  // no "default:" entry
    EXPECT_EQ(snapshot.at(labels::kMidLineCompletionsEnabledByDefault), AnalyticsValue(true));

    entryExists = true;
    // The two fields get opposite values, so mixing them up would fail. The checklist item follows
    // the first field alone and stays true with mid-line completions disabled.
    entry = {{"completionsDisabled", false}, {"midLineCompletionsDisabled", true}};
    snapshot = SystemProperties::userSettings();
    EXPECT_EQ(snapshot.at(labels::kCompletionsEnabledByDefault), AnalyticsValue(true));
    EXPECT_EQ(snapshot.at(labels::kMidLineCompletionsEnabledByDefault), AnalyticsValue(false));
    EXPECT_TRUE(SystemProperties::readinessChecklist().at("Completions Enabled by Default"));
    entry = {{"completionsDisabled", true}};
    EXPECT_EQ(SystemProperties::userSettings().at(labels::kCompletionsEnabledByDefault), AnalyticsValue(false));
    EXPECT_FALSE(SystemProperties::readinessChecklist().at("Completions Enabled by Default"));
}

// Whether the models differ is decided by comparing keys. Both start as the key of qwen(), so the
// first snapshot reports no difference, and changing only the recommended key turns it to true.
TEST_F(SystemPropertiesSettingsTest, TheModelAgainstTheRecommendedOne) {
    SystemFactsSources sources;
    sources.models.defaultModel = qwen;
    std::string recommended = qwen().key;
    sources.models.recommendedModelKey = [&] { return recommended; };
    std::optional<std::string> adapter;
    // An unset adapter and an empty one both leave the entry out; only a text with content is
    // reported.
    sources.models.selectedAdapter = [&] { return adapter; };
    install(sources);

    auto snapshot = SystemProperties::userSettings();
    EXPECT_EQ(snapshot.at(labels::kModelDiffersFromRecommended), AnalyticsValue(false));
    EXPECT_EQ(snapshot.at(labels::kSelectedModelKey), AnalyticsValue(qwen().key));
    EXPECT_FALSE(snapshot.count(labels::kSelectedAdapter));
    recommended = "gemma-4-E2B-i1-Q4_K_M";
    adapter = "";
    snapshot = SystemProperties::userSettings();
    EXPECT_EQ(snapshot.at(labels::kModelDiffersFromRecommended), AnalyticsValue(true));
    EXPECT_EQ(snapshot.at(labels::kRecommendedModelKey), AnalyticsValue(recommended));
    EXPECT_FALSE(snapshot.count(labels::kSelectedAdapter));  // empty counts as none
    adapter = "my-style";
    EXPECT_EQ(SystemProperties::userSettings().at(labels::kSelectedAdapter), AnalyticsValue("my-style"));
}

TEST_F(SystemPropertiesSettingsTest, UnsetSettingsAreLeftOutAndTheSystemsOwnAreRead) {
    // Nothing is installed here, so this is the snapshot with no sources. Comparing the whole map
    // also pins which entries are dropped and which are kept as "(nil)". Inline prediction comes
    // from the system preferences and counts as on when its key is missing.
    const auto snapshot = SystemProperties::userSettings();
    EXPECT_EQ(snapshot, (AnalyticsAttributes{
                            {labels::kWordAlternativesMode, "(nil)"},
                            {labels::kSelectedModelKey, "(nil)"},
                            {labels::kRecommendedModelKey, "(nil)"},
                            {labels::kSystemInlinePrediction, true},
                            {labels::kEmojiPreferredSkinTone, "(nil)"},
                            {labels::kEmojiPreferredGender, "(nil)"},
                        }));
    // The preference is written to the global domain, not to the app's own defaults, because that
    // is where the snapshot looks for it.
    UserDefaults::global().setObject(false, "NSAutomaticInlinePredictionEnabled");
    EXPECT_EQ(SystemProperties::userSettings().at(labels::kSystemInlinePrediction), AnalyticsValue(false));
}

// An ANSI keyboard reports key 50 and an ISO one key 10 for the number row. The other two classes
// report neither key code nor character, even though the fake would answer for both keys.
TEST_F(SystemPropertiesSettingsTest, TheKeyboardReportPerLayoutClass) {
    struct Case {
        const char* layout;
        std::uint8_t type;
        const char* layoutType;
        // Goes together with the character: both are set or both are missing, and the character is
        // used only when there is a key code.
        std::optional<std::int64_t> keyCode;
        const char* character;
    };
    const Case cases[] = {
        {"com.apple.keylayout.US", kKeyboardTypeANSI, "ANSI", 50, "`"},
        {"com.apple.keylayout.British", kKeyboardTypeISO, "ISO", 10, "§"},
        {"com.apple.keylayout.ABC", kKeyboardTypeJIS, "JIS", std::nullopt, nullptr},
        {"com.apple.keylayout.German", 7, "Unknown(0)", std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        sim.desktop().keyboard().setLayout(c.layout);
        sim.desktop().keyboard().setKeyboardType(c.type);
        SystemFactsSources sources;
        sources.shortcuts = shortcuts();
        // The string is copied into the lambda, which replaces the fixed "ANSI" of the shared fake
        // for this case.
        const std::string layoutType = c.layoutType;
        sources.shortcuts.keyboardLayoutType = [layoutType] { return layoutType; };
        install(sources);
        AnalyticsAttributes expected = {
            {labels::kKeyboardLayoutID, c.layout},
            {labels::kKeyboardLayoutType, c.layoutType},
            {labels::kKeyboardType, static_cast<std::int64_t>(c.type)},
            {labels::kInvalidShortcutCleared, false},
        };
        // Adds the two optional entries only where the case has them. As the whole map is
        // compared, an unexpected number-row entry for JIS or the unknown class fails too.
        if (c.keyCode) {
            expected.emplace(labels::kNumberRowKeyCode, *c.keyCode);
            expected.emplace(labels::kNumberRowCharacter, c.character);
        }
        EXPECT_EQ(SystemProperties::keyboardAndShortcuts(), expected) << c.layout;
    }
}

TEST_F(SystemPropertiesSettingsTest, TheKeyboardReportWithoutLayoutOrSources) {
    // A missing layout gives an empty identifier, whereas the layout type, which needs a source,
    // becomes "(nil)". The keyboard type still comes from the simulated desktop. The number-row
    // and cleared-shortcut entries disappear without sources.
    sim.desktop().keyboard().removeLayout();
    EXPECT_EQ(SystemProperties::keyboardAndShortcuts(), (AnalyticsAttributes{
                                                            {labels::kKeyboardLayoutID, ""},
                                                            {labels::kKeyboardLayoutType, "(nil)"},
                                                            {labels::kKeyboardType, 40},
                                                        }));
}

// Every way a stored value can turn out, one per key, with index 3 left unset. Archives and
// parsable texts are reported; unparsable text, a number and broken data count as not set.
TEST_F(SystemPropertiesSettingsTest, ShortcutsFromArchivesAndTexts) {
    SystemFactsSources sources;
    sources.shortcuts = shortcuts();
    install(sources);
    storeArchived(kKeys[0], Shortcut(kVK_Tab, ModifierFlags::option));
    storeText(kKeys[1], "  key:124\n");                             // trimmed, then parsed
    storeText(kKeys[2], "key:36");                                  // an optional one that is set
    storeText(kKeys[4], "not a shortcut");                          // does not parse
    UserDefaults::standard().setObject(std::int64_t{5}, kKeys[5]);  // a value of another type
    UserDefaults::standard().setObject(Bytes{'{', '}'}, kKeys[6]);  // data that does not unarchive
    storeArchived(kKeys[7], Shortcut(kVK_Space, ModifierFlags::command | ModifierFlags::shift));

    const auto report = SystemProperties::keyboardAndShortcuts();
    // Joins the shortcut's label and the suffix into the key of one entry. A missing entry makes
    // at() throw, which fails the test.
    const auto entry = [&](const char* label, const char* suffix) { return report.at(std::string(label) + suffix); };
    EXPECT_EQ(entry("shortcutAcceptFull", labels::kShortcutKeyCodeSuffix), AnalyticsValue(48));
    // This is the raw value of the option flag, 1 << 19. The last shortcut combines command and
    // shift, 1048576 + 131072 = 1179648.
    EXPECT_EQ(entry("shortcutAcceptFull", labels::kShortcutModifierFlagsSuffix), AnalyticsValue(524288));
    EXPECT_EQ(entry("shortcutAcceptFull", labels::kShortcutKeyCodeStringSuffix), AnalyticsValue("⇥"));
    EXPECT_EQ(entry("shortcutAcceptWord", labels::kShortcutKeyCodeSuffix), AnalyticsValue(124));
    EXPECT_EQ(entry("shortcutAcceptWord", labels::kShortcutKeyCodeStringSuffix), AnalyticsValue("P"));
    // The fake has no string for Space. The entry is still written, as "(nil)", because the
    // shortcut itself is set.
    EXPECT_EQ(entry("shortcutRevealAlternatives", labels::kShortcutKeyCodeStringSuffix), AnalyticsValue("(nil)"));
    for (const char* missing :
         {"shortcutAcceptWordAlternate", "shortcutForceActivate", "shortcutTemporaryToggle", "shortcutGlobalToggle"}) {
        EXPECT_FALSE(report.count(std::string(missing) + labels::kShortcutKeyCodeSuffix)) << missing;
    }
    // Four keyboard entries, two for the number row and three for each of the four shortcuts that
    // were read make 18. A stray entry for a shortcut that failed to read would change the sum.
    EXPECT_EQ(report.size(), 4u + 2u + 4u * 3u);

    // A required shortcut that is unset shows as "(not set)", but the unset alternate for the next
    // word is left out altogether. That leaves seven lines for eight keys, and the other alternate
    // appears because it holds a value.
    EXPECT_EQ(SystemProperties::shortcutDescriptions(),
              (std::map<std::string, std::string>{
                  {"Accept Full Completion", "KeyCode=48, ModifierFlags=524288, String=⇥"},
                  {"Accept Next Word", "KeyCode=124, ModifierFlags=0, String=P"},
                  {"Accept Full Completion (Alternate)", "KeyCode=36, ModifierFlags=0, String=P"},
                  {"Force-Activate Completions", "(not set)"},
                  {"Temporarily Toggle Completions", "(not set)"},
                  {"Toggle Completions Globally", "(not set)"},
                  {"Reveal Word Alternatives", "KeyCode=49, ModifierFlags=1179648, String=(nil)"},
              }));
}

// The stored archive is valid, yet without the sources nothing looks it up, so it neither appears
// in the list nor satisfies the checklist.
TEST_F(SystemPropertiesSettingsTest, WithoutTheShortcutHandlingEveryShortcutIsMissing) {
    storeArchived(kKeys[0], Shortcut(kVK_Tab, ModifierFlags::option));
    const auto descriptions = SystemProperties::shortcutDescriptions();
    EXPECT_EQ(descriptions.size(), 6u);  // the required ones
    for (const auto& [name, text] : descriptions) EXPECT_EQ(text, "(not set)") << name;
    EXPECT_FALSE(SystemProperties::readinessChecklist().at("Accept-Full Shortcut Configured"));
}

// Starts from a state where the whole checklist is fulfilled, so that a test can break one
// condition and expect exactly one item to change. The installed sources read the fixture's
// members on each call, which lets tests alter the members without installing again.
class SystemPropertiesChecklistTest : public SystemPropertiesSettingsTest {
protected:
    void SetUp() override {
        auto& s = sources_;
        s.models.defaultModel = [this] { return model_; };
        s.models.hasActiveModel = [] { return true; };
        s.models.downloadInProgress = [this] { return downloading_; };
        s.models.modelsFolder = [this] { return folder_.path(); };
        // No stored override means that completions are enabled by default.
        s.defaultOverride = [](std::string_view) { return std::nullopt; };
        s.settings.onboardingProgress = [this] { return progress_; };
        s.shortcuts = shortcuts();
        install(s);
        storeArchived(kKeys[0], Shortcut(kVK_Tab, ModifierFlags::option));
        // Needed because a missing preference counts as inline prediction being on, which would
        // leave that item unfulfilled.
        UserDefaults::global().setObject(false, "NSAutomaticInlinePredictionEnabled");
        model_ = qwen();
        // A round size for the file check: with 1000000 bytes expected, the limit of 1.8 times is
        // 1800000.
        model_.size = 1000000;
    }

    // Replaces an existing file of that name, since an output stream truncates by default. The
    // temporary stream closes at the end of the statement, so the file has its full size when this
    // returns.
    void writeModelFile(const std::string& name, std::size_t size) {
        std::ofstream(folder_.path() / name, std::ios::binary) << std::string(size, 'g');
    }

    SystemFactsSources sources_;
    SystemFactsSources::Models::DefaultModel model_;
    // Onboarding counts as completed at 100; 99 and no value at all do not.
    std::optional<std::int64_t> progress_ = 100;
    bool downloading_ = false;
    ::quillet::testing::TempDir folder_;
};

// Each condition is restored before the next is broken, otherwise two items would differ from the
// ready state and the comparison would fail.
TEST_F(SystemPropertiesChecklistTest, EveryItemAndEachOneWithdrawnInTurn) {
    const std::map<std::string, bool> ready = {
        {"Accessibility Permission", true},
        {"Screen Recording Permission", true},
        {"Onboarding Completed", true},
        {"Selected Model Downloaded", true},
        {"Model Loaded", true},
        {"Completions Enabled by Default", true},
        {"macOS Inline Prediction Disabled", true},
        {"Accept-Full Shortcut Configured", true},
    };
    EXPECT_EQ(SystemProperties::readinessChecklist(), ready);

    // Works on a copy of the ready map, so the expectations do not build up from one step to the
    // next.
    const auto withdrawn = [&](const char* item) {
        auto expected = ready;
        expected[item] = false;
        return expected;
    };
    sim.desktop().permissions().accessibility = false;
    EXPECT_EQ(SystemProperties::readinessChecklist(), withdrawn("Accessibility Permission"));
    // Building the checklist only looks at the permission and must not make the system ask the
    // user for it. The same goes for screen recording below.
    EXPECT_EQ(sim.desktop().trustPrompts(), 0);
    sim.desktop().permissions().accessibility = true;
    sim.desktop().permissions().screenRecording = false;
    EXPECT_EQ(SystemProperties::readinessChecklist(), withdrawn("Screen Recording Permission"));
    EXPECT_EQ(sim.desktop().screenCaptureRequests(), 0);
    sim.desktop().permissions().screenRecording = true;
    progress_ = 99;
    EXPECT_EQ(SystemProperties::readinessChecklist(), withdrawn("Onboarding Completed"));
    progress_.reset();
    EXPECT_EQ(SystemProperties::readinessChecklist(), withdrawn("Onboarding Completed"));
    progress_ = 100;
    UserDefaults::global().removeObjectForKey("NSAutomaticInlinePredictionEnabled");
    EXPECT_EQ(SystemProperties::readinessChecklist(), withdrawn("macOS Inline Prediction Disabled"));
    UserDefaults::global().setObject(false, "NSAutomaticInlinePredictionEnabled");
    // Only the archive counts here, not a stored text.
    storeText(kKeys[0], "key:48");
    EXPECT_EQ(SystemProperties::readinessChecklist(), withdrawn("Accept-Full Shortcut Configured"));
    storeArchived(kKeys[0], Shortcut(kVK_Tab, ModifierFlags::option));
    model_.isDownloaded = false;
    EXPECT_EQ(SystemProperties::readinessChecklist(), withdrawn("Selected Model Downloaded"));
    model_.isDownloaded = true;

    // The download item exists only while a download runs. It is an addition to the list and
    // leaves the others as they were.
    downloading_ = true;
    auto expected = ready;
    expected["Model Download In Progress"] = true;
    EXPECT_EQ(SystemProperties::readinessChecklist(), expected);
}

// The size item appears only to report a file that is too large; it is never present as true.
// Exactly 1800000 bytes still pass, and one byte more is invalid.
TEST_F(SystemPropertiesChecklistTest, AModelFileOfMoreThanOnePointEightTimesItsSizeIsInvalid) {
    // Tells a missing item (nullopt) from one that is present and false, which at() or operator[]
    // could not do without throwing or inserting.
    const auto sizeValid = [] {
        const auto checklist = SystemProperties::readinessChecklist();
        const auto it = checklist.find("Model File Size Valid");
        return it == checklist.end() ? std::optional<bool>() : std::optional<bool>(it->second);
    };
    EXPECT_EQ(sizeValid(), std::nullopt);  // no file at all
    writeModelFile(model_.fileNames[0], 1800000);
    EXPECT_EQ(sizeValid(), std::nullopt);
    writeModelFile(model_.fileNames[0], 1800001);
    EXPECT_EQ(sizeValid(), false);
    writeModelFile(model_.fileNames[0], 500000);  // truncated: not this check's business
    EXPECT_EQ(sizeValid(), std::nullopt);

    // Under the second name when the first is missing.
    std::filesystem::remove(folder_.path() / model_.fileNames[0]);
    // 2000000 is above the limit, so the item can only come from the file under the second name.
    writeModelFile(model_.fileNames[1], 2000000);
    EXPECT_EQ(sizeValid(), false);
    model_.size.reset();
    EXPECT_EQ(sizeValid(), std::nullopt);  // nothing to compare with
    model_.size = 1000000;
    // The oversized file is still on disk and the size is known again, so the absence now comes
    // from the model not counting as downloaded.
    model_.isDownloaded = false;
    EXPECT_EQ(sizeValid(), std::nullopt);
}

}  // namespace
}  // namespace quillet
