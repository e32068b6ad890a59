#include <gtest/gtest.h>

#include "foundation/identifiers/uuid.h"
#include "platform/property_list.h"
#include "platform/system/bundle.h"
#include "prompt/prompt_coordinator.h"
#include "storage/user_input_record.h"

namespace quillet {
namespace {

PromptCoordinator::Context context(std::optional<std::string> url) {
    PromptCoordinator::Context c;
    c.appProperties.bundleIdentifier = "com.google.Chrome";
    c.appProperties.name = "Chrome";
    c.appProperties.url = std::move(url);
    c.appProperties.typingContext = "docs.example.com";
    c.textFieldProperties.title = "Comment";
    c.screenshotText = "Visible text";
    c.date = Date{1736154000.5};
    return c;
}

TEST(UserInputRecordMakingTest, ARecordTakesTheContextAndTheCaretTexts) {
    auto record = UserInputRecord::makeRecord(context("https://www.Example.com/a"), {"before", "", std::nullopt},
                                              Bytes{1, 2}, PropertyList("512"));
    ASSERT_TRUE(record.id);
    auto id = UUID::fromString(*record.id);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->uuidString(), *record.id);  // the upper-case standard form
    EXPECT_EQ(id->bytes[6] >> 4, 7);          // time-ordered
    EXPECT_EQ(record.createdAt, Date{1736154000.5});
    EXPECT_EQ(record.updatedAt, record.createdAt);
    EXPECT_EQ(record.quilletVersion, 512);
    EXPECT_EQ(record.appBundleIdentifier, "com.google.Chrome");
    EXPECT_EQ(record.domain, "example.com");
    EXPECT_EQ(record.typingContext, "docs.example.com");
    EXPECT_EQ(record.appProperties, context("https://www.Example.com/a").appProperties);
    EXPECT_EQ(record.textFieldProperties.title, "Comment");
    EXPECT_EQ(record.screenshotText, "Visible text");
    EXPECT_EQ(record.textUpToCursor, "before");
    EXPECT_EQ(record.selectedText, std::nullopt);  // no selection
    EXPECT_EQ(record.textAfterCursor, "");         // empty, not absent
    EXPECT_EQ(record.screenshotData, (Bytes{1, 2}));
    EXPECT_EQ(record.textLanguage, std::nullopt);
    EXPECT_EQ(record.rev, 0);
    EXPECT_EQ(record.originDeviceID, std::nullopt);
}

TEST(UserInputRecordMakingTest, ARecordFromCaretAttributesIsTheOneOfTheirTexts) {
    for (const std::optional<std::string>& selected :
         {std::optional<std::string>(), std::optional<std::string>("sel")}) {
        CursorAttributes caret;
        caret.textUpToCursorSanitized = "Dear team,\nthe plan";
        caret.textUpToCursorSanitizedLastLine = "the plan";
        caret.textAfterCursorSanitized = " is ready";
        caret.selectedText = selected;
        caret.cursorRect = CGRect(10, 20, 2, 16);
        caret.environmentContext = "not recorded";
        const auto fromAttributes = UserInputRecord::makeRecord(context("https://example.com/"), caret, Bytes{7});
        auto fromTexts = UserInputRecord::makeRecord(
            context("https://example.com/"),
            {caret.textUpToCursorSanitized, caret.textAfterCursorSanitized, caret.selectedText}, Bytes{7},
            Bundle::main().objectForInfoDictionaryKey("CFBundleVersion"));
        ASSERT_TRUE(fromAttributes.quilletVersion);
        fromTexts.id = fromAttributes.id;  // each record gets an identifier of its own
        EXPECT_EQ(fromAttributes, fromTexts);
    }
}

TEST(UserInputRecordMakingTest, TheSelectionIsNormalisedForPrompts) {
    auto record =
        UserInputRecord::makeRecord(context(std::nullopt), {"", "", "a\u00a0b\ufeff"}, std::nullopt, std::nullopt);
    EXPECT_EQ(record.selectedText, "a b");
    EXPECT_EQ(record.domain, std::nullopt);
    EXPECT_EQ(record.screenshotData, std::nullopt);
}

TEST(UserInputRecordMakingTest, TheDomainComesFromTheAddressHost) {
    struct Case {
        std::optional<std::string> url;
        std::optional<std::string> domain;
    };
    for (const auto& c : std::vector<Case>{
             {"https://WWW.Example.COM/path?q=1", "example.com"},
             {"https://wwwx.example.com/", "wwwx.example.com"},
             {"http://user:secret@Mail.Example.org:8443/inbox", "mail.example.org"},
             {"https://www./", ""},
             {"file:///Users/a/notes.txt", std::nullopt},
             {"example.com/path", std::nullopt},
             {"not a url", std::nullopt},
             {"", std::nullopt},
             {std::nullopt, std::nullopt},
         }) {
        auto record = UserInputRecord::makeRecord(context(c.url), {}, std::nullopt, std::nullopt);
        EXPECT_EQ(record.domain, c.domain) << c.url.value_or("<none>");
    }
}

TEST(UserInputRecordMakingTest, TheBuildNumberIsADecimalIntegerOrNothing) {
    struct Case {
        std::optional<PropertyList> version;
        std::optional<std::int64_t> number;
    };
    for (const auto& c : std::vector<Case>{
             {PropertyList("1234"), 1234},
             {PropertyList("+42"), 42},
             {PropertyList("-7"), -7},
             {PropertyList("9223372036854775807"), INT64_MAX},
             {PropertyList("9223372036854775808"), std::nullopt},
             {PropertyList("1.2.3"), std::nullopt},
             {PropertyList(""), std::nullopt},
             {PropertyList("+"), std::nullopt},
             {PropertyList("-"), std::nullopt},
             {PropertyList("+-1"), std::nullopt},
             {PropertyList(" 12"), std::nullopt},
             {PropertyList(std::int64_t{12}), std::nullopt},  // not text
             {std::nullopt, std::nullopt},
         }) {
        EXPECT_EQ(UserInputRecord::buildNumber(c.version), c.number);
    }
}

TEST(UserInputRecordTidyLinesTest, TrimsLineEndsAndCollapsesEmptyLines) {
    struct Case {
        std::string text;
        std::string tidied;
    };
    for (const auto& c : std::vector<Case>{
             {"\n\n  a  \r\n\n\n\tb\t\n\n", "  a\n\n\tb"},
             {"\n \t\n\t \n", ""},
             {"", ""},
             {"one\r\ntwo\r\n", "one\ntwo"},
             {"a\n\n\n\n\nb", "a\n\nb"},
             {"a\u00a0\nb", "a\u00a0\nb"},  // only spaces, tabs and carriage returns are trimmed
         }) {
        EXPECT_EQ(UserInputRecord::tidyLines(c.text), c.tidied) << c.text;
    }
}

class SanitizeTest : public ::testing::Test {
protected:
    void TearDown() override { UserInputRecord::installTerminalTextCleaner(nullptr); }
};

TEST_F(SanitizeTest, TextsAreTidiedAndTerminalTextsGoThroughTheTerminalCleaner) {
    UserInputRecord::installTerminalTextCleaner(
        [](std::string_view bundleIdentifier, std::string_view text) -> std::optional<std::string> {
            if (bundleIdentifier != "com.apple.Terminal") return std::nullopt;
            return "terminal:" + std::string(text);
        });
    UserInputRecord record;
    record.appBundleIdentifier = "com.apple.TextEdit";
    record.textUpToCursor = "a  \n\n\n";
    record.selectedText = " b \r";
    record.textAfterCursor = std::nullopt;
    record.sanitizedForStorage();
    EXPECT_EQ(record.textUpToCursor, "a");
    EXPECT_EQ(record.selectedText, " b");
    EXPECT_EQ(record.textAfterCursor, std::nullopt);

    record.appBundleIdentifier = "com.apple.Terminal";
    record.textAfterCursor = "x ";
    record.sanitizedForStorage();
    EXPECT_EQ(record.textUpToCursor, "terminal:a");
    EXPECT_EQ(record.selectedText, "terminal: b");
    EXPECT_EQ(record.textAfterCursor, "terminal:x ");
}

TEST(UserInputRecordHexTest, LongHexRunsDominateOnlyAboveAQuarter) {
    struct Case {
        std::string before;
        std::optional<std::string> after;
        bool mostlyHex;
    };
    const std::string hex79(79, 'a'), hex80(80, 'F'), hex100(100, '7');
    for (const auto& c : std::vector<Case>{
             {hex79, std::nullopt, false},                          // fewer than 80 characters
             {hex100 + std::string(200, 'x'), std::nullopt, true},  // 100/300
             {hex80 + std::string(240, 'x'), std::nullopt, false},  // 80/320 is not above 0.25
             {hex79 + "-" + hex79, std::nullopt, false},            // two short runs count nothing
             {std::string(200, 'x'), hex80, true},                  // a run that ends the text counts
             {std::string(50, 'x') + std::string(40, 'b'), std::string(40, 'c'), true},  // across the caret
         }) {
        UserInputRecord record;
        record.textUpToCursor = c.before;
        record.textAfterCursor = c.after;
        EXPECT_EQ(record.isMostlyLongHexRuns(), c.mostlyHex) << c.before.size() << "+" << c.after.value_or("").size();
    }
}

}  // namespace
}  // namespace quillet
