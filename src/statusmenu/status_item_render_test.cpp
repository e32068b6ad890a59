// Renders of the status item in the menu bar for a person to look at
// (build/renders/status_menu/), light and dark: dimmed without a completion manager, with
// today's word count, and the open menu with two attention items and today's words; the open
// menu's completions section for an ordinary, a paused and an excluded application, and the
// item dimmed by a global pause chosen from the menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "completion/manager/completion_manager.h"
#include "foundation/installed.h"
#include "models/model_repository.h"
#include "platform/appkit/ns_menu.h"
#include "platform/appkit/ns_status_bar.h"
#include "platform/sim/sim_app.h"
#include "platform/sim/sim_test.h"
#include "platform/sim/sim_window_server.h"
#include "platform/system/user_defaults.h"
#include "preferences/preferences_holder.h"
#include "screencontext/screen_context_preference_keys.h"
#include "statusmenu/status_item.h"
#include "statusmenu/status_menu_actions.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/overrides/app_overrides_store.h"
#include "support/test_env.h"
#include "sync/cloud_sync_coordinator.h"
#include "telemetry/statistics/completion_stats_repository.h"

namespace quillet {
namespace {

class PausedSync final : public CloudSyncCoordinator {
public:
    void requestPump(bool) override {}
    Task<void> refreshPauseReason() override { co_return; }
    std::optional<SyncPauseReason> visiblePauseReason() const override {
        return SyncPauseReason{SyncPauseReason::QuotaExceeded{}};
    }
};

class StatusItemRenderTest : public sim::SimTest, public ::testing::WithParamInterface<bool> {
protected:
    // The bar keeps its items for the process's life: earlier tests' are hidden, and this
    // one is hidden afterwards.
    void SetUp() override {
        for (const auto& item : NSStatusBar::system().items()) item->isVisible = false;
    }
    void TearDown() override {
        if (repository.statusItem) repository.statusItem->isVisible = false;
        repository.statusItem.reset();
    }

    // The right end of the menu bar, written as <name>-light.png or <name>-dark.png.
    CGImage render(const std::string& name) {
        sim.desktop().setDarkMode(GetParam());
        const auto screen = sim.desktop().windowServer().renderScreen(0);
        EXPECT_TRUE(screen);
        const CGFloat scale = 2;
        const CGFloat width = static_cast<CGFloat>(screen->width());
        const auto part = screen->cropping(CGRect(width - 160 * scale, 0, 160 * scale, 24 * scale));
        EXPECT_TRUE(part);
        EXPECT_TRUE(part->writePNG(testing::renderPath("status_menu", name + (GetParam() ? "-dark" : "-light"))));
        return *part;
    }

