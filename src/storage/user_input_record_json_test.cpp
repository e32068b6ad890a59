// The recycle bin's JSON form of a typing-history record.
#include "storage/user_input_record_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/json/coding_error.h"

namespace quillet {
namespace {

UserInputRecord fullRecord() {
    UserInputRecord record;
    record.id = "0190F7A2-3C4D-7E5F-8A9B-0C1D2E3F4A5B";
    record.createdAt = Date{978307200.0 + 10.25};
    record.updatedAt = Date{1736154060.5};
    record.quilletVersion = 4211;
    record.appBundleIdentifier = "com.apple.mail";
    record.domain = "example.com";
    record.typingContext = "/Users/a/notes/plan.md";
    record.appProperties.bundleIdentifier = "com.apple.mail";
    record.appProperties.name = "Mail";
    record.textFieldProperties.userInputLabels = std::vector<std::string>{"Body"};
    record.screenshotText = "Inbox";
    record.textUpToCursor = "Dear Charles, ";
    record.selectedText = "";
    record.textAfterCursor = " works.";
    record.textLanguage = "en";
    record.propertyBagString = "{\"k\":1}";
    record.screenshotData = Bytes{1, 2, 3};
    record.rev = 3;
    record.originDeviceID = "device-1";
    record.syncUnknownFields = Bytes{0xfb, 0xff, 0x00};
    return record;
}

TEST(UserInputRecordJSONTest, WritesThePlatformsDefaultFormWithoutTheImage) {
    const nlohmann::json json = nlohmann::json::parse(UserInputRecordJSON::encodeWithoutScreenshotData(fullRecord()));
    EXPECT_FALSE(json.contains("screenshotData"));
    EXPECT_EQ(json["createdAt"], 10.25);
    EXPECT_EQ(json["syncUnknownFields"], "+/8A");
    EXPECT_EQ(json["rev"], 3);
    EXPECT_TRUE(json["appProperties"].is_object());
    EXPECT_EQ(json["appProperties"]["bundleIdentifier"], "com.apple.mail");
    EXPECT_TRUE(json["textFieldProperties"].is_object());
    EXPECT_EQ(json["selectedText"], "");
}

TEST(UserInputRecordJSONTest, DecodesBackToAnEqualRecordWithAbsentOptionalsLeftOut) {
    struct Case {
        const char* name;
        UserInputRecord record;
    };
    UserInputRecord sparse = fullRecord();
    sparse.id.reset();
    sparse.quilletVersion.reset();
    sparse.domain.reset();
    sparse.typingContext.reset();
    sparse.screenshotText.reset();
    sparse.selectedText.reset();
    sparse.textAfterCursor.reset();
    sparse.textLanguage.reset();
    sparse.propertyBagString.reset();
    sparse.originDeviceID.reset();
    sparse.syncUnknownFields.reset();
    const std::vector<Case> cases{{"every field", fullRecord()}, {"only the required fields", sparse}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = UserInputRecordJSON::encodeWithoutScreenshotData(c.record);
        UserInputRecord expected = c.record;
        expected.screenshotData.reset();
        EXPECT_EQ(UserInputRecordJSON::decode(text), expected);
        const nlohmann::json json = nlohmann::json::parse(text);
        for (const char* key : {"domain", "originDeviceID", "syncUnknownFields", "quilletVersion"}) {
            EXPECT_EQ(json.contains(key), c.record.domain.has_value()) << key;
        }
    }
}

TEST(UserInputRecordJSONTest, RefusesTextOfAnotherShape) {
    for (const char* text : {"[]", "not json", R"({"createdAt":"yesterday"})", R"({"createdAt":1,"updatedAt":2})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(UserInputRecordJSON::decode(text), DecodingError);
    }
}

}  // namespace
}  // namespace quillet
