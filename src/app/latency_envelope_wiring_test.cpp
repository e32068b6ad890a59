// The envelope over the sources start-up installs: flipping one setting changes exactly its
// field or entry, which a source left unfilled (or filled from the wrong setting) would not.
#include "app/latency_envelope_wiring.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "completion/acceptance/word_alternatives_mode.h"
#include "completion/cycle/preload_strategy_settings.h"
#include "completion/manager/completion_manager.h"
#include "foundation/installed.h"
#include "generation/generation_settings.h"
#include "history/training_data_collector.h"
#include "models/model_description.h"
#include "models/model_repository.h"
#include "platform/sim/sim_test.h"
#include "preferences/optional_preference_observer.h"
#include "preferences/preference_observer.h"
#include "prompt/caret_dependent_reuse_policy.h"
#include "prompt/emoji/emoji_settings.h"
#include "prompt/prompt_building_settings.h"
#include "screencontext/text_field_context_capture.h"
#include "telemetry/latency/latency_telemetry_envelope.h"
#include "telemetry/latency/latency_telemetry_keys.h"

namespace quillet {
namespace {

using LatencyTelemetry::Envelope;
using F = LatencyTelemetry::Keys::Flag;
using S = LatencyTelemetry::Keys::Setting;

// A source added to the record has to be looked at here: the size stops the build otherwise.
static_assert(sizeof(LatencyTelemetry::EnvelopeSources) == 8 * sizeof(std::function<bool()>));

class LatencyEnvelopeWiringTest : public sim::SimTest {
protected:
    ScopedInstall<std::shared_ptr<const LatencyTelemetry::EnvelopeSources>> sources_{
        &LatencyTelemetry::EnvelopeSources::install, latencyEnvelopeSources()};
};

TEST_F(LatencyEnvelopeWiringTest, EachSettingChangesExactlyItsFieldOrEntry) {
    struct Case {
        const char* name;
        std::function<void()> flip;
        std::function<void()> restore;
        std::function<void(Envelope&)> expected;
    };
    const auto flag = [](std::string_view key, bool value) {
        return [key, value](Envelope& e) { e.flags[std::string(key)] = value; };
    };
    const auto entry = [](std::string_view key, std::string value) {
        return [key, value](Envelope& e) { e.settings[std::string(key)] = value; };
    };
    const Case cases[] = {
        {"preload switch", [] { CompletionManager::prefillEnabledSetting().setValue(false); },
         [] { CompletionManager::prefillEnabledSetting().reset(); }, [](Envelope& e) { e.preload = "off"; }},
        {"preload strategy", [] { PreloadStrategySettings::strategy().setValue("eager"); },
         [] { PreloadStrategySettings::strategy().reset(); }, [](Envelope& e) { e.preload = "eager"; }},
        {"preload strategy override", [] { PreloadStrategySettings::strategyOverride().setValue("forced"); },
         [] { PreloadStrategySettings::strategyOverride().reset(); }, [](Envelope& e) { e.preload = "forced"; }},
        {"second engine switch", [] { GenerationSettings::contentIndexPlanningSetting().setValue(false); },
         [] { GenerationSettings::contentIndexPlanningSetting().reset(); }, flag(F::engineSecondSwitch, false)},
        {"first engine switch, which the second follows",
         [] { GenerationSettings::chunkRegroupingEnabled().setValue(false); },
         [] { GenerationSettings::chunkRegroupingEnabled().reset(); },
         [&](Envelope& e) {
             flag(F::engineSwitch, false)(e);
             flag(F::engineSecondSwitch, false)(e);
         }},
        {"cycle switch", [] { CompletionManager::previousInputLanguageRecheckSetting().setValue(true); },
         [] { CompletionManager::previousInputLanguageRecheckSetting().reset(); }, flag(F::cycleSwitch, true)},
        {"minExtra", [] { GenerationSettings::minimumRegroupGainSetting().setValue(55); },
         [] { GenerationSettings::minimumRegroupGainSetting().reset(); }, [](Envelope& e) { e.minExtra = 55; }},
        {"word alternatives", [] { wordAlternativesModeSetting().setValue(WordAlternativesMode::afterPause); },
         [] { wordAlternativesModeSetting().reset(); }, entry(S::wordAlternatives, "afterPause")},
        {"field mode", [] { cursorTextReuseSetting().setValue(UTRP::always); },
         [] { cursorTextReuseSetting().reset(); }, [](Envelope& e) { e.fieldMode = "always"; }},
        {"booster switch", [] { TrainingDataCollector::keepUnacceptedInputs().setValue(false); },
         [] { TrainingDataCollector::keepUnacceptedInputs().reset(); }, flag(F::boosterSwitch, false)},
        {"prompt switch", [] { PromptBuildingSettings::splitPromptEnabled().setValue(false); },
         [] { PromptBuildingSettings::splitPromptEnabled().reset(); }, flag(F::promptSwitch, false)},
        {"emoji", [] { EmojiSettings::completionEnabled().setValue(false); },
         [] { EmojiSettings::completionEnabled().reset(); }, entry(S::emoji, "off")},
        {"clipboard context", [] { TextFieldContextCapture::pasteboardContextEnabled().setValue(true); },
         [] { TextFieldContextCapture::pasteboardContextEnabled().reset(); }, entry(S::pasteboardContext, "on")},
        {"word count, which follows the status item",
         [] { ModelRepository::showWordCountInMenuBarSetting().setValue(false); },
         [] { ModelRepository::showWordCountInMenuBarSetting().reset(); }, entry(S::statusItemWordCount, "off")},
        {"status item", [] { ModelRepository::statusItemVisibleSetting().setValue(false); },
         [] { ModelRepository::statusItemVisibleSetting().reset(); },
         [&](Envelope& e) {
             entry(S::statusItem, "off")(e);
             entry(S::statusItemWordCount, "off")(e);
         }},
        {"screen context", [] { TextFieldContextCapture::screenshotContextEnabled().setValue(false); },
         [] { TextFieldContextCapture::screenshotContextEnabled().reset(); },
         [](Envelope& e) { e.screenshotCtx = "off"; }},
        {"screen text scope", [] { TextFieldContextCapture::ocrScope().setValue(OCRScope::aboveTextField); },
         [] { TextFieldContextCapture::ocrScope().reset(); }, [](Envelope& e) { e.screenshotCtx = "aboveTextField"; }},
    };
    const ModelSpec model{.identifier = "tiny"};
    const Envelope base = Envelope::capture(model);
    ASSERT_EQ(base.preload, "staged");
    ASSERT_EQ(base.screenshotCtx, "fullWindow");
    ASSERT_EQ(base.fieldMode, "sameField");
    ASSERT_EQ(base.minExtra, 40);
    for (const Case& c : cases) {
        c.flip();
        Envelope expected = base;
        c.expected(expected);
        const Envelope flipped = Envelope::capture(model);
        c.restore();
        EXPECT_EQ(flipped, expected) << c.name;
        EXPECT_NE(flipped, base) << c.name;
    }
    EXPECT_EQ(Envelope::capture(model), base) << "every setting put back";
}

}  // namespace
}  // namespace quillet
