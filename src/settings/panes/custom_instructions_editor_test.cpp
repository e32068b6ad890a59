// The custom instructions editor of the personalisation pane, typed into through the desktop's
// keyboard in a key window.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "foundation/installed.h"
#include "models/model_repository.h"
#include "platform/appkit/ns_pasteboard.h"
#include "platform/appkit/ns_text_view.h"
#include "platform/appkit/ns_window.h"
#include "platform/appkit/pasteboard_types.h"
#include "platform/events/key_codes.h"
#include "platform/events/modifier_flags.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_test.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "platform/swiftui/text_editor.h"
#include "platform/system/user_defaults.h"
#include "preferences/preference_keys.h"
#include "preferences/preferences_holder.h"
#include "preferences/user_prompt.h"
#include "settings/panes/personalization_settings_pane.h"
#include "settings/settings_services_test_support.h"
#include "support/test_env.h"
#include "support/view_inspector.h"

namespace quillet {
namespace {

// Each test calls show() itself, after preparing any stored value, because the pane loads the
// instructions as it is built. The helpers that type or press keys run the runtime until idle, so
// an expectation may follow them directly.
class CustomInstructionsEditorTest : public sim::SimTest {
protected:
    void TearDown() override {
        // The window and host go before the key is removed, so the removal is not played into an
        // editor the fixture still holds. The preferences are a shared instance: text left there
        // would be loaded by the next test.
        window.reset();
        host.reset();
        preferences().removeValue(PreferenceKeys::userPrompt);
        runtime.runUntilIdle();
    }
    static const MainAppPreferences& preferences() { return MainAppPreferences::sharedInstance(); }
    // The raw stored text, untrimmed. An absent key gives nullopt, which lets a test tell a
    // removed key from an empty string.
    static std::optional<std::string> stored() { return preferences().storedString(PreferenceKeys::userPrompt); }

    // The window must be key before anything is typed, since the simulated keyboard serves the key
    // window. Layout is forced after the idle run so that the views built in it have their frames.
    void show() {
        host = std::make_shared<NSHostingView>(AnyView(PersonalizationSettingsPane{testing::settingsServices()}));
        window = std::make_unique<NSWindow>(CGRect(100, 100, 760, 900), NSWindow::titled);
        window->setContentView(host);
        host->setFrame(window->contentView()->bounds());
        window->makeKeyAndOrderFront(nullptr);
        runtime.runUntilIdle();
        window->layoutIfNeeded();
    }
    // Looked up again at each call, because a reset replaces the text view and an older reference
    // would no longer be the one on show. The first representable that holds a text view wins.
    NSTextView& editor() {
        for (const auto* r : ViewInspector(*host).findAll("Representable")) {
            if (auto* view = textEditorTextView(*r->view)) return *view;
        }
        throw std::runtime_error("no editor");
    }
    void typeAtEnd(const std::string& text) {
        window->makeFirstResponder(&editor());
        // A zero-length range at the end of the string places the caret there without selecting,
        // so typing appends and replaces nothing.
        editor().setSelectedRange(NSRange{std::int64_t(editor().string().size()), 0});
        sim.desktop().keyboard().type(text);
        runtime.runUntilIdle();
    }
    void press(CGKeyCode key, std::uint64_t flags = 0) {
        sim.desktop().keyboard().press(key, flags);
        runtime.runUntilIdle();
    }

