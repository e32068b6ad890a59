#include "support/keystroke_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/concurrency/manual_runtime.h"
#include "runtime/model.h"
#include "runtime/tokenizer.h"
#include "support/test_env.h"

namespace quillet::bench {
namespace {

using Kind = KeystrokeTrace::Kind;

std::string traceWith(const std::string& keystrokes) {
    return R"({"head": [{"name": "a", "lines": ["one", "two"]}, {"name": "b", "lines": ["three"]}],
               "keystrokes": )" +
           keystrokes + "}";
}

TEST(KeystrokeTrace, HeadJoinsSectionsWithABlankLineAndEndsOnANewLine) {
    const auto trace = KeystrokeTrace::parse(traceWith(R"([{"type": "x"}])"));
    EXPECT_EQ(trace.head, "one\ntwo\n\nthree\n");
    EXPECT_EQ(trace.prompt(0), trace.head);
    EXPECT_EQ(trace.prompt(1), trace.head + "x");
}

TEST(KeystrokeTrace, EachKeystrokeIsOneStepAndThePromptStopsAtTheCaret) {
    // "e" with a combining accent and a thumbs-up with a skin tone are one character each.
    const auto trace = KeystrokeTrace::parse(traceWith(
        R"([{"type": "cafe\u0301 \ud83d\udc4d\ud83c\udffd"}, {"backspace": 2}, {"caretBefore": "caf"},
            {"type": "a "}, {"caretToEnd": true}, {"type": "!"}])"));
    struct Expected {
        Kind kind;
        std::string text;
        std::string beforeCaret;
    };
    const std::vector<Expected> expected = {
        {Kind::caretMove, "", ""},
        {Kind::character, "c", "c"},
        {Kind::character, "ca", "ca"},
        {Kind::character, "caf", "caf"},
        {Kind::character, "cafe\u0301", "cafe\u0301"},
        {Kind::character, "cafe\u0301 ", "cafe\u0301 "},
        {Kind::character, "cafe\u0301 \U0001F44D\U0001F3FD", "cafe\u0301 \U0001F44D\U0001F3FD"},
        {Kind::backspace, "cafe\u0301 ", "cafe\u0301 "},
        {Kind::backspace, "cafe\u0301", "cafe\u0301"},
        {Kind::caretMove, "cafe\u0301", ""},
        {Kind::character, "acafe\u0301", "a"},
        {Kind::character, "a cafe\u0301", "a "},
        {Kind::caretMove, "a cafe\u0301", "a cafe\u0301"},
        {Kind::character, "a cafe\u0301!", "a cafe\u0301!"},
    };
    ASSERT_EQ(trace.steps.size(), expected.size());
    EXPECT_EQ(trace.keystrokeCount(), expected.size() - 1);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(trace.steps[i].kind, expected[i].kind);
        EXPECT_EQ(trace.steps[i].text, expected[i].text);
        EXPECT_EQ(trace.steps[i].beforeCaret(), expected[i].beforeCaret);
        EXPECT_EQ(trace.prompt(i), trace.head + expected[i].beforeCaret);
    }
}

TEST(KeystrokeTrace, RefusesWhatItCannotReplay) {
    const std::vector<std::string> files = {
        "not json",
        "[]",
        R"({"keystrokes": [{"type": "x"}]})",
        R"({"head": [], "keystrokes": [{"type": "x"}]})",
        R"({"head": [{"name": "a"}], "keystrokes": [{"type": "x"}]})",
        R"({"head": [{"name": "a", "lines": [1]}], "keystrokes": [{"type": "x"}]})",
        traceWith("{}"),
        traceWith("[]"),
        traceWith(R"([{"type": ""}])"),
        traceWith(R"([{"type": "x", "backspace": 1}])"),
        traceWith(R"([{"paste": "x"}])"),
        traceWith(R"([{"type": "ab"}, {"backspace": 3}])"),
        traceWith(R"([{"type": "ab"}, {"backspace": 0}])"),
        traceWith(R"([{"type": "ab"}, {"caretBefore": "c"}])"),
        traceWith(R"([{"type": "ab"}, {"caretToEnd": false}])"),
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        EXPECT_THROW(KeystrokeTrace::parse(file), KeystrokeTraceError);
    }
    EXPECT_THROW(KeystrokeTrace::load("/nonexistent/trace.json"), KeystrokeTraceError);
}

// The committed e-mail trace: the shape the benchmark's figures are described by.
TEST(KeystrokeTrace, EmailFixtureTypesTheReplyWithTwoCorrectionsAndOneInsertion) {
    const auto trace = KeystrokeTrace::load(testing::sourceFixturesDir() / "traces" / "email.json");
    EXPECT_EQ(trace.steps.back().text, "Hi Maria, thanks for the quick notes. Thursday at ten works. Thanks!");
    EXPECT_GE(trace.keystrokeCount(), 70u);
    EXPECT_LE(trace.keystrokeCount(), 100u);

    int corrections = 0;
    std::vector<std::size_t> moves;
    for (std::size_t i = 1; i < trace.steps.size(); ++i) {
        const auto kind = trace.steps[i].kind;
        if (kind == Kind::backspace && trace.steps[i - 1].kind != Kind::backspace) ++corrections;
        if (kind == Kind::caretMove) moves.push_back(i);
    }
    EXPECT_EQ(corrections, 2);
    // Back into the first sentence, a word typed there, then on to the end.
    ASSERT_EQ(moves.size(), 2u);
    const auto& back = trace.steps[moves[0]];
    EXPECT_LT(back.caret, back.text.find('.'));
    EXPECT_EQ(trace.steps[moves[1] - 1].beforeCaret(), "Hi Maria, thanks for the quick ");
    EXPECT_EQ(trace.steps[moves[1]].caret, trace.steps[moves[1]].text.size());

    // About 1,200 tokens of head in the bench model's vocabulary.
    ManualRuntime runtime;
    const auto vocabulary = Model::loadVocabularyOnly(testing::llamaVocabDir() / "ggml-vocab-qwen2.gguf");
    ASSERT_TRUE(vocabulary);
    Tokenizer tokenizer(vocabulary);
    const auto headTokens = tokenizer.tokenizeUncached(trace.head, false, false).size();
    EXPECT_GE(headTokens, 1100u);
    EXPECT_LE(headTokens, 1300u);
}

}  // namespace
}  // namespace quillet::bench
