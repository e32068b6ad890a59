#include "settings/settings_window_manager.h"

#include <gtest/gtest.h>

#include "platform/appkit/ns_application.h"
#include "platform/concurrency/manual_runtime.h"
#include "preferences/urlcommands/url_command_services.h"

namespace quillet {
namespace {

class Delegate final : public NSApplicationDelegate, public AppDelegateCommands {
public:
    void showSettings(std::optional<PaneIdentifier>) override {}
    void checkForUpdatesInBackground() override {}
    void settingsWindowWillClose() override { ++closes; }
    int closes = 0;
};

TEST(SettingsWindowManagerTest, ItKeepsThePaneAndItsCloseTellsTheDelegateOnce) {
    ManualRuntime runtime;
    const auto delegate = std::make_shared<Delegate>();
    NSApplication::shared().setDelegate(delegate);
    SettingsWindowManager manager;
    manager.showSettings(std::nullopt);
    ASSERT_TRUE(manager.windowController());
    EXPECT_EQ(manager.windowController()->pane, PaneIdentifier::general);
    manager.showSettings(PaneIdentifier::shortcuts);
    manager.showSettings(std::nullopt);
    EXPECT_EQ(manager.windowController()->pane, PaneIdentifier::shortcuts) << "an open window keeps its pane";
    EXPECT_EQ(manager.showCount(), 3);
    manager.close();
    manager.close();
    EXPECT_FALSE(manager.isShown());
    EXPECT_EQ(delegate->closes, 1);
    manager.showSettings(std::nullopt);
    EXPECT_EQ(manager.windowController()->pane, PaneIdentifier::general) << "a new window starts at its default";
    NSApplication::shared().setDelegate(nullptr);
}

}  // namespace
}  // namespace quillet
