// The configuration envelope as the completion manager captures it on the simulated machine,
// and the collector keeping the current one.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/installed.h"
#include "foundation/json/coding_error.h"
#include "history/history_preference_keys.h"
#include "history/history_settings.h"
#include "models/model_description.h"
#include "models/model_preference_keys.h"
#include "platform/sim/sim_test.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"
#include "prompt/prompt_templates.h"
#include "storage/overrides/app_overrides.h"
#include "storage/overrides/app_overrides_store.h"
#include "telemetry/latency/latency_telemetry_collector.h"
#include "telemetry/latency/latency_telemetry_envelope_sources.h"
#include "telemetry/latency/latency_telemetry_keys.h"

namespace quillet {
namespace {

class EnvelopeTest : public sim::SimTest {};

class PlainCollector final : public LatencyTelemetryCollector {
public:
    void recordPromptLoadWork(const LatencyTelemetry::PromptLoadWork&) override {}
};

TEST_F(EnvelopeTest, CaptureNamesTheMachineAndTheModel) {
    sim.system().setChipName("Apple M3 Max");
    const ModelSpec model{.identifier = "tiny", .quantization = "Q8_0", .quantizationDelimiter = "-"};
    struct Case {
        std::optional<std::string> adapter;
    };
    // The adapter is the selected adapter setting's.
    for (const Case& c : {Case{std::nullopt}, Case{"style"}}) {
        if (c.adapter)
            MainAppPreferences::sharedInstance().setValue(*c.adapter, ModelPreferenceKeys::selectedAdapter);
        else
            MainAppPreferences::sharedInstance().removeValue(ModelPreferenceKeys::selectedAdapter);
        const LatencyTelemetry::Envelope envelope = LatencyTelemetry::Envelope::capture(model);
        EXPECT_EQ(envelope.chip, "m3-max");
        EXPECT_EQ(envelope.model, model.key());
        EXPECT_EQ(envelope.modelFamily, std::string(model.family.caseName()));
        EXPECT_EQ(envelope.adapter, c.adapter);
    }
    MainAppPreferences::sharedInstance().removeValue(ModelPreferenceKeys::selectedAdapter);
}

TEST_F(EnvelopeTest, TheChipFromItsBrandText) {
    struct Case {
        std::string brand;
        std::string chip;
    };
    const Case cases[] = {
        {"Apple M2 Pro", "m2-pro"},
        {"Apple M1", "m1-base"},
        {"Apple M4 Ultra", "m4-ultra"},
        {"Apple A18 Pro", "a18-pro"},
        {"Apple M3 Max (Virtual)", "m3-max-virtual"},
        {"Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", "unknown"},
        {"", "unknown"},
    };
    for (const Case& c : cases) {
        sim.system().setChipName(c.brand);
        EXPECT_EQ(LatencyTelemetry::Envelope::capture(ModelSpec{}).chip, c.chip) << c.brand;
    }
}

TEST_F(EnvelopeTest, TheMemoryTierSplitsAtTwentyGibibytes) {
    struct Case {
        std::uint64_t bytes;
        std::string tier;
    };
    const Case cases[] = {
        {16ull << 30, "lt20"},
        {(20ull << 30) - 1, "lt20"},
        {20ull << 30, "ge20"},
        {24ull << 30, "ge20"},
    };
    for (const Case& c : cases) {
        sim.system().setPhysicalMemory(c.bytes);
        EXPECT_EQ(LatencyTelemetry::Envelope::capture(ModelSpec{}).ramTier, c.tier) << c.bytes;
    }
}

TEST_F(EnvelopeTest, LowPowerModeIsTheSystems) {
    EXPECT_FALSE(LatencyTelemetry::Envelope::capture(ModelSpec{}).lowPowerMode);
    sim.system().setLowPowerModeEnabled(true);
    EXPECT_TRUE(LatencyTelemetry::Envelope::capture(ModelSpec{}).lowPowerMode);
}

// The personalisation settings, put back after each test.
class EnvelopePersonalizationTest : public sim::SimTest {
protected:
    void TearDown() override {
        HistorySettings::trainingDataEnabled().reset();
        PromptTemplates::previousUserInputsEnabledSetting().reset();
        for (auto key : {HistoryPreferenceKeys::personalizationStrength, HistoryPreferenceKeys::baseScaleOverride})
            MainAppPreferences::sharedInstance().removeValue(key);
        AppOverridesStore::shared().deleteOverrides(AppOverrides::kDefaultKey);
    }
    static void setStrength(PersonalizationStrength strength) {
        MainAppPreferences::sharedInstance().setValue(strength.rawValue(),
                                                      HistoryPreferenceKeys::personalizationStrength);
    }
    static std::string setting(const LatencyTelemetry::Envelope& envelope, std::string_view key) {
        return envelope.settings.at(std::string(key));
    }
};

TEST_F(EnvelopePersonalizationTest, OffReportsNoBoostNoBudgetAndStillTheStrength) {
    using S = LatencyTelemetry::Keys::Setting;
    setStrength(PersonalizationStrength::standard);
    PromptTemplates::previousUserInputsEnabledSetting().setValue(true);
    const auto off = LatencyTelemetry::Envelope::capture(ModelSpec{});
    EXPECT_FALSE(off.enhanced);
    EXPECT_EQ(off.enhanceWeight, 0.0);
    EXPECT_EQ(off.prevInputsBudget, 0);
    EXPECT_EQ(setting(off, S::personalization), "off");
    EXPECT_EQ(setting(off, S::previousInputs), "off") << "earlier inputs count as off without personalisation";
    EXPECT_EQ(off.personalization, 30);

    HistorySettings::trainingDataEnabled().setValue(true);
    const auto on = LatencyTelemetry::Envelope::capture(ModelSpec{});
    EXPECT_TRUE(on.enhanced);
    EXPECT_EQ(on.enhanceWeight, 0.06);
    EXPECT_GT(on.prevInputsBudget, 0);
    EXPECT_EQ(setting(on, S::personalization), "on");
    EXPECT_EQ(setting(on, S::previousInputs), "on");

    PromptTemplates::previousUserInputsEnabledSetting().setValue(false);
    const auto withoutInputs = LatencyTelemetry::Envelope::capture(ModelSpec{});
    EXPECT_EQ(withoutInputs.prevInputsBudget, 0);
    EXPECT_EQ(setting(withoutInputs, S::previousInputs), "off");
    EXPECT_TRUE(withoutInputs.enhanced);
}

TEST_F(EnvelopePersonalizationTest, TheBoosterWeightByStrengthOrOverride) {
    HistorySettings::trainingDataEnabled().setValue(true);
    struct Case {
        PersonalizationStrength strength;
        std::optional<double> override;
        bool enhanced;
        double weight;
    };
    const Case cases[] = {
        {PersonalizationStrength::off, std::nullopt, false, 0.0},
        {PersonalizationStrength::subtle, std::nullopt, true, 0.02},
        {PersonalizationStrength::light, std::nullopt, true, 0.04},
        {PersonalizationStrength::standard, std::nullopt, true, 0.06},
        {PersonalizationStrength::strong, std::nullopt, true, 0.08},
        {PersonalizationStrength::max, std::nullopt, true, 0.08},
        {PersonalizationStrength::off, 0.5, true, 0.5},
        {PersonalizationStrength::strong, 0.0, false, 0.0},
        // A weight no JSON can hold counts as no override (a hand-edited settings file).
        {PersonalizationStrength::strong, std::numeric_limits<double>::infinity(), true, 0.08},
        {PersonalizationStrength::light, -std::numeric_limits<double>::infinity(), true, 0.04},
        {PersonalizationStrength::standard, std::numeric_limits<double>::quiet_NaN(), true, 0.06},
    };
    for (const Case& c : cases) {
        setStrength(c.strength);
        if (c.override)
            MainAppPreferences::sharedInstance().setValue(*c.override, HistoryPreferenceKeys::baseScaleOverride);
        else
            MainAppPreferences::sharedInstance().removeValue(HistoryPreferenceKeys::baseScaleOverride);
        const auto envelope = LatencyTelemetry::Envelope::capture(ModelSpec{});
        EXPECT_EQ(envelope.enhanced, c.enhanced) << c.strength.rawValue() << " " << c.override.value_or(-1);
        EXPECT_EQ(envelope.enhanceWeight, c.weight) << c.strength.rawValue() << " " << c.override.value_or(-1);
        EXPECT_EQ(envelope.personalization, c.strength.rawValue());
    }
}

TEST_F(EnvelopePersonalizationTest, TheDefaultOverridesGiveTwoSettingsEntries) {
    using S = LatencyTelemetry::Keys::Setting;
    struct Case {
        std::optional<bool> completionsDisabled;
        std::optional<bool> midLineDisabled;
        std::string completions;
        std::string midLine;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "on", "on"},
        {true, std::nullopt, "off", "on"},
        {std::nullopt, true, "on", "off"},
        {false, false, "on", "on"},
        {true, true, "off", "off"},
    };
    for (const Case& c : cases) {
        AppOverrides entry;
        entry.completionsDisabled = c.completionsDisabled;
        entry.midLineCompletionsDisabled = c.midLineDisabled;
        AppOverridesStore::shared().setOverrides(AppOverrides::kDefaultKey, entry);
        const auto envelope = LatencyTelemetry::Envelope::capture(ModelSpec{});
        EXPECT_EQ(setting(envelope, S::completionsByDefault), c.completions);
        EXPECT_EQ(setting(envelope, S::midLineCompletions), c.midLine);
    }
    AppOverridesStore::shared().deleteOverrides(AppOverrides::kDefaultKey);
    const auto none = LatencyTelemetry::Envelope::capture(ModelSpec{});
    EXPECT_EQ(setting(none, S::completionsByDefault), "on") << "no default entry at all";
    EXPECT_EQ(none.settings.size(), 10u);
    EXPECT_EQ(none.flags.size(), 5u);
}

TEST_F(EnvelopePersonalizationTest, WithoutSourcesTheirFieldsAreOffOrZero) {
    const ScopedInstall<std::shared_ptr<const LatencyTelemetry::EnvelopeSources>> none{
        &LatencyTelemetry::EnvelopeSources::install, nullptr};
    using F = LatencyTelemetry::Keys::Flag;
    using S = LatencyTelemetry::Keys::Setting;
    const auto envelope = LatencyTelemetry::Envelope::capture(ModelSpec{});
    EXPECT_EQ(envelope.preload, "off");
    EXPECT_EQ(envelope.minExtra, 0);
    EXPECT_FALSE(envelope.flags.at(std::string(F::engineSwitch)));
    EXPECT_FALSE(envelope.flags.at(std::string(F::engineSecondSwitch)));
    EXPECT_FALSE(envelope.flags.at(std::string(F::cycleSwitch)));
    EXPECT_EQ(setting(envelope, S::wordAlternatives), "off");

    // The two dependent switches count only with the first engine switch on.
    auto sources = std::make_shared<LatencyTelemetry::EnvelopeSources>();
    sources->engineSecondSwitch = [] { return true; };
    sources->cycleSwitch = [] { return true; };
    const ScopedInstall<std::shared_ptr<const LatencyTelemetry::EnvelopeSources>> dependent{
        &LatencyTelemetry::EnvelopeSources::install, sources};
    const auto withoutFirst = LatencyTelemetry::Envelope::capture(ModelSpec{});
    EXPECT_FALSE(withoutFirst.flags.at(std::string(F::engineSecondSwitch)));
    EXPECT_FALSE(withoutFirst.flags.at(std::string(F::cycleSwitch)));
    sources->engineSwitch = [] { return true; };
    const auto withFirst = LatencyTelemetry::Envelope::capture(ModelSpec{});
    EXPECT_TRUE(withFirst.flags.at(std::string(F::engineSecondSwitch)));
    EXPECT_TRUE(withFirst.flags.at(std::string(F::cycleSwitch)));
}

TEST_F(EnvelopePersonalizationTest, ThePreloadIsOffOrTheStrategysNameWithTheOverrideFirst) {
    auto sources = std::make_shared<LatencyTelemetry::EnvelopeSources>();
    bool enabled = true;
    std::optional<std::string> override;
    sources->preloadEnabled = [&] { return enabled; };
    sources->preloadStrategyOverride = [&] { return override; };
    sources->preloadStrategy = [] { return std::string("staged"); };
    const ScopedInstall<std::shared_ptr<const LatencyTelemetry::EnvelopeSources>> install{
        &LatencyTelemetry::EnvelopeSources::install, sources};
    EXPECT_EQ(LatencyTelemetry::Envelope::capture(ModelSpec{}).preload, "staged");
    override = "Eager Mode";  // a setting's text, reported as it is
    EXPECT_EQ(LatencyTelemetry::Envelope::capture(ModelSpec{}).preload, "Eager Mode");
    enabled = false;
    EXPECT_EQ(LatencyTelemetry::Envelope::capture(ModelSpec{}).preload, "off");
}

TEST_F(EnvelopeTest, AnEqualEnvelopeChangesNothingAndAnotherReplacesIt) {
    PlainCollector collector;
    EXPECT_FALSE(collector.currentEnvelope());
    const LatencyTelemetry::Envelope first{
        .chip = "M2 pro", .ramTier = "16GB", .model = "a", .modelFamily = "other", .adapter = std::nullopt};
    collector.updateEnvelope(first);
    EXPECT_EQ(collector.currentEnvelope(), first);
    collector.updateEnvelope(first);
    EXPECT_EQ(collector.currentEnvelope(), first);
    LatencyTelemetry::Envelope second = first;
    second.adapter = "style";
    collector.updateEnvelope(second);
    EXPECT_EQ(collector.currentEnvelope(), second);
}

}  // namespace
}  // namespace quillet

