#include "app/terminal_text_cleaner.h"

#include <gtest/gtest.h>

#include "history/history_preference_keys.h"
#include "platform/concurrency/manual_runtime.h"
#include "preferences/preferences_holder.h"
#include "storage/user_input_record.h"

namespace quillet {
namespace {

class TerminalTextCleanerTest : public ::testing::Test {
protected:
    void SetUp() override { installTerminalTextCleaner(); }
    void TearDown() override {
        MainAppPreferences::sharedInstance().removeValue(HistoryPreferenceKeys::terminalKeyHintCleanupEnabled);
        UserInputRecord::installTerminalTextCleaner(nullptr);
    }
    ManualRuntime runtime;
};

constexpr const char* kPage =
    "ran the tests\n\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\n"
    "esc to interrupt \u00B7 tab to complete\nfix the   build  ";

TEST_F(TerminalTextCleanerTest, TerminalRecordsLoseTheirKeyHintLinesWhileTheSettingIsOn) {
    UserInputRecord record;
    record.appBundleIdentifier = "com.apple.Terminal";
    record.textUpToCursor = kPage;
    record.sanitizedForStorage();
    EXPECT_EQ(record.textUpToCursor, "ran the tests\n\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\nfix the build");

    UserInputRecord editor;
    editor.appBundleIdentifier = "com.apple.TextEdit";
    editor.textUpToCursor = kPage;
    editor.sanitizedForStorage();
    EXPECT_NE(editor.textUpToCursor.find("esc to interrupt"), std::string::npos) << "not a terminal";

    MainAppPreferences::sharedInstance().setValue(false, HistoryPreferenceKeys::terminalKeyHintCleanupEnabled);
    UserInputRecord off;
    off.appBundleIdentifier = "com.apple.Terminal";
    off.textUpToCursor = kPage;
    off.sanitizedForStorage();
    EXPECT_EQ(off.textUpToCursor, UserInputRecord::tidyLines(kPage));
    EXPECT_EQ(cleanedTerminalText("com.apple.Terminal", kPage), std::nullopt);
}

}  // namespace
}  // namespace quillet