    ModelRepository& repository = ModelRepository::shared();
    ScopedInstall<ModelRepository::StatusItemHooks> hooks{&ModelRepository::installStatusItemHooks, statusItemHooks()};
};

// How far the render's pixels reach beyond the bar's own colour (its top-left pixel), towards
// the light (positive) and towards the dark (negative): the icon's ink.
std::pair<int, int> inkAgainstBar(const CGImage& image) {
    const Bytes& pixels = image.pixelData();
    const auto luminance = [&](std::size_t offset) {
        return (pixels[offset] + pixels[offset + 1] + pixels[offset + 2]) / 3;
    };
    const int bar = luminance(0);
    int lighter = 0;
    int darker = 0;
    for (std::size_t row = 0; row < image.height(); ++row) {
        for (std::size_t column = 0; column < image.width(); ++column) {
            const int difference = luminance(row * image.bytesPerRow() + column * 4) - bar;
            lighter = std::max(lighter, difference);
            darker = std::min(darker, difference);
        }
    }
    return {lighter, darker};
}

TEST_P(StatusItemRenderTest, TheMenuBarShowsTheItemDimmedAndWithTodaysWords) {
    repository.showStatusItem();
    ASSERT_TRUE(repository.statusItem);
    ASSERT_TRUE(repository.statusItem->button().appearsDisabled());
    ASSERT_TRUE(repository.statusItem->button().image());
    EXPECT_TRUE(repository.statusItem->button().image()->isTemplate()) << "the asset declares it";
    const CGImage dimmed = render("menu-bar-dimmed");
    // Without a title only the icon has ink, in the bar's text colour: light on the dark bar.
    const auto [lighter, darker] = inkAgainstBar(dimmed);
    if (GetParam()) {
        EXPECT_GT(lighter, 40) << "a light icon on the dark bar";
        EXPECT_GT(darker, -10) << "nothing black on the dark bar";
    } else {
        EXPECT_LT(darker, -40) << "a dark icon on the light bar";
    }

    const auto statistics = CompletionStatsRepository::make(sim.home() / "completionStats.json");
    const ScopedInstall<std::shared_ptr<CompletionStatsRepository>> installed{&CompletionStatsRepository::install,
                                                                              statistics};
    std::string text;
    for (int i = 0; i < 42; ++i) text += "word ";
    statistics->recordAcceptedCompletion(text, false);
    ASSERT_EQ(repository.statusItem->button().title(), "42");
    const CGImage words = render("menu-bar-words");
    EXPECT_NE(dimmed.pixelData(), words.pixelData());
    bool shows = false;
    for (const auto& a : words.textAnnotations()) shows = shows || a.string.find("42") != std::string::npos;
    EXPECT_TRUE(shows);
}

TEST_P(StatusItemRenderTest, TheOpenMenuShowsTheAttentionItemsAndTodaysWords) {
    sim.desktop().permissions().accessibility = false;
    const auto sync = std::make_shared<PausedSync>();
    const ScopedInstall<std::shared_ptr<CloudSyncCoordinator>> installedSync{&CloudSyncCoordinator::install, sync};
    const auto statistics = CompletionStatsRepository::make(sim.home() / "completionStats.json");
    const ScopedInstall<std::shared_ptr<CompletionStatsRepository>> installed{&CompletionStatsRepository::install,
                                                                              statistics};
    std::string text;
    for (int i = 0; i < 42; ++i) text += "word ";
    statistics->recordAcceptedCompletion(text, false);
    repository.showStatusItem();
    ASSERT_TRUE(repository.statusItem);

    std::optional<CGImage> open;
    sim.modal().onMenu([&](const NSMenu&) -> std::optional<std::string> {
        sim.desktop().setDarkMode(GetParam());
        const auto screen = sim.desktop().windowServer().renderScreen(0);
        EXPECT_TRUE(screen);
        const CGFloat width = static_cast<CGFloat>(screen->width());
        open = screen->cropping(CGRect(width - 520 * 2, 0, 520 * 2, 330 * 2));
        return std::nullopt;
    });
    ASSERT_TRUE(sim.desktop().mouse().clickStatusItem(*repository.statusItem, NSEventMaskLeftMouseUp));
    runtime.runUntilIdle();
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->writePNG(testing::renderPath("status_menu", GetParam() ? "menu-open-dark" : "menu-open-light")));
    std::string shown;
    for (const auto& a : open->textAnnotations()) shown += a.string + "\n";
    for (const char* title : {"Quillet needs Accessibility permission…", "Sync is paused: your iCloud storage is full…",
                              "Words saved today: 42", "Quillet Settings", "Quit Quillet"}) {
        EXPECT_NE(shown.find(title), std::string::npos) << title << "\n" << shown;
    }
}

INSTANTIATE_TEST_SUITE_P(Appearances, StatusItemRenderTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "dark" : "light"; });

// The repository with a completion manager (no model behind it), no attention issue, and an
// editor in front.
class StatusMenuSectionRenderTest : public StatusItemRenderTest {
protected:
    void SetUp() override {
        StatusItemRenderTest::SetUp();
        repository.setModelsDirectoryPath(sim.home());
        repository.setDefaultModel(model);
        std::ofstream(sim.home() / model.fileName()) << "gguf";
        UserDefaults::global().setObject(false, "NSAutomaticInlinePredictionEnabled");
        MainAppPreferences::sharedInstance().setBool(true, ScreenContextPreferenceKeys::pasteboardContextEnabled);
        ASSERT_TRUE(repository.resetCompletionManager());
        sim.desktop().activate(editor);
        runtime.runUntilIdle();
        repository.showStatusItem();
        ASSERT_TRUE(repository.statusItem);
    }
    void TearDown() override {
        repository.setModelsDirectoryPath(sim.home() / "none");
        repository.resetCompletionManager();
        runtime.runUntilIdle();
        repository.applyGlobalDisable(std::nullopt);
        repository.setModelsDirectoryPath(std::nullopt);
        repository.setDefaultModel(std::nullopt);
        repository.lastInstantiatedModelName.reset();
        repository.lastInstantiatedCompletionLength.reset();
        UserDefaults::global().removeObjectForKey("NSAutomaticInlinePredictionEnabled");
        MainAppPreferences::sharedInstance().removeValue(ScreenContextPreferenceKeys::pasteboardContextEnabled);
        AppOverridesManager::shared().store().deleteOverrides("app:com.example.Editor");
        StatusItemRenderTest::TearDown();
        runtime.runUntilIdle();
    }

