// The activation task on the simulated desktop with a stand-in model: what reaches the field
// session's start, the screenshot status per application, the telemetry sample, the two prefill
// orders and a second activation while the first waits.
#include "accessibility/eligibility/activation_task.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "accessibility/completion_accessibility_monitor.h"
#include "accessibility/eligibility/activation_test_support.h"
#include "accessibility/focus_tracking_settings.h"
#include "completion/manager/completion_manager.h"
#include "foundation/installed.h"
#include "generation/generation_settings.h"
#include "platform/concurrency/clock.h"
#include "platform/sim/sim_test.h"
#include "preferences/preference_observer.h"
#include "preferences/set_preference_observer.h"
#include "runtime/completion_manager_actor.h"
#include "screencontext/text_field_context_capture.h"
#include "storage/database_manager.h"
#include "storage/sqlite/record.h"
#include "storage/user_input_record.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;
using Capture = TextFieldContextCapture;
using Start = CompletionManager::FieldSessionStart;
using Sample = LatencyTelemetry::ActivationSample;

ModelSpec modelWithEarlierInputs() {
    ModelSpec description;
    auto& config = description.customProperties.promptTemplates.config;
    config.previousUserInputFetchSize = 20;
    config.previousUserInputLongestCount = 2;
    config.previousUserInputMostRecentCount = 2;
    config.previousUserInputAcrossAppsRecentCount = 1;
    return description;
}

class ActivationTaskTest : public sim::SimTest {
protected:
    ActivationTaskTest() {
        manager->recordsFieldSessionStarts = true;
        focusTraceLoggingSetting().reset();
        ActivationTask::setDatabaseForTesting(database);
    }
    ~ActivationTaskTest() override {
        CompletionManagerActor::shared().enqueue([this] { manager->stop(); });
        runtime.runUntilIdle();
        ActivationModel::setSourceForTesting(nullptr);
        ActivationTask::setDatabaseForTesting(nullptr);
        Capture::screenshotContextEnabled().reset();
        Capture::pasteboardContextEnabled().reset();
        CompletionManager::prefillEnabledSetting().reset();
        GenerationSettings::chunkRegroupingEnabled().reset();
    }

    void onActor(std::function<void()> body) {
        CompletionManagerActor::shared().enqueue(std::move(body));
        runtime.runUntilIdle();
    }
    void start() {
        onActor([this] { manager->start(); });
    }
    void force(bool userForceActivated = false) {
        onActor([this, userForceActivated] {
            manager->accessibilityMonitor->forceActivateInCurrentField(userForceActivated);
        });
    }
    std::vector<Start> starts() const { return manager->fieldSessionStarts(); }
    // A model with a prompt coordinator whose prefix is "<s>P".
    std::shared_ptr<testing::FakeActivationModel> installModel() {
        auto coordinator = std::make_shared<PromptCoordinator>();
        coordinator->templates = PromptTemplates::makeDefault();
        coordinator->promptPrefix = {testing::FakeTokenizer::kBos, 'P'};
        coordinator->longContextSize = 10000;
        manager->promptCoordinator = coordinator;
        return testing::FakeActivationModel::install();
    }
    void seedEarlierInput(const std::string& bundleIdentifier, const std::string& text) {
        database->databaseQueue().write([&](Database& db) {
            UserInputRecord record;
            record.id = "0190F7A2-0000-7000-8000-100000000001";
            record.updatedAt = Date::now().addingTimeInterval(-3600);
            record.createdAt = record.updatedAt;
            record.appBundleIdentifier = bundleIdentifier;
            record.appProperties.bundleIdentifier = bundleIdentifier;
            record.textUpToCursor = text;
            insertRecord(db, record);
        });
    }
    // Copied in another application a moment ago, with the clipboard context on.
    void copyFreshly(const std::string& text) {
        Capture::pasteboardContextEnabled().setValue(true);
        Capture::clipboardChangeState().withLock([](auto& state) { state = {}; });
        (void)Capture::clipboardContext();
        sim.desktop().launch({.bundleIdentifier = "com.apple.Notes", .name = "Notes"}).copy(text);
    }
    std::vector<Sample> samples() const { return telemetry->samples.value(); }

    const std::shared_ptr<testing::RecordingTelemetry> telemetry = std::make_shared<testing::RecordingTelemetry>();
    const std::shared_ptr<DatabaseManager> database = std::make_shared<DatabaseManager>();
    const std::shared_ptr<CompletionManager> manager = std::make_shared<CompletionManager>(modelWithEarlierInputs(), 4);
    testing::ActivationPlaces places{sim.desktop()};
    // Last, so that the collector goes first at the end.
    const ScopedInstall<std::shared_ptr<LatencyTelemetryCollector>> installedTelemetry{
        &LatencyTelemetryCollector::install, telemetry};
};

TEST_F(ActivationTaskTest, WithoutAFocusedElementOneBeepAndNothingElse) {
    places.unfocusedApplication();
    start();
    const int beeps = sim.desktop().beepCount();
    force(true);
    EXPECT_EQ(sim.desktop().beepCount(), beeps + 1);
    EXPECT_TRUE(starts().empty());
    EXPECT_TRUE(samples().empty());
    EXPECT_TRUE(manager->accessibilityMonitor->hasActivationTask()) << "kept until the next activation";
}

