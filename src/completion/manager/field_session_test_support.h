// A manager made over the generated tiny model on the simulated desktop, active without the
// focus tracking, with helpers to start and stop field sessions on its actor and to read what
// they registered and recorded.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "completion/cycle/update_cycle.h"
#include "completion/manager/collaborators_test_support.h"
#include "completion/manager/completion_manager.h"
#include "foundation/installed.h"
#include "history/training_data_collector.h"
#include "platform/concurrency/clock.h"
#include "platform/sim/sim_test.h"
#include "preferences/system/battery_power_manager.h"
#include "runtime/completion_manager_actor.h"
#include "runtime/runtime_test_support.h"
#include "storage/database_manager.h"
#include "storage/sqlite/record.h"
#include "storage/user_input_record.h"

namespace quillet::testing {

// Stores earlier inputs typed in TextEdit in `language`, an hour old and one second apart;
// `seeded` numbers them across calls.
inline void seedEarlierInputs(DatabaseManager& database, const std::vector<std::string>& texts,
                              const std::string& language, int& seeded) {
    database.databaseQueue().write([&](Database& db) {
        for (const std::string& text : texts) {
            UserInputRecord record;
            char id[40];
            std::snprintf(id, sizeof id, "0190F7A2-0000-7000-8000-%012d", ++seeded);
            record.id = id;
            record.updatedAt = Date::now().addingTimeInterval(-3600 + seeded);
            record.createdAt = record.updatedAt;
            record.appBundleIdentifier = "com.apple.TextEdit";
            record.appProperties.bundleIdentifier = "com.apple.TextEdit";
            record.textUpToCursor = text;
            record.textLanguage = language;
            insertRecord(db, record);
        }
    });
}

// What a start is given besides the field; the rest as the monitor passes it.
struct FieldStart {
    std::optional<URL> pageURL{};
    std::optional<std::string> domain{};
    std::optional<std::string> screenshotText{};
    std::vector<std::string> previousUserInputs{};
    std::set<std::string> activationLanguages{};
    std::optional<std::string> pasteboardText{};
    std::optional<CursorAttributes> cursorAttributes{};
};

class FieldSessionTest : public sim::SimTest {
protected:
    FieldSessionTest() {
        useModelThreads();
        collaborators.decodeJob = [](CompletionManager&, CursorAttributes, std::uint64_t, std::uint64_t, bool, bool) {
            return noSuggestion();
        };
        manager = CompletionManager::create(model(), std::nullopt, collaborators.forManager());
        runtime.runUntilIdle();
        if (manager) manager->active = true;
    }
    ~FieldSessionTest() override {
        if (manager) onActor([this] { manager->stopObservingFocusedElement(true); });
        runtime.advance(std::chrono::seconds(1));
        // Each start names the key monitor it put to work, process-wide.
        CompletionManager::keystrokeMonitorName().withLock([](auto& name) { name.reset(); });
    }

    // The tiny Llama 3 model, choosing earlier inputs as an activation would.
    static ModelSpec model() {
        ModelSpec description = specNamed("tiny-llama3");
        auto& config = description.customProperties.promptTemplates.config;
        config.previousUserInputFetchSize = 20;
        config.previousUserInputLongestCount = 2;
        config.previousUserInputMostRecentCount = 2;
        config.previousUserInputAcrossAppsRecentCount = 1;
        return description;
    }

    template <class F>
    void onActor(F body) {
        CompletionManagerActor::shared().enqueue(std::move(body));
        runtime.runUntilIdle();
    }
    void start(sim::SimElement& field, const FieldStart& inputs = {}) {
        start(field.element(), field.app().pid(), inputs);
    }
    void start(const AXUIElement& element, pid_t pid, const FieldStart& inputs = {}) {
        onActor([&] {
            manager->startObservingFocusedElement({.element = element,
                                                   .pid = pid,
                                                   .pageURL = inputs.pageURL,
                                                   .domain = inputs.domain,
                                                   .screenshotText = inputs.screenshotText,
                                                   .previousUserInputs = inputs.previousUserInputs,
                                                   .activationLanguagesBeingWritten = inputs.activationLanguages,
                                                   .pasteboardText = inputs.pasteboardText,
                                                   .cursorAttributes = inputs.cursorAttributes,
                                                   .focusStart = CACurrentMediaTime(),
                                                   .ocrOutcome = "ran"});
        });
    }
    void stop(bool fieldLost) {
        onActor([&] { manager->stopObservingFocusedElement(fieldLost); });
    }

    // An editor's text area in a window of its own, frontmost.
    sim::SimElement& editorField(const std::string& bundleIdentifier = "com.apple.TextEdit",
                                 const std::string& text = "Dear Ann,") {
        sim::SimApp& app = sim.desktop().launch({.bundleIdentifier = bundleIdentifier, .name = "Editor"});
        sim::SimElement& field = app.addWindow({.title = "Report", .frame = {0, 30, 800, 600}})
                                     .addTextArea({.frame = CGRect{0, 60, 800, 500}, .text = text});
        sim.desktop().activate(app);
        app.focus(field);
        runtime.runUntilIdle();
        return field;
    }

    int registrations(const sim::SimElement& field, const std::string& notification) {
        return sim.desktop().registrationCount(field.app().pid(), notification);
    }
    int cycles() const { return static_cast<int>(manager->updateCycleRunCount); }
    std::optional<PromptCoordinator::Context> context() const { return manager->context.value(); }

    ScopedInstall<std::shared_ptr<TrainingDataCollector>> collector_{&TrainingDataCollector::install,
                                                                     TrainingDataCollector::shared()};
    ScopedInstall<BatteryPowerManager::Hooks> battery_{&BatteryPowerManager::installHooks, [] {
                                                           BatteryPowerManager::Hooks hooks;
                                                           hooks.maxCompletionLength = [] { return 4; };
                                                           return hooks;
                                                       }()};
    // The session's tests look at the session, not at suggestions: their cycles' decode jobs
    // answer nothing at once instead of running the model (a test that wants the model clears
    // collaborators.decodeJob before it makes its manager).
    static Task<CompletionManager::DecodeJobResult> noSuggestion() { co_return std::nullopt; }
    ScopedModelsFolder models_;
    // The manager's collaborators: tests that read the field, decode, generate, watch the accepts
    // or answer the word-alternatives lookup their own way set theirs here.
    SwitchableCollaborators collaborators;
    std::shared_ptr<CompletionManager> manager;
};

}  // namespace quillet::testing