    // The open menu's top, written as section-<name>; the titles it shows.
    std::string renderOpenMenu(const std::string& name) {
        std::optional<CGImage> open;
        sim.modal().onMenu([&](const NSMenu&) -> std::optional<sim::SimModal::MenuChoice> {
            sim.desktop().setDarkMode(GetParam());
            const auto screen = sim.desktop().windowServer().renderScreen(0);
            EXPECT_TRUE(screen);
            const CGFloat width = static_cast<CGFloat>(screen->width());
            open = screen->cropping(CGRect(width - 520 * 2, 0, 520 * 2, 240 * 2));
            return std::nullopt;
        });
        EXPECT_TRUE(sim.desktop().mouse().clickStatusItem(*repository.statusItem, NSEventMaskLeftMouseUp));
        runtime.runUntilIdle();
        EXPECT_TRUE(open);
        if (!open) return {};
        EXPECT_TRUE(
            open->writePNG(testing::renderPath("status_menu", "section-" + name + (GetParam() ? "-dark" : "-light"))));
        std::string shown;
        for (const auto& a : open->textAnnotations()) shown += a.string + "\n";
        return shown;
    }

    const ModelSpec model{.identifier = "my-model", .quantization = "Q8_0", .quantizationDelimiter = "-", .size = 10};
    ScopedInstall<ModelRepository::CompletionManagerMaker> maker{
        &ModelRepository::installCompletionManagerMaker,
        [](const ModelSpec& modelInfo, std::int64_t length) -> std::shared_ptr<CompletionManager> {
            return std::make_shared<CompletionManager>(modelInfo, length);
        }};
    StatusMenuActionsWiring wiring;
    sim::SimApp& editor = sim.desktop().launch({.bundleIdentifier = "com.example.Editor", .name = "Editor"});
};

TEST_P(StatusMenuSectionRenderTest, TheSectionShowsTheApplicationsPauseState) {
    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::vector<std::string> titles;
    };
    for (const Case& c : std::vector<Case>{
             {"ordinary", [] {}, {"Disable Completions in Editor", "Disable Completions Globally"}},
             {"paused",
              [&] {
                  repository.completionManager()->applicationsTemporarilyInadmissibleForAutomaticCompletion.withLock(
                      [](auto& paused) { paused["com.example.Editor"] = Date::now().addingTimeInterval(600); });
              },
              {"Editor: Completions disabled for the next 10 minutes", "Resume Completions in Editor"}},
             {"excluded",
              [&] {
                  repository.completionManager()->applicationsTemporarilyInadmissibleForAutomaticCompletion.exchange(
                      {});
                  AppOverridesManager::shared().setAppBoolOverride("completionsDisabled", true, "com.example.Editor");
              },
              {"Enable Completions in Editor"}},
         }) {
        SCOPED_TRACE(c.name);
        c.setUp();
        const std::string shown = renderOpenMenu(c.name);
        for (const auto& title : c.titles) EXPECT_NE(shown.find(title), std::string::npos) << title << "\n" << shown;
        EXPECT_NE(shown.find("Quit Quillet"), std::string::npos) << shown;
    }
}

TEST_P(StatusMenuSectionRenderTest, AnIndefiniteGlobalPauseChosenFromTheMenuDimsTheItem) {
    const CGImage before = render("menu-bar-ordinary");
    EXPECT_FALSE(repository.statusItem->button().appearsDisabled());
    sim.modal().onMenu([](const NSMenu&) -> std::optional<sim::SimModal::MenuChoice> {
        return sim::SimModal::MenuChoice{"Disable Completions Globally", "Indefinitely"};
    });
    ASSERT_TRUE(sim.desktop().mouse().clickStatusItem(*repository.statusItem, NSEventMaskLeftMouseUp));
    runtime.runUntilIdle();
    EXPECT_TRUE(repository.statusItem->button().appearsDisabled());
    const CGImage paused = render("menu-bar-paused");
    EXPECT_NE(before.pixelData(), paused.pixelData());
}

INSTANTIATE_TEST_SUITE_P(Appearances, StatusMenuSectionRenderTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "dark" : "light"; });

}  // namespace
}  // namespace quillet
