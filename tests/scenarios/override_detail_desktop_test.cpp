// The override editor's detail view driving the program on the simulated desktop: its
// "Enable completions" picker stops and restarts the suggestions in the application's field
// in use, and instructions typed into its editor for a domain go into the prompt of the next
// field on that domain, not of a field elsewhere.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "completion/acceptance/accept_desktop_test_support.h"
#include "generation/generation_manager.h"
#include "platform/appkit/ns_text_view.h"
#include "platform/appkit/ns_window.h"
#include "platform/events/key_codes.h"
#include "platform/sim/sim_app.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "platform/swiftui/text_editor.h"
#include "settings/overrides/app_override_detail_view.h"
#include "settings/overrides/app_overrides_settings_view_model.h"
#include "settings/settings_services_test_support.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/overrides/app_overrides_store.h"
#include "support/view_inspector.h"

namespace quillet {
namespace {

constexpr const char kLine[] = "Dear Ann, thanks for the quick reply";

class OverrideDetailDesktopTest : public testing::AcceptDesktopTest {
protected:
    OverrideDetailDesktopTest() { script({kLine}); }
    ~OverrideDetailDesktopTest() override {
        if (window) window->orderOut(nullptr);
        window.reset();
        detail.reset();
        model.reset();
        for (const std::string& key : keys_) AppOverridesStore::shared().deleteOverrides(key);
        runtime.runUntilIdle();
    }

    // A stored entry, so that the list shows it (an application's once it is installed), removed
    // again after the test.
    void store(const std::string& key) {
        keys_.push_back(key);
        if (key.starts_with("app:")) sim.desktop().installApplication(key.substr(4), "Editor");
        AppOverridesStore::shared().setOverrides(key, AppOverrides{});
        runtime.runUntilIdle();
    }
    // The detail of the listed entry in a key window of the program's own.
    NSHostingView& showDetail(const std::string& id) {
        std::optional<AppOverridesSettingsViewModel::OverrideEntry> entry;
        for (const auto& listed : model->entries.get()) {
            if (listed.id == id) entry = listed;
        }
        EXPECT_TRUE(entry) << id << " is not listed";
        if (!entry) entry.emplace().id = id;
        if (window) window->orderOut(nullptr);
        detail = std::make_shared<NSHostingView>(AnyView(AppOverrideDetailView{*entry, model}));
        window = std::make_unique<NSWindow>(CGRect(100, 100, 600, 700), NSWindow::titled);
        window->setContentView(detail);
        detail->setFrame(window->contentView()->bounds());
        window->makeKeyAndOrderFront(nullptr);
        detail->update();
        runtime.runUntilIdle();
        detail->update();
        return *detail;
    }
    // A page of the browser at the address with a text area holding `text`, focused and
    // handed to the manager by its first edit.
    sim::SimElement& openPageField(const std::string& url, const std::string& text) {
        const bool first = browser_ == nullptr;
        if (first) browser_ = &sim.desktop().launch({.bundleIdentifier = "com.apple.Safari", .name = "Safari"});
        sim::SimWindow& page = browser_->addWindow({.title = "Compose", .frame = {0, 30, 1000, 700}});
        sim::SimElement& area = page.addWebArea(url, CGRect{0, 60, 1000, 640});
        sim::SimElement& opened = area.addTextArea({.frame = CGRect{0, 100, 800, 500}, .text = text});
        sim.desktop().activate(*browser_);
        browser_->focus(opened);
        runtime.runUntilIdle();
        if (first) onActor([this] { manager->start(); });
        runtime.advance(std::chrono::seconds(1));
        opened.text()->type(" ");
        settle();
        return opened;
    }
    // The custom-instructions part of the prompt built for the field in use, as text.
    std::optional<std::string> promptInstructions() {
        const auto built = context();
        if (!built) return std::nullopt;
        const auto begin = built->fullPrompt.begin() + built->promptPrefixLength;
        const std::vector<std::int32_t> tokens(begin, begin + built->customInstructionsLength);
        std::optional<std::string> text;
        onActor([&] {
            if (const auto generation = manager->generationManager())
                text = generation->tokenizer.detokenize(tokens, false, false);
        });
        return text;
    }

    std::shared_ptr<AppOverridesSettingsViewModel> model =
        AppOverridesSettingsViewModel::create(testing::settingsServices());
    std::shared_ptr<NSHostingView> detail;
    std::unique_ptr<NSWindow> window;

private:
    std::vector<std::string> keys_;
    sim::SimApp* browser_ = nullptr;
};

TEST_F(OverrideDetailDesktopTest, EnableCompletionsOffStopsTheSuggestionsInTheApplicationsField) {
    ASSERT_TRUE(manager);
    store(std::string("app:") + kEditor);
    sim::SimElement& field = openField("Dear Ann,", " ");
    typeKeys("t");
    ASSERT_EQ(shown(), std::optional<std::string>("hanks for the quick reply"));

    ViewInspector(showDetail(std::string("app:") + kEditor)).picker("Enable completions").selectTitle("Off");
    settle();
    EXPECT_EQ(AppOverridesStore::shared().overrides(std::string("app:") + kEditor)->completionsDisabled, true);
    EXPECT_FALSE(shown()) << "hidden at once";
    const int jobs = decodeJobs();
    int keysWithASuggestion = 0;
    for (const char key : std::string("hanks for ")) {
        typeKeys(std::string(1, key));
        if (shown() || acceptable()) ++keysWithASuggestion;
    }
    EXPECT_EQ(keysWithASuggestion, 0);
    EXPECT_EQ(decodeJobs(), jobs);
    acceptWhole();
    EXPECT_EQ(field.text()->text(), "Dear Ann, thanks for `") << "the accept key reaches the field as a key";

    // Back at "Default": suggestions return at the next key, with no refocus.
    ViewInspector(showDetail(std::string("app:") + kEditor)).picker("Enable completions").select(0);
    settle();
    EXPECT_EQ(AppOverridesStore::shared().overrides(std::string("app:") + kEditor)->completionsDisabled, std::nullopt);
    pressKey(kVK_Delete);
    EXPECT_EQ(shown(), std::optional<std::string>("the quick reply"));
}

TEST_F(OverrideDetailDesktopTest, InstructionsTypedForADomainGoIntoTheNextPromptOnThatDomain) {
    ASSERT_TRUE(manager);
    store("domain:docs.example.com");
    showDetail("domain:docs.example.com");
    NSTextView* editor = nullptr;
    for (const auto* record : ViewInspector(*detail).findAll("Representable")) {
        if (auto* view = textEditorTextView(*record->view)) editor = view;
    }
    ASSERT_TRUE(editor);
    window->makeFirstResponder(editor);
    sim.desktop().keyboard().type("Write in French.");
    runtime.runUntilIdle();
    ASSERT_EQ(AppOverridesStore::shared().overrides("domain:docs.example.com")->customInstructions, "Write in French.");

    openPageField("https://docs.example.com/document/1", "Dear Ann,");
    ASSERT_TRUE(context());
    EXPECT_GT(context()->customInstructionsLength, 0);
    EXPECT_EQ(promptInstructions(), "Write in French.\n\n");

    openPageField("https://www.elsewhere.example/compose", "Dear Ann,");
    ASSERT_TRUE(context());
    EXPECT_EQ(context()->customInstructionsLength, 0) << "another domain's field has none";
}

}  // namespace
}  // namespace quillet
