#include "history/text_field_snapshot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fieldcontext/cursor_attributes.h"
#include "history/history_settings.h"
#include "platform/appkit/cg_image.h"
#include "platform/appkit/image_io.h"
#include "platform/concurrency/manual_runtime.h"
#include "preferences/preference_observer.h"
#include "storage/database_manager.h"
#include "storage/storage_test_support.h"

namespace quillet {
namespace {

using testing::ScopedSetting;

const std::string kApp = "com.apple.TextEdit";

std::string chars(std::size_t n, char c = 'a') { return std::string(n, c); }

UserInputRecord::CaretTexts caret(std::string before, std::string after = "",
                                  std::optional<std::string> selection = std::nullopt) {
    return {std::move(before), std::move(after), std::move(selection)};
}

CGImage smallImage() { return *CGImage::make(2, 2, 8, Bytes(16, 0x80)); }

class TextFieldSnapshotTest : public ::testing::Test {
protected:
    PromptCoordinator::Context context(std::optional<CGImage> image = std::nullopt) const {
        PromptCoordinator::Context c;
        c.appProperties.bundleIdentifier = kApp;
        c.appProperties.name = "TextEdit";
        c.appProperties.windowTitle = "Untitled";
        c.appProperties.url = "https://www.Example.com/page";
        c.textFieldProperties.description = "Body";
        c.screenshotText = "on screen";
        c.screenshotImage = std::move(image);
        c.date = Date{1736150000};
        return c;
    }

    // A dirty snapshot with these texts, accepted unless told otherwise.
    std::shared_ptr<TextFieldSnapshot> dirty(const UserInputRecord::CaretTexts& texts, bool accepted = true) {
        auto snapshot = TextFieldSnapshot::make(context(), caret(""), {});
        snapshot->updateText(texts);
        snapshot->hasAcceptedCompletion = accepted;
        return snapshot;
    }

