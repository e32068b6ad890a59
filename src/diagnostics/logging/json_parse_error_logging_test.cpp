// Text the JSON parser rejects may be typed or private: neither the error of JSONValue::parse
// nor the log line of an unreadable LazyJSON may carry any piece of it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "diagnostics/logging/log.h"
#include "foundation/installed.h"
#include "foundation/json/json_parse_error.h"
#include "foundation/json/json_value.h"
#include "foundation/json/lazy_json.h"
#include "platform/system/system_log.h"

namespace quillet {
namespace {

// Each text holds the word "hunter" where the parser's own message would quote it.
struct Case {
    // Raw bytes handed to the parser; two entries hold bytes that JSON strings may not contain, a
    // control character 0x01 and the lone byte 0xff.
    std::string text;
    // The exact what() of the error. Bytes count from 1, so in `[1, hunter2]` the h is byte 5, and
    // a text that stops early is faulted one past its end: `["hunter2` has 9 bytes and reports
    // byte 10.
    std::string description;
};

// One table serves both tests, so the thrown error and the logged line are held to the same
// descriptions.
const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {R"(["hunter2)", "The given data was not valid JSON: invalid string at byte 10."},
        {"{\"k\": \"hunter\x01\"}", "The given data was not valid JSON: invalid string at byte 14."},
        {"[1, hunter2]", "The given data was not valid JSON: invalid literal at byte 5."},
        {"{\"a\": \"hunter\xff\"}", "The given data was not valid JSON: invalid UTF-8 at byte 14."},
        {R"(["\ud800hunter"])", "The given data was not valid JSON: invalid escape at byte 9."},
        {"-hunter", "The given data was not valid JSON: invalid number at byte 2."},
        {R"({"hunter": 1,)", "The given data was not valid JSON: unexpected end of input at byte 14."},
        {R"({"hunter" 1})", "The given data was not valid JSON: syntax error at byte 11."},
        {"[1e99999]", "The given data was not valid JSON: number out of range."},
    };
    return all;
}

// Comparing the whole description pins the kind and the position; the separate search for the word
// still fails if someone copies a leaking message into the table.
TEST(JSONParseError, NamesTheKindAndTheByteButNoPieceOfTheText) {
    for (const Case& c : cases()) {
        try {
            (void)JSONValue::parse(c.text);
            // Reached only when parse returns normally; without it a text that parses would pass
            // the test unnoticed.
            ADD_FAILURE() << "parsed: " << c.description;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
            EXPECT_EQ(std::string(error.what()), c.description);
            EXPECT_EQ(std::string(error.what()).find("hunter"), std::string::npos) << error.what();
            EXPECT_TRUE(error.codingPath().empty());
        }
    }
}

// Needs the reporter from installLazyJSONErrorLogging to be in place already, since nothing here
// installs it.
TEST(JSONParseError, AnUnreadableLazyJSONLogsTheSameDescriptionOnly) {
    Log::setMinimumLevelForTesting(LogLevel::error);
    auto systemLog = std::make_shared<RecordingLogSink>();
    {
        // The inner block bounds the recording sink's life, so it is gone before the minimum level
        // is put back.
        const ScopedInstall sink(&SystemLog::install, systemLog);
        for (const Case& c : cases()) {
            // Clearing before each text lets the count of exactly one entry hold per case instead
            // of adding up over the table.
            systemLog->clear();
            EXPECT_TRUE(LazyJSON::unparsed(c.text).resolved().empty());
            const auto entries = systemLog->entries();
            ASSERT_EQ(entries.size(), 1u) << c.description;
            EXPECT_EQ(entries[0].message, "LazyJSON could not parse its text: " + c.description);
        }
    }
    Log::setMinimumLevelForTesting(std::nullopt);
}

}  // namespace
}  // namespace quillet
