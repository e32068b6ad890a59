// A field session as a person meets it, with the tiny model: the focus tracking hands the
// focused field over and one session follows it with its observers; typing settles into one
// cycle and a click gives one later; with the recheck on, a field opened empty in which German
// is typed gets its earlier inputs chosen again once; focusing another application ends the
// session and leaves no registration behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "accessibility/eligibility/activation_task.h"
#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/field_session_test_support.h"
#include "fieldcontext/build_cursor_attributes.h"
#include "platform/accessibility/ax_names.h"
#include "storage/database_manager.h"
#include "storage/sqlite/record.h"
#include "storage/user_input_record.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kEnglish = {
    "Thanks for the quick reply, see you on Monday then",
    "The invoice is attached to this message for you",
    "Could you send me the slides from the meeting please",
    "I will be travelling next week and back by Friday",
};
const std::vector<std::string> kGerman = {
    "Vielen Dank für die schnelle Antwort, bis Montag dann",
    "Die Rechnung hängt an dieser Nachricht für dich an",
    "Kannst du mir bitte die Folien vom Treffen schicken",
};

class FieldSessionScenarioTest : public testing::FieldSessionTest {
protected:
    FieldSessionScenarioTest() {
        if (manager) manager->recordsFieldSessionStarts = true;
        CompletionManager::previousInputLanguageRecheckSetting().setValue(true);
        UserInputRecord::previousInputLookup().setValue(PILP::allSlots);
        ActivationTask::setDatabaseForTesting(database);
        seed(kEnglish, "en");
        seed(kGerman, "de");
    }
    ~FieldSessionScenarioTest() override {
        onActor([this] { manager->stop(); });
        CompletionManager::previousInputLanguageRecheckSetting().reset();
        UserInputRecord::previousInputLookup().reset();
        ActivationTask::setDatabaseForTesting(nullptr);
    }
    void seed(const std::vector<std::string>& texts, const std::string& language) {
        testing::seedEarlierInputs(*database, texts, language, seeded_);
    }
    // What a decode job offers the recheck: the field's caret snapshot now.
    void offerCaret(sim::SimElement& field) {
        onActor([&] {
            const std::optional<CursorAttributes> snapshot =
                buildCursorAttributes(field.element(), "com.apple.TextEdit", false);
            const std::optional<PromptCoordinator::Context> held = manager->context.value();
            ASSERT_TRUE(snapshot);
            ASSERT_TRUE(held);
            manager->recheckPreviousInputLanguage(*snapshot, *held);
        });
    }
    int fieldRegistrations(sim::SimElement& field) {
        int total = 0;
        for (const char* notification :
             {NSAccessibilityValueChangedNotification, NSAccessibilitySelectedTextChangedNotification,
              NSAccessibilityUIElementDestroyedNotification, NSAccessibilityWindowMovedNotification,
              NSAccessibilityApplicationDeactivatedNotification, NSAccessibilityFocusedWindowChangedNotification})
            total += registrations(field, notification);
        return total;
    }

    const std::shared_ptr<DatabaseManager> database = std::make_shared<DatabaseManager>();
    int seeded_ = 0;
};

TEST_F(FieldSessionScenarioTest, FocusTypingClicksTheRecheckAndLeaving) {
    ASSERT_TRUE(manager);
    sim::SimElement& field = editorField();
    onActor([this] { manager->start(); });
    field.text()->type(" W");
    runtime.runUntilIdle();
    runtime.advance(1s);

    // One session with its context and observers.
    ASSERT_TRUE(context()) << "the focus tracking handed the field over";
    EXPECT_EQ(context()->appProperties.bundleIdentifier, "com.apple.TextEdit");
    EXPECT_EQ(manager->fieldSessionStarts().size(), 1u);
    EXPECT_EQ(registrations(field, NSAccessibilityValueChangedNotification), 1);
    EXPECT_EQ(registrations(field, NSAccessibilitySelectedTextChangedNotification), 1);
    EXPECT_EQ(registrations(field, NSAccessibilityApplicationDeactivatedNotification), 1);

    // Typing: one cycle 5 ms after the last change.
    int before = cycles();
    field.text()->type("i");
    runtime.advance(2ms);
    field.text()->type("r");
    runtime.advance(4ms);
    EXPECT_EQ(cycles(), before);
    runtime.advance(1ms);
    EXPECT_EQ(cycles(), before + 1);

    // A click beside the text: one cycle 100 ms after it.
    before = cycles();
    sim.desktop().mouse().click(CGPoint{790, 590});
    runtime.advance(99ms);
    EXPECT_EQ(cycles(), before);
    runtime.advance(1ms);
    EXPECT_EQ(cycles(), before + 1);

    // The recheck: a session on the field opened empty, German typed up to 30 characters.
    field.text()->setText("");
    runtime.advance(1s);
    start(field, {.previousUserInputs = {kEnglish[0]}, .activationLanguages = {"de", "en"}});
    ASSERT_TRUE(sessionOf(*manager).previousInputLanguageRecheck);
    const std::string german = "Wir treffen uns morgen am Bahnhof und fahren";  // one byte a character
    std::vector<std::string> contextsSeen;
    for (std::size_t typed = 1; typed <= 30; ++typed) {
        field.text()->setText(german.substr(0, typed));
        runtime.advance(10ms);
        offerCaret(field);
        if (context()->previousUserInputs != std::vector<std::string>{kEnglish[0]})
            contextsSeen.push_back(std::to_string(typed));
    }
    EXPECT_EQ(contextsSeen.size(), 1u) << "rebuilt once, at the 30th character";
    if (!contextsSeen.empty()) {
        EXPECT_EQ(contextsSeen.front(), "30");
    }
    ASSERT_FALSE(context()->previousUserInputs.empty());
    const std::vector<std::string> chosen = context()->previousUserInputs;
    for (const std::string& text : chosen)
        EXPECT_NE(std::find(kGerman.begin(), kGerman.end(), text), kGerman.end()) << text;

    // Another application: the session ends and nothing stays registered.
    sim::SimApp& notes = sim.desktop().launch({.bundleIdentifier = "com.apple.Notes", .name = "Notes"});
    notes.addWindow({.title = "Notes", .frame = {0, 30, 400, 300}});
    sim.desktop().activate(notes);
    runtime.advance(1s);
    EXPECT_FALSE(context());
    EXPECT_EQ(fieldRegistrations(field), 0);
}

}  // namespace
}  // namespace quillet