    ManualRuntime runtime;
    testing::StorageHome home;
};

TEST_F(TextFieldSnapshotTest, ANewSnapshotIsFreshAndItsRecordComesFromTheContext) {
    CursorAttributes attributes;
    attributes.textUpToCursorSanitized = "Hello";
    attributes.textAfterCursorSanitized = " world";
    attributes.selectedText = "\xC2\xA0there";  // a no-break space, normalised for the prompt
    const TextFieldAccessibilityInfo info{{10, 20, 300, 40}, CGRect{0, 0, 800, 600}, "body", {{"editor"}}, "ax-1"};
    const auto snapshot = TextFieldSnapshot::make(context(), attributes, info);
    const UserInputRecord& r = snapshot->userInputRecord;
    EXPECT_TRUE(r.id.has_value());
    EXPECT_EQ(r.createdAt, Date{1736150000});
    EXPECT_EQ(r.updatedAt, Date{1736150000});
    EXPECT_EQ(r.appBundleIdentifier, kApp);
    EXPECT_EQ(r.domain, "example.com");
    EXPECT_EQ(r.textUpToCursor, "Hello");
    EXPECT_EQ(r.selectedText, " there");
    EXPECT_EQ(r.textAfterCursor, " world");
    EXPECT_EQ(r.screenshotText, "on screen");
    EXPECT_EQ(r.screenshotData, std::nullopt);
    EXPECT_EQ(r.rev, 0);
    EXPECT_EQ(snapshot->accessibilityInfo, info);
    EXPECT_FALSE(snapshot->needsPersistence);
    EXPECT_FALSE(snapshot->hasAcceptedCompletion);
    EXPECT_FALSE(snapshot->cachedTextProfile);
    EXPECT_EQ(snapshot->lastPersistedAt, Date::now());
    EXPECT_EQ(snapshot->fullText(), "Hello there world");
    EXPECT_EQ(snapshot->totalCharacterCount(), 17u);
    EXPECT_EQ(snapshot->storedTextLength(), 11u);
}

TEST_F(TextFieldSnapshotTest, TheRestoredFormIsAcceptedCleanAndHandledAtItsLastUpdate) {
    UserInputRecord record = testing::fullUserInputRecord();
    const auto snapshot = TextFieldSnapshot::restored(record);
    EXPECT_EQ(snapshot->userInputRecord, record);
    EXPECT_EQ(snapshot->accessibilityInfo, TextFieldAccessibilityInfo{});
    EXPECT_TRUE(snapshot->hasAcceptedCompletion);
    EXPECT_FALSE(snapshot->needsPersistence);
    EXPECT_EQ(snapshot->lastPersistedAt, record.updatedAt);
}

TEST_F(TextFieldSnapshotTest, WhatQualifiesForStoring) {
    const struct {
        const char* name;
        UserInputRecord::CaretTexts texts;
        bool accepted;
        bool force;
        bool stored;
    } cases[] = {
        {"nothing before the caret", caret("", chars(200)), true, true, false},
        {"32 characters", caret(chars(20), chars(12)), true, false, false},
        {"33 characters", caret(chars(20), chars(13)), true, false, true},
        {"the selection does not count", caret(chars(20), "", chars(20)), true, true, false},
        {"not accepted", caret(chars(40)), false, false, false},
        {"not accepted, forced", caret(chars(40)), false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto snapshot = dirty(c.texts, c.accepted);
        EXPECT_EQ(snapshot->shouldPersist(c.force), c.stored);
        const auto record = snapshot->prepareRecordForPersistence(c.force);
        EXPECT_EQ(record.has_value(), c.stored);
        // What is not stored for want of text or acceptance stays pending.
        EXPECT_EQ(snapshot->needsPersistence, !c.stored);
    }
    // Grapheme clusters, not bytes: 33 "é" written as e + combining acute.
    std::string accented;
    for (int i = 0; i < 33; ++i) accented += "e\xCC\x81";
    EXPECT_TRUE(dirty(caret(accented))->prepareRecordForPersistence(false).has_value());
    std::string short32;
    for (int i = 0; i < 32; ++i) short32 += "e\xCC\x81";
    EXPECT_FALSE(dirty(caret(short32))->prepareRecordForPersistence(false).has_value());
}

TEST_F(TextFieldSnapshotTest, AStoredRecordIsCleanedAndHandled) {
    auto snapshot = dirty(caret("  First line of the note   \n\n\n\nsecond line with more words  ", "\n\n"));
    const auto record = snapshot->prepareRecordForPersistence(false);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->textUpToCursor, "  First line of the note\n\nsecond line with more words");
    EXPECT_EQ(snapshot->userInputRecord.textUpToCursor,
              "  First line of the note   \n\n\n\nsecond line with more words  ")
        << "the snapshot keeps the text as typed";
    EXPECT_FALSE(snapshot->needsPersistence);
    EXPECT_EQ(snapshot->lastPersistedAt, Date::now());
    // Nothing changed since: nothing to store.
    EXPECT_FALSE(snapshot->prepareRecordForPersistence(true));
}

TEST_F(TextFieldSnapshotTest, ARecordTooShortAfterCleaningIsHandledWithoutStoring) {
    auto snapshot = dirty(caret("short text" + std::string(30, ' ')));
    EXPECT_FALSE(snapshot->prepareRecordForPersistence(false));
    EXPECT_FALSE(snapshot->needsPersistence);
}

TEST_F(TextFieldSnapshotTest, ARedactionRefusalIsHandledAndKeepsWhatWasRewritten) {
    const std::string token = std::string("gh") + "p_" + chars(30, 'Q');
    auto snapshot = dirty(caret("Settings for the new server\ndb_password = hunter2", "", "paste " + token));
    EXPECT_FALSE(snapshot->prepareRecordForPersistence(false));
    EXPECT_FALSE(snapshot->needsPersistence) << "not retried until the field changes";
    EXPECT_EQ(snapshot->userInputRecord.textUpToCursor, "Settings for the new server\ndb_password =[redacted]");
    EXPECT_EQ(snapshot->userInputRecord.selectedText, "paste " + token);

    // A redacted text is stored redacted, and the profile of the old text is gone.
    snapshot = dirty(caret("Settings for the new server\ndb_password = hunter2"));
    snapshot->textProfile();
    const auto record = snapshot->prepareRecordForPersistence(false);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->textUpToCursor, "Settings for the new server\ndb_password =[redacted]");
    EXPECT_FALSE(snapshot->cachedTextProfile);
}

TEST_F(TextFieldSnapshotTest, FillingTheWindow) {
    const CGRect window{0, 0, 1000, 1000};
    const struct {
        CGRect field;
        std::optional<CGRect> window;
        bool fills;
    } cases[] = {
        {{5, 5, 900, 850}, window, true},
        {{5, 5, 899, 850}, window, false},
        {{5, 5, 900, 849}, window, false},
        {{0, 0, 1000, 1000}, std::nullopt, false},
        {{0, 0, 1, 1}, CGRect{0, 0, 1, 1}, false},
        {{0, 0, 1, 100}, CGRect{0, 0, 1, 100}, false},
        {{0, 0, 100, 100}, CGRect{0, 0, 100, 1}, false},
        {{0, 0, 2, 2}, CGRect{0, 0, 2, 2}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.field.size.width << "x" << c.field.size.height);
        EXPECT_EQ((TextFieldAccessibilityInfo{c.field, c.window, {}, {}, {}}.fillsWindow()), c.fills);
    }
}

TEST_F(TextFieldSnapshotTest, ContainerCapturesNeedTwoSignalsOrLongHexRuns) {
    const std::string prose = "A long enough note about the garden and the weather this spring.";
    const std::string runTogether = std::string(31, 'X');
    const TextFieldAccessibilityInfo full{{0, 0, 1000, 1000}, CGRect{0, 0, 1000, 1000}, {}, {}, {}};
    const struct {
        const char* name;
        bool fills;
        bool descriptionIsAppName;
        std::string text;
        bool container;
    } cases[] = {
        {"plain field", false, false, prose, false},
        {"fills the window only", true, false, prose, false},
        {"description is the name only", false, true, prose, false},
        {"run-together word only", false, false, prose + " " + runTogether, false},
        {"fills and is named like the application", true, true, prose, true},
        {"fills and has a run-together word", true, false, prose + " " + runTogether, true},
        {"all three", true, true, prose + " " + runTogether, true},
        {"long hexadecimal runs", false, false, std::string(90, 'f') + " " + std::string(90, '0') + " " + prose, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto snapshot = dirty(caret(c.text));
        if (c.fills) snapshot->accessibilityInfo = full;
        snapshot->userInputRecord.textFieldProperties.description =
            c.descriptionIsAppName ? std::optional<std::string>("TextEdit") : std::nullopt;
        EXPECT_EQ(snapshot->isContainerCapture(), c.container);
        EXPECT_EQ(snapshot->prepareRecordForPersistence(false).has_value(), !c.container);
        EXPECT_FALSE(snapshot->needsPersistence);
    }

    const ScopedSetting off(TextFieldSnapshot::containerDetectionEnabled(), false);
    auto page = dirty(caret(prose));
    page->accessibilityInfo = full;
    page->userInputRecord.textFieldProperties.description = "TextEdit";
    EXPECT_FALSE(page->isContainerCapture());
    EXPECT_TRUE(page->prepareRecordForPersistence(false));
}

TEST_F(TextFieldSnapshotTest, UpdatesRaiseTheRevisionAndMakeTheSnapshotDirty) {
    auto snapshot = TextFieldSnapshot::make(context(), caret("Hello there"), {});
    runtime.setWallClock(Date{1736160000});
    snapshot->textProfile();
    snapshot->updateContext(context());
    EXPECT_TRUE(snapshot->cachedTextProfile) << "the text did not change";
    EXPECT_TRUE(snapshot->needsPersistence);
    snapshot->updateText(caret("Hello there, again", "", "sel"));
    EXPECT_FALSE(snapshot->cachedTextProfile);
    EXPECT_EQ(snapshot->userInputRecord.rev, 2);
    EXPECT_EQ(snapshot->userInputRecord.updatedAt, Date{1736160000});
    EXPECT_EQ(snapshot->userInputRecord.createdAt, Date{1736150000});
    EXPECT_EQ(snapshot->userInputRecord.textAfterCursor, "");
    EXPECT_EQ(snapshot->userInputRecord.selectedText, "sel");
    snapshot->updateText(caret("Hello"));
    EXPECT_EQ(snapshot->userInputRecord.selectedText, std::nullopt);
}

TEST_F(TextFieldSnapshotTest, WindowImages) {
    {
        const ScopedSetting png(HistorySettings::screenshotFormat(), ScreenshotFormat::png);
        auto snapshot = TextFieldSnapshot::make(context(smallImage()), caret("x"), {});
        ASSERT_TRUE(snapshot->userInputRecord.screenshotData);
        const Bytes signature{0x89, 'P', 'N', 'G'};
        EXPECT_TRUE(std::equal(signature.begin(), signature.end(), snapshot->userInputRecord.screenshotData->begin()));

        // A context without an image keeps the earlier one.
        snapshot->updateContext(context());
        EXPECT_TRUE(snapshot->userInputRecord.screenshotData);
    }
    // HEIC on a machine without an encoder: no screenshot, also in place of an earlier one.
    const auto previous = installHEVCEncoderLookup([] { return false; });
    auto snapshot = TextFieldSnapshot::make(context(smallImage()), caret("x"), {});
    EXPECT_EQ(snapshot->userInputRecord.screenshotData, std::nullopt);
    snapshot->userInputRecord.screenshotData = Bytes{1, 2, 3};
    snapshot->updateContext(context(smallImage()));
    EXPECT_EQ(snapshot->userInputRecord.screenshotData, std::nullopt);
    installHEVCEncoderLookup(previous);
}

TEST_F(TextFieldSnapshotTest, PersistingSavesByIdAndLogsAFailureOnce) {
    DatabaseManager manager;
    auto snapshot = dirty(caret("A message long enough to be kept in the history."));
    auto record = snapshot->prepareRecordForPersistence(false);
    ASSERT_TRUE(record);
    TextFieldSnapshot::persist(*record, manager.databaseQueue());
    record->textUpToCursor += " More.";
    TextFieldSnapshot::persist(*record, manager.databaseQueue());
    const auto rows = manager.databaseQueue().read(
        [](Database& db) { return fetchRecords<UserInputRecord>(db, "SELECT * FROM user_inputs"); });
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], *record);

    testing::LogRecorder log;
    manager.databaseQueue().write([](Database& db) { db.execute("DROP TABLE user_inputs"); });
    EXPECT_NO_THROW(TextFieldSnapshot::persist(*record, manager.databaseQueue()));
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_TRUE(log.messages()[0].starts_with("Text field snapshot: Failed to persist: "));
    EXPECT_EQ(log.messages()[0].find("More."), std::string::npos) << "no typed text in the log";
}

}  // namespace
}  // namespace quillet