TEST_F(ActivationTaskTest, TheScreenshotStatusFollowsTheApplicationAndTheSetting) {
    const std::string excluded = *Capture::defaultExcludedBundleIdentifiers().begin();
    struct Case {
        const char* name;
        std::function<sim::SimElement&()> place;
        bool screenContextOn;
        const char* status;
        bool captured;
    };
    const Case cases[] = {
        {"a chat window", [&]() -> sim::SimElement& { return places.chatField("com.example.chat"); }, true, "ran",
         true},
        {"a terminal", [&]() -> sim::SimElement& { return places.terminalField(); }, true, "noText", false},
        {"an excluded application", [&]() -> sim::SimElement& { return places.chatField(excluded, "Vault"); }, true,
         "noText", false},
        {"a document editor's page", [&]() -> sim::SimElement& { return places.docsField(); }, true, "disabled", false},
        {"the setting off", [&]() -> sim::SimElement& { return places.chatField("com.example.other"); }, false,
         "disabled", false},
    };
    start();
    for (const Case& c : cases) {
        Capture::screenshotContextEnabled().setValue(c.screenContextOn);
        sim::SimElement& field = c.place();
        runtime.runUntilIdle();
        const int captures = sim.desktop().screenCaptureRequests();
        const std::size_t before = starts().size();
        force();
        ASSERT_EQ(starts().size(), before + 1) << c.name;
        const Start start = starts().back();
        EXPECT_EQ(start.element, field.element()) << c.name;
        EXPECT_EQ(start.ocrOutcome, c.status) << c.name;
        EXPECT_EQ(start.screenshotText.has_value(), c.captured) << c.name;
        EXPECT_EQ(sim.desktop().screenCaptureRequests() > captures, c.captured) << c.name;
        ASSERT_EQ(samples().size(), before + 1) << c.name;
        EXPECT_EQ(samples().back().ocrOutcome, c.status) << c.name;
    }
}

TEST_F(ActivationTaskTest, TheSampleCarriesTheStagesDurationsAndTheColdLoad) {
    sim::SimElement& field = places.chatField("com.apple.Safari", "Safari");
    // Every accessibility answer takes a millisecond, so the stages take time.
    field.app().setResponseTime(1ms);
    start();
    // The person's request reads the field for its sticky-field check before the task starts.
    force(true);
    ASSERT_EQ(samples().size(), 1u);
    const Sample sample = samples()[0];
    EXPECT_EQ(sample.appSegment, "com.apple.Safari") << "reported by its identifier";
    EXPECT_EQ(sample.ocrOutcome, "ran");
    EXPECT_GT(sample.totalMs, 0);
    ASSERT_TRUE(sample.prologueMs);
    EXPECT_GT(*sample.prologueMs, 0) << "the forced activation's own reads";
    ASSERT_TRUE(sample.ocrMs);
    ASSERT_TRUE(sample.captureMs);
    EXPECT_GE(*sample.captureMs, 0);
    EXPECT_TRUE(sample.fetchUserInputsMs);
    EXPECT_TRUE(sample.kvPrefillMs) << "recorded without a model too";
    EXPECT_FALSE(sample.timeToFirstDisplayMs);
    EXPECT_TRUE(sample.modelColdLoad) << "no generation manager existed";
    EXPECT_FALSE(sample.ocrTimedOut);
    EXPECT_FALSE(sample.ocrSkippedConcurrency);

    const Start start = starts()[0];
    EXPECT_TRUE(start.modelColdLoad);
    EXPECT_FALSE(start.omitFirstDisplayTelemetry);
    EXPECT_GT(start.focusStart, 0);
}

TEST_F(ActivationTaskTest, EachActivationWarmsTheModelWhichCountsAsLoadedFromTheSecondOn) {
    const auto model = testing::FakeActivationModel::install();
    places.chatField("com.example.chat");
    start();
    force();
    force();
    EXPECT_EQ(model->fakeTokenizer->warmUps.load(), 2) << "each activation warms the tokenizer";
    ASSERT_EQ(starts().size(), 2u);
    EXPECT_TRUE(starts()[0].modelColdLoad);
    EXPECT_FALSE(starts()[1].modelColdLoad);

    model->available = false;
    model->loaded = false;
    force();
    EXPECT_EQ(model->fakeTokenizer->warmUps.load(), 2) << "no model, no warm-up";
    ASSERT_EQ(starts().size(), 3u);
    EXPECT_TRUE(starts()[2].modelColdLoad);
}

TEST_F(ActivationTaskTest, TwoActivationsInQuickSuccessionHandOverOnlyTheSecond) {
    sim::SimElement& first = places.chatField("com.example.chat");
    start();
    onActor([&] {
        manager->accessibilityMonitor->forceActivateInCurrentField(false);
        // The application's focus moves before the first task has run.
        first.app().focus(places.lastChatWindow->addTextField({.frame = CGRect(130, 480, 600, 28)}));
        manager->accessibilityMonitor->forceActivateInCurrentField(false);
    });
    ASSERT_EQ(starts().size(), 1u) << "the first task was cancelled before the second was kept";
    EXPECT_NE(starts()[0].element, first.element());
    EXPECT_EQ(samples().size(), 1u);
}

