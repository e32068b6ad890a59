/*
 * Checks how LazyJSON compares, hashes and resolves texts, and which unusable texts leave a line
 * in the system log. A recording sink stands in for the system log, so a test can count the lines
 * that one operation causes. Those counts depend on the error reporter having been installed
 * before the tests run.
 */
#include <gtest/gtest.h>

#include <memory>
#include <unordered_set>

#include "diagnostics/logging/log.h"
#include "foundation/installed.h"
#include "foundation/json/lazy_json.h"
#include "platform/system/system_log.h"

namespace quillet {
namespace {

class LazyJSONTest : public ::testing::Test {
protected:
    // Error lines are wanted by the system log at this level whatever the stored preference says.
    void SetUp() override { Log::setMinimumLevelForTesting(LogLevel::error); }
    void TearDown() override { Log::setMinimumLevelForTesting(std::nullopt); }

    // Declared before scope_, whose initializer installs this pointer; the reverse order would
    // install a sink not yet constructed.
    std::shared_ptr<RecordingLogSink> systemLog_ = std::make_shared<RecordingLogSink>();
    ScopedInstall<std::shared_ptr<SystemLogSink>> scope_{&SystemLog::install, systemLog_};
};

// Key order and spacing must not count: the text names b before a, yet it equals the dictionary,
// hashes alike and prints a first.
TEST_F(LazyJSONTest, TextAndDictionaryOfTheSameObjectAreEqual) {
    const LazyJSON text = LazyJSON::unparsed(R"({"b": [1, true], "a": "x"})");
    const LazyJSON dict = LazyJSON::json(JSONValue::Object{
        {"a", JSONValue("x")},
        {"b", JSONValue::array({1, true})},
    });
    EXPECT_EQ(text, dict);
    EXPECT_EQ(text.hashValue(), dict.hashValue());
    EXPECT_EQ(text.debugDescription(), "[\"a\": \"x\", \"b\": [1, true]]");
    std::unordered_set<LazyJSON> set{text};
    EXPECT_EQ(set.count(dict), 1u);
    EXPECT_NE(text, LazyJSON::json({{"a", JSONValue("y")}}));
}

TEST_F(LazyJSONTest, ParserBooleansStayBooleans) {
    const auto object = LazyJSON::unparsed(R"({"on": true, "one": 1})").resolved();
    EXPECT_EQ(object.at("on").kind(), JSONValue::Kind::boolean);
    EXPECT_EQ(object.at("one").kind(), JSONValue::Kind::number);
}

// An empty text and an array resolve to nothing silently, while broken syntax, a bare number or
// string, and a bad UTF-8 byte are each logged once.
TEST_F(LazyJSONTest, UnusableTextResolvesToAnEmptyObject) {
    struct Case {
        const char* text;
        bool logs;
    };
    // 200,000 nested arrays check that extreme depth ends in an ordinary logged error and not in
    // an exhausted stack.
    const std::string deep = "{\"a\": " + std::string(200'000, '[') + std::string(200'000, ']') + "}";
    const Case cases[] = {
        {"", false},        {"[1, 2]", false},           {"{not json", true},  {"42", true},
        {"\"text\"", true}, {"{\"a\": \"\xff\"}", true}, {deep.c_str(), true},
    };
    for (const auto& c : cases) {
        systemLog_->clear();
        EXPECT_TRUE(LazyJSON::unparsed(c.text).resolved().empty()) << c.text;
        const auto entries = systemLog_->entries();
        EXPECT_EQ(entries.size(), c.logs ? 1u : 0u) << c.text;
        if (!entries.empty()) {
            EXPECT_EQ(entries[0].type, OSLogType::error);
        }
    }
}

TEST_F(LazyJSONTest, EachOperationParsesAgain) {
    const LazyJSON broken = LazyJSON::unparsed("{");
    (void)(broken == broken);
    // Equality resolves both sides, and nothing is stored back.
    EXPECT_EQ(systemLog_->entries().size(), 2u);
}

}  // namespace
}  // namespace quillet