namespace quillet::LatencyTelemetry {
namespace {

Envelope fullEnvelope() {
    Envelope e{.chip = "M2 pro", .ramTier = "16GB", .model = "m-q8", .modelFamily = "qwen", .adapter = "style"};
    e.enhanced = true;
    e.enhanceWeight = 0.25;
    e.preload = "on";
    e.flags = {{"a", true}, {"b", false}};
    e.arms = {{"exp", "B"}};
    e.armsPartial = {{"exp", true}};
    e.flagsRev = "r7";
    e.serverFlags = {{"s", "1"}};
    e.settings = {{"tab", "accept"}};
    e.screenshotCtx = "auto";
    e.maxCompletionLen = 7;
    e.personalization = 2;
    e.prevInputsBudget = 300;
    e.minExtra = 20;
    e.budgetStep = 50;
    e.fieldMode = "all";
    e.lowPowerMode = true;
    return e;
}

bool isHashText(const std::string& hash) {
    if (hash.size() != 16) return false;
    for (const char c : hash) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

TEST(LatencyTelemetryEnvelopeTest, RoundTripsWithTheOptionalFieldsLeftOutWhenAbsent) {
    const Envelope full = fullEnvelope();
    EXPECT_EQ(Envelope::fromJSON(JSONValue::parse(JSONValue(full.reportObject()).serialized())), full);
    EXPECT_EQ(full.reportObject().size(), 22u);

    Envelope bare = full;
    bare.adapter.reset();
    bare.flagsRev.reset();
    const JSONValue::Object object = bare.reportObject();
    EXPECT_EQ(object.size(), 20u);
    EXPECT_FALSE(object.contains("ad"));
    EXPECT_FALSE(object.contains("fr"));
    const Envelope back = Envelope::fromJSON(JSONValue::parse(JSONValue(object).serialized()));
    EXPECT_EQ(back, bare);
    EXPECT_FALSE(back.adapter);
    EXPECT_FALSE(back.flagsRev);
    // A null reads as absent too; a text of the wrong type fails the read.
    JSONValue::Object withNull = object;
    withNull["ad"] = nullptr;
    EXPECT_EQ(Envelope::fromJSON(withNull), bare);
    JSONValue::Object wrong = object;
    wrong["ml"] = "7";
    EXPECT_THROW(Envelope::fromJSON(wrong), DecodingError);
}

TEST(LatencyTelemetryEnvelopeTest, EveryFieldTakesPartInEqualityAndTheHash) {
    const Envelope base = fullEnvelope();
    const std::string baseHash = configHash(base);
    EXPECT_TRUE(isHashText(baseHash)) << baseHash;
    struct Case {
        const char* field;
        std::function<void(Envelope&)> change;
    };
    const std::vector<Case> cases = {
        {"chip", [](Envelope& e) { e.chip = "M3"; }},
        {"ramTier", [](Envelope& e) { e.ramTier = "8GB"; }},
        {"model", [](Envelope& e) { e.model = "n"; }},
        {"modelFamily", [](Envelope& e) { e.modelFamily = "g"; }},
        {"adapter", [](Envelope& e) { e.adapter.reset(); }},
        {"enhanced", [](Envelope& e) { e.enhanced = false; }},
        {"enhanceWeight", [](Envelope& e) { e.enhanceWeight = 0.5; }},
        {"preload", [](Envelope& e) { e.preload = "off"; }},
        {"flags", [](Envelope& e) { e.flags["b"] = true; }},
        {"arms", [](Envelope& e) { e.arms["exp"] = "C"; }},
        {"armsPartial", [](Envelope& e) { e.armsPartial["exp"] = false; }},
        {"flagsRev", [](Envelope& e) { e.flagsRev = "r8"; }},
        {"serverFlags", [](Envelope& e) { e.serverFlags.clear(); }},
        {"settings", [](Envelope& e) { e.settings["tab"] = "ignore"; }},
        {"screenshotCtx", [](Envelope& e) { e.screenshotCtx = "off"; }},
        {"maxCompletionLen", [](Envelope& e) { e.maxCompletionLen = 4; }},
        {"personalization", [](Envelope& e) { e.personalization = 0; }},
        {"prevInputsBudget", [](Envelope& e) { e.prevInputsBudget = 301; }},
        {"minExtra", [](Envelope& e) { e.minExtra = 21; }},
        {"budgetStep", [](Envelope& e) { e.budgetStep = 51; }},
        {"fieldMode", [](Envelope& e) { e.fieldMode = "some"; }},
        {"lowPowerMode", [](Envelope& e) { e.lowPowerMode = false; }},
    };
    for (const Case& c : cases) {
        Envelope changed = base;
        c.change(changed);
        EXPECT_NE(changed, base) << c.field;
        const std::string hash = configHash(changed);
        EXPECT_NE(hash, baseHash) << c.field;
        EXPECT_TRUE(isHashText(hash)) << c.field;
    }
}

TEST(LatencyTelemetryEnvelopeTest, EqualEnvelopesHashAlike) {
    Envelope first = fullEnvelope();
    Envelope second = fullEnvelope();
    first.flags.clear();
    second.flags.clear();
    first.flags["a"] = true;
    first.flags["z"] = false;
    second.flags["z"] = false;
    second.flags["a"] = true;
    EXPECT_EQ(first, second);
    EXPECT_EQ(configHash(first), configHash(second));

    first.enhanceWeight = -0.0;
    second.enhanceWeight = 0.0;
    EXPECT_EQ(first, second);
    EXPECT_EQ(configHash(first), configHash(second));
}

TEST(LatencyTelemetryEnvelopeTest, AWeightJSONCannotHoldHashesAsZero) {
    for (const double weight :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        Envelope envelope = fullEnvelope();
        envelope.enhanceWeight = weight;
        EXPECT_EQ(configHash(envelope), "0") << weight;
    }
}

}  // namespace
}  // namespace quillet::LatencyTelemetry