    std::shared_ptr<NSHostingView> host;
    std::unique_ptr<NSWindow> window;
};

TEST_F(CustomInstructionsEditorTest, OneLetterIsStoredAndDeletingItRemovesTheInstructions) {
    show();
    EXPECT_EQ(editor().string(), "");
    EXPECT_FALSE(stored()) << "opening writes nothing";
    typeAtEnd("I");
    EXPECT_EQ(stored(), "I");
    // This key deletes backwards: with the caret after "I" it leaves an empty editor, and empty
    // text has to take the key out of the preferences.
    press(kVK_Delete);
    EXPECT_FALSE(stored()) << "the key is removed, not set empty";
    EXPECT_FALSE(userPrompt(preferences()));
}

TEST_F(CustomInstructionsEditorTest, TextIsShownAndStoredAsTypedWhileReadersTrimIt) {
    // Stored before show() so the pane opens on existing text. The two trailing newlines are what
    // userPrompt() trims and the editor has to keep.
    preferences().setString("I write reports.\n\n", PreferenceKeys::userPrompt);
    show();
    EXPECT_EQ(editor().string(), "I write reports.\n\n");
    EXPECT_EQ(stored(), "I write reports.\n\n") << "loading writes nothing back";
    EXPECT_EQ(userPrompt(preferences()), "I write reports.");

    window->makeFirstResponder(&editor());
    // Command-A selects the whole text, so the three spaces replace it instead of following it.
    press(kVK_ANSI_A, ModifierFlags::command);
    sim.desktop().keyboard().type("   ");
    runtime.runUntilIdle();
    EXPECT_EQ(stored(), "   ") << "three spaces as typed";
    EXPECT_FALSE(userPrompt(preferences())) << "which are no instructions";

    NSPasteboard::general().clearContents();
    NSPasteboard::general().setString("pasted\nlines", NSPasteboardTypeString);
    // The caret still stands after the three spaces, so the paste is appended: "   " and
    // "pasted\nlines" together make the value expected below.
    press(kVK_ANSI_V, ModifierFlags::command);
    EXPECT_EQ(stored(), "   pasted\nlines");
}

// A word processor's line break (a vertical tab), a form feed or U+0001 cannot be stored in the
// settings file: the editor changes them as it stores them, so every later key is kept too.
TEST_F(CustomInstructionsEditorTest, PastedControlCharactersAreStoredAsTheEditorShowsThem) {
    show();
    window->makeFirstResponder(&editor());
    NSPasteboard::general().clearContents();
    // One sample of each kind. The vertical tab, form feed, U+2028, U+2029 and lone carriage
    // return each become a newline, the pair \r\n becomes a single newline, and U+0001 is dropped,
    // which joins "five" and "six".
    NSPasteboard::general().setString("line one\vline two\fthree\u2028four\u2029five\x01six\r\nseven\rend",
                                      NSPasteboardTypeString);
    press(kVK_ANSI_V, ModifierFlags::command);
    const std::string expected = "line one\nline two\nthree\nfour\nfivesix\nseven\nend";
    EXPECT_EQ(editor().string(), expected) << "the editor shows what it stores";
    EXPECT_EQ(stored(), expected);
    typeAtEnd(" and more");
    EXPECT_EQ(stored(), expected + " and more") << "later keys are stored too";
    // The filter called directly: a tab is a control character that stays, while U+0007, U+001F
    // and the noncharacter U+FFFE are dropped.
    EXPECT_EQ(GlobalCustomInstructionsEditor::storableText("tab\tkept\u0007\u001f\uFFFE"), "tab\tkept");

    // Reopened, the pane shows everything typed.
    window.reset();
    // With window and host both released, the second show() builds a new pane, whose text can come
    // only from the preferences.
    host.reset();
    runtime.runUntilIdle();
    show();
    EXPECT_EQ(editor().string(), expected + " and more");
    EXPECT_FALSE(ViewInspector(*host).shows("Your instructions could not be saved."));
}

// A write that does not reach the settings file is told to the person under the editor, and
// the notice goes once a write does.
TEST_F(CustomInstructionsEditorTest, AWriteThatDoesNotReachTheFileIsReportedUnderTheEditor) {
    show();
    typeAtEnd("kept");
    EXPECT_FALSE(ViewInspector(*host).shows("Your instructions could not be saved."));
    NSTextView* before = &editor();
    const std::filesystem::path file = preferences().defaultsObject()->domainFile();
    std::filesystem::remove(file);
    // A directory with an entry in it now stands at the file's path, so the next write cannot put
    // a file there.
    std::filesystem::create_directories(file / "blocker");
    typeAtEnd("!");
    EXPECT_EQ(editor().string(), "kept!") << "the text stays in the editor";
    // Draws the pane again before it is inspected, so the notice has its chance to appear.
    host->update();
    EXPECT_TRUE(ViewInspector(*host).shows("Your instructions could not be saved.")) << ViewInspector(*host).dump();
    EXPECT_EQ(&editor(), before) << "the editor keeps its text view";
    // The path is now a directory that is not empty, which needs remove_all. The next key writes
    // the whole text, so the "!" typed during the failure is stored with it as "kept!!".
    std::filesystem::remove_all(file);
    typeAtEnd("!");
    host->update();
    EXPECT_FALSE(ViewInspector(*host).shows("Your instructions could not be saved."));
    EXPECT_EQ(stored(), "kept!!");
}

TEST_F(CustomInstructionsEditorTest, ResetWritesTheSampleIntoAFreshEditorAndAgainWritesNothing) {
    show();
    typeAtEnd("mine");
    NSTextView* before = &editor();
    ViewInspector(*host).button("Reset to Default").tap();
    runtime.runUntilIdle();
    EXPECT_EQ(stored(), defaultUserPrompt());
    EXPECT_NE(&editor(), before) << "a fresh editor";
    EXPECT_EQ(editor().string(), defaultUserPrompt()) << "which loaded what was written";

    // A second reset finds the sample stored: nothing is written, so nothing is announced.
    int changes = 0;
    // Registered after the first reset, so the count covers the second one alone.
    auto observation = preferences().defaultsObject()->observe(
        std::string(PreferenceKeys::userPrompt),
        [&](const std::optional<PropertyList>&, const std::optional<PropertyList>&) { ++changes; });
    ViewInspector(*host).button("Reset to Default").tap();
    runtime.runUntilIdle();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(editor().string(), defaultUserPrompt());
}

// The model repository watches the stored instructions and rebuilds the completion manager 30 s
// after the last change; a burst of typing in the editor is one rebuild.
TEST_F(CustomInstructionsEditorTest, ABurstOfTypingRebuildsTheCompletionManagerOnceThirtySecondsAfterTheLastKey) {
    testing::TempDir models;
    const ModelSpec model{.identifier = "tiny-model",
                          .quantization = "Q8_0",
                          .quantizationDelimiter = "-",
                          .host = ModelSpec::Host::huggingFace("tests/tiny"),
                          .size = 3 * 1048576};
    auto& repository = ModelRepository::shared();
    repository.setModelsDirectoryPath(models.path());
    repository.setDefaultModel(model);
    // Four bytes stand in for a model file. The maker installed below just counts and returns
    // null, so nothing tries to load them.
    std::ofstream(model.filePath()) << "gguf";
    int builds = 0;
    ScopedInstall<ModelRepository::CompletionManagerMaker> maker{
        &ModelRepository::installCompletionManagerMaker, [&](const ModelSpec&, std::int64_t) -> MadeCompletionManager {
            ++builds;
            return nullptr;
        }};
    // Observation starts before the pane opens, so a write made by opening would be noticed and
    // would fail the first count.
    repository.startObservingSettings();
    show();
    EXPECT_EQ(builds, 0) << "opening writes nothing, so nothing is rebuilt";
    // The keys fall at 0, 10 and 20 s and the loop ends at 30 s. A delay counted from the first
    // key would have run out by then, so a count of zero shows that each key restarts it.
    for (const char* key : {"a", "b", "c"}) {
        typeAtEnd(key);
        runtime.advance(std::chrono::seconds(10));
    }
    EXPECT_EQ(stored(), "abc");
    EXPECT_EQ(builds, 0);
    // The last key is already 10 s old: 19 s more makes 29 s, just short of the delay, and the 2 s
    // after that make 31 s, just past it.
    runtime.advance(std::chrono::seconds(19));
    EXPECT_EQ(builds, 0);
    runtime.advance(std::chrono::seconds(2));
    EXPECT_EQ(builds, 1) << "one rebuild, 30 s after the last key";
    // A further minute would bring out a second rebuild left waiting by one of the earlier keys.
    runtime.advance(std::chrono::seconds(60));
    EXPECT_EQ(builds, 1);

    // The repository is shared across tests, while the models directory and the counter belong to
    // this one, so the paths, the default model and the remembered names are cleared by hand.
    ModelRepository::installCompletionManagerMaker(nullptr);
    repository.setModelsDirectoryPath(std::nullopt);
    repository.setDefaultModel(std::nullopt);
    repository.forgetAvailableModels();
    repository.lastInstantiatedModelName.reset();
    repository.lastInstantiatedCompletionLength.reset();
}

}  // namespace
}  // namespace quillet
