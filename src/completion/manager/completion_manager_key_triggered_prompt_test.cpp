// The prompt a key-triggered decode job asks for, on a generated model: built for the typed
// input in place of the text before the caret, and refused when the field changed meanwhile.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/completion_manager.h"
#include "foundation/installed.h"
#include "history/training_data_collector.h"
#include "platform/sim/sim_test.h"
#include "preferences/system/battery_power_manager.h"
#include "runtime/completion_manager_actor.h"
#include "runtime/runtime_test_support.h"

namespace quillet {
namespace {

BatteryPowerManager::Hooks completionLengthOf(std::int64_t length) {
    BatteryPowerManager::Hooks hooks;
    hooks.maxCompletionLength = [length] { return length; };
    return hooks;
}

CursorAttributes caretAfter(const std::string& text) {
    CursorAttributes snapshot;
    snapshot.textUpToCursorSanitized = text;
    snapshot.textUpToCursorSanitizedLastLine = CursorAttributes::lastLine(text);
    snapshot.isAtEndOfLine = true;
    return snapshot;
}

class KeyTriggeredPromptTest : public sim::SimTest {
protected:
    KeyTriggeredPromptTest() { testing::useModelThreads(); }

    template <class F>
    auto onActor(F body) {
        std::optional<std::invoke_result_t<F&>> result;
        CompletionManagerActor::shared().enqueue([&] { result.emplace(body()); });
        runtime.runUntilIdle();
        return std::move(*result);
    }
    std::optional<PromptCoordinator::PAR> ask(const CompletionManager::KeyTriggeredPromptProvider& provider) {
        const TaskHandle<std::optional<PromptCoordinator::PAR>> task =
            Task<std::optional<PromptCoordinator::PAR>>::spawn(CompletionManagerActor::shared(), provider);
        runtime.runUntilIdle();
        EXPECT_TRUE(task.isFinished());
        return task.get();
    }

    ScopedInstall<std::shared_ptr<TrainingDataCollector>> collector_{&TrainingDataCollector::install,
                                                                     TrainingDataCollector::shared()};
    ScopedInstall<BatteryPowerManager::Hooks> battery_{&BatteryPowerManager::installHooks, completionLengthOf(4)};
    testing::ScopedModelsFolder models_;
};

TEST_F(KeyTriggeredPromptTest, ThePromptEndsWithTheTypedInputWhileTheFieldStaysAsItWas) {
    std::shared_ptr<CompletionManager> manager =
        CompletionManager::create(testing::specNamed("tiny-llama3"), std::nullopt);
    ASSERT_TRUE(manager);
    runtime.runUntilIdle();
    manager->active = true;
    PromptCoordinator::Context fieldContext;
    fieldContext.appProperties.bundleIdentifier = "com.apple.TextEdit";
    manager->context.withLock([&](auto& held) { held = fieldContext; });
    const CursorAttributes snapshot = caretAfter("Dear Ann,\nSay ");
    onActor([&] { return sessionOf(*manager).shown.noteCaret(snapshot), 0; });
    const auto provider = CompletionManager::buildKeyTriggeredPrompt(manager, snapshot, "Dear Ann,\nSay hel", 3);

    const std::optional<PromptCoordinator::PAR> prompt = ask(provider);
    ASSERT_TRUE(prompt);
    // The request is made for the typed input (its last tokens healed into the required prefix).
    const CompletionRequest& request = prompt->completionRequest;
    EXPECT_EQ(request.prompt + request.requiredPrefix.value_or(""), "Dear Ann,\nSay hel");

    // The field read since then no longer begins the typed input.
    onActor([&] { return sessionOf(*manager).shown.noteCaret(caretAfter("Dear Ann,\nSee ")), 0; });
    EXPECT_FALSE(ask(provider));
    onActor([&] { return sessionOf(*manager).shown.noteCaret(caretAfter("Dear Ann,\nSay he")), 0; });
    EXPECT_TRUE(ask(provider)) << "the field caught up with some of the keys";
    onActor([&] { return sessionOf(*manager).shown.noteCaret(std::nullopt), 0; });
    EXPECT_FALSE(ask(provider));
    onActor([&] { return sessionOf(*manager).shown.noteCaret(snapshot), 0; });

    manager->active = false;
    EXPECT_FALSE(ask(provider));
    manager->active = true;
    manager->context.withLock([](auto& held) { held.reset(); });
    EXPECT_FALSE(ask(provider));

    onActor([&] { return manager->tearDown(), 0; });
    const std::weak_ptr<CompletionManager> weak = manager;
    manager.reset();
    runtime.runUntilIdle();
    ASSERT_TRUE(weak.expired());
    EXPECT_FALSE(ask(provider)) << "a manager that went answers none";
}

}  // namespace
}  // namespace quillet