TEST_F(ActivationTaskTest, AFieldOrApplicationThatVanishesEndsTheActivationQuietly) {
    struct Case {
        const char* name;
        std::function<void(sim::SimElement&)> vanish;
    };
    const Case cases[] = {
        {"the field goes", [](sim::SimElement& field) { field.remove(); }},
        {"the application quits", [this](sim::SimElement& field) { sim.desktop().terminate(field.app()); }},
    };
    start();
    for (const Case& c : cases) {
        sim::SimElement& field = places.chatField("com.example.chat");
        runtime.runUntilIdle();
        const int beeps = sim.desktop().beepCount();
        // Between the forced activation and its task's first look at the application.
        onActor([&] {
            manager->accessibilityMonitor->forceActivateInCurrentField(false);
            c.vanish(field);
        });
        EXPECT_TRUE(starts().empty()) << c.name;
        EXPECT_TRUE(samples().empty()) << c.name;
        EXPECT_EQ(sim.desktop().beepCount(), beeps + 1) << c.name << ": no focused element is found";
    }
}

TEST_F(ActivationTaskTest, ThePrefillFollowsTheEarlierInputsOrRunsBesideThem) {
    const std::string earlier = "Thanks for the notes, I will send the slides tonight.";
    seedEarlierInput("com.example.chat", earlier);
    const auto model = installModel();
    struct Case {
        const char* name;
        bool chunkMap;
        bool prefill;
        bool waits;  // after the earlier inputs, with them and a chunk map
    };
    const Case cases[] = {
        {"both settings on", true, true, true},
        {"the prefill setting off", true, false, false},
        {"the chunk map off", false, true, false},
    };
    sim::SimElement& field = places.chatField("com.example.chat");
    copyFreshly("Room 12 at ten");
    places.focus(field.app(), field);
    start();
    for (const Case& c : cases) {
        GenerationSettings::chunkRegroupingEnabled().setValue(c.chunkMap);
        CompletionManager::prefillEnabledSetting().setValue(c.prefill);
        model->prefills.withLock([](auto& p) { p.clear(); });
        force();
        const auto prefills = model->prefills.value();
        ASSERT_EQ(prefills.size(), 1u) << c.name;
        EXPECT_TRUE(prefills[0].onGenerationExecutor) << c.name;
        EXPECT_EQ(prefills[0].chunkMap.has_value(), c.waits) << c.name;
        const std::vector<std::int32_t>& tokens = prefills[0].tokens;
        ASSERT_GE(tokens.size(), 2u);
        EXPECT_EQ((std::vector<std::int32_t>(tokens.begin(), tokens.begin() + 2)),
                  (std::vector<std::int32_t>{testing::FakeTokenizer::kBos, 'P'}))
            << c.name;
        const std::string text = *model->fakeTokenizer->detokenize(tokens, false, false);
        EXPECT_EQ(text.find(earlier) != std::string::npos, c.waits) << c.name << ": " << text.size();
        EXPECT_NE(text.find("Room 12 at ten"), std::string::npos) << c.name;
        EXPECT_EQ(starts().back().previousUserInputs, std::vector<std::string>{earlier}) << c.name;
        EXPECT_EQ(starts().back().pasteboardText, "Room 12 at ten") << c.name;
    }
}

TEST_F(ActivationTaskTest, ASecondActivationWhileTheFirstWaitsCancelsItsHandOver) {
    const auto model = installModel();
    // Longer than anything the simulated desktop charges meanwhile.
    model->hold = 1h;
    sim::SimElement& first = places.chatField("com.example.chat");
    start();
    force();
    EXPECT_TRUE(starts().empty()) << "the first waits for its prefill";
    sim::SimElement& second = places.lastChatWindow->addTextField({.frame = CGRect(130, 480, 600, 28)});
    first.app().focus(second);
    force();
    runtime.advance(2h);
    ASSERT_EQ(starts().size(), 1u);
    EXPECT_EQ(starts()[0].element, second.element());
    EXPECT_EQ(model->prefills.value().size(), 1u) << "the first prefill was cancelled in its wait";
    EXPECT_EQ(samples().size(), 1u);
}

TEST_F(ActivationTaskTest, WithoutAModelThePrefillIsSkippedAndStillTimedWithoutACollectorNoSample) {
    installModel()->available = false;
    places.chatField("com.example.chat");
    start();
    force();
    ASSERT_EQ(samples().size(), 1u);
    EXPECT_TRUE(samples()[0].kvPrefillMs);
    EXPECT_TRUE(samples()[0].modelColdLoad);
    ASSERT_EQ(starts().size(), 1u);

    // Without a telemetry collector only the sample is left out.
    LatencyTelemetryCollector::install(nullptr);
    force();
    EXPECT_EQ(starts().size(), 2u);
    EXPECT_EQ(samples().size(), 1u);
}

}  // namespace
}  // namespace quillet
