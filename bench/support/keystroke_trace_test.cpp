/*
 * Checks how typing traces are parsed, resolved into steps and derived from one another. Small
 * JSON traces built in place pin the exact text and caret after a keystroke, while the e-mail
 * fixture pins the figures of a realistic trace. Derived traces are compared with the trace they
 * came from, so a change in how steps are counted shows up in several tests. A functor with a
 * fixed answer plays the model, which lets the tests predict the typed characters and see the
 * prompts it was asked with. Only the token count of the fixture's head reads a vocabulary file.
 */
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

// The argument is pasted in unquoted as the value of "keystrokes", so a caller can also hand over
// a value of the wrong shape, such as {}, and have everything around it stay valid.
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

// The script makes 6 + 2 + 1 + 2 + 1 + 1 = 13 keystrokes, and with the empty field in front that
// gives the 14 rows below. Characters are counted as a reader sees them, not in bytes or code
// points: the first backspace removes the 8 bytes of the emoji and its skin tone together.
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
    // The first row is step 0, the empty field; its kind is caretMove, so counting character steps
    // does not count it.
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
    // Has to stop the test on a mismatch, because the loop below indexes both vectors with the
    // same i.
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

// Each entry breaks one rule: the JSON itself, the head's shape, the keystroke list's shape, or a
// single keystroke, such as three backspaces after two characters. All must surface as the trace's
// own error type, so a JSON library exception getting through would fail here.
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

    // Neighbouring backspaces make one correction, so only the first of a run counts. Starting at
    // 1 keeps i - 1 valid and passes over the empty field.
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
    // The step before the second move is the last one typed inside the sentence, so the text
    // before its caret ends with the inserted word and its space, while the rest of the sentence
    // still stands behind the caret.
    EXPECT_EQ(trace.steps[moves[1] - 1].beforeCaret(), "Hi Maria, thanks for the quick ");
    EXPECT_EQ(trace.steps[moves[1]].caret, trace.steps[moves[1]].text.size());

    // About 1,200 tokens of head in the bench model's vocabulary.
    ManualRuntime runtime;
    // Counting tokens needs no weights, so the vocabulary is loaded alone.
    const auto vocabulary = Model::loadVocabularyOnly(testing::llamaVocabDir() / "ggml-vocab-qwen2.gguf");
    ASSERT_TRUE(vocabulary);
    Tokenizer tokenizer(vocabulary);
    const auto headTokens = tokenizer.tokenizeUncached(trace.head, false, false).size();
    EXPECT_GE(headTokens, 1100u);
    EXPECT_LE(headTokens, 1300u);
}

// Ten times the e-mail trace, for the memory figures: each repetition continues the field the
// one before left, its caret moves and corrections inside its own text, and every step stays
// one keystroke away from the one before.
TEST(KeystrokeTrace, ARepeatedTraceTypesOnBehindTheTextBefore) {
    const auto trace = KeystrokeTrace::load(testing::sourceFixturesDir() / "traces" / "email.json");
    const auto ten = repeated(trace, 10);
    ASSERT_EQ(ten.keystrokeCount(), 10 * trace.keystrokeCount());
    const std::string reply = trace.steps.back().text;
    std::string all;
    for (int i = 0; i < 10; ++i) all += reply;
    EXPECT_EQ(ten.steps.back().text, all);
    EXPECT_EQ(ten.head, trace.head);
    for (std::size_t k = 1; k < ten.steps.size(); ++k) {
        const auto& was = ten.steps[k - 1];
        const auto& now = ten.steps[k];
        // Step 0 exists once for the whole result, hence the k - 1. With n keystrokes in the
        // trace, k = n is still repetition 0 and maps to original step n, and k = n + 1 is
        // repetition 1 and maps to original step 1.
        const std::size_t r = (k - 1) / trace.keystrokeCount();
        const auto& original = trace.steps[k - r * trace.keystrokeCount()];
        ASSERT_EQ(now.kind, original.kind) << k;
        EXPECT_EQ(now.text, all.substr(0, r * reply.size()) + original.text) << k;
        // Carets are byte offsets, so a repetition shifts them by the bytes of the replies before
        // it, not by a number of characters.
        EXPECT_EQ(now.caret, r * reply.size() + original.caret) << k;
        if (now.kind == Kind::character) {
            // A character may only insert at the old caret: the bytes between the old and the new
            // caret are the new ones, and what stood behind the old caret follows unchanged.
            EXPECT_EQ(now.text, was.beforeCaret() + now.text.substr(was.caret, now.caret - was.caret) +
                                    was.text.substr(was.caret))
                << k;
        }
    }
    EXPECT_EQ(repeated(trace, 1).steps.size(), trace.steps.size());
    EXPECT_THROW(repeated(trace, 0), KeystrokeTraceError);
    // With the last caret at 0, a second repetition would not type behind the first one's text, so
    // the trace has to be refused.
    auto movedBack = trace;
    movedBack.steps.back().caret = 0;
    EXPECT_THROW(repeated(movedBack, 2), KeystrokeTraceError);
}

// A fake model whose greedy continuation is a fixed text: where the trace was at each prompt.
struct FixedContinuation {
    std::string text;
    // A pointer, because std::function keeps its own copy of the functor; the copy still records
    // into the caller's vector.
    std::vector<std::string>* prompts = nullptr;
    std::string operator()(const std::string& prompt) const {
        if (prompts) prompts->push_back(prompt);
        return text;
    }
};

// The continuation starts with a two-byte letter where the trace has one-byte letters, so a caret
// copied as a byte offset from the trace would land wrongly. Before the "b" the trace's caret has
// one character in front of it, which becomes byte 2 in the derived field. The second letter of
// the continuation must never be typed.
TEST(KeystrokeTrace, FollowingTraceTypesTheModelsCharacterAndKeepsCorrectionsAndCaretMoves) {
    const auto trace = KeystrokeTrace::parse(traceWith(
        R"([{"type": "abc"}, {"backspace": 1}, {"type": "d"}, {"caretBefore": "b"}, {"type": "e"}, {"caretToEnd": true}, {"type": "f"}])"));
    // Every character from the model: the corrections and caret moves still land by count.
    std::vector<std::string> prompts;
    const auto all = followingTrace(trace, 1.0, 7, FixedContinuation{"\u00e9t", &prompts});
    ASSERT_EQ(all.steps.size(), trace.steps.size());
    std::vector<std::string> texts;
    std::vector<std::size_t> carets;
    for (const auto& step : all.steps) {
        texts.push_back(step.text);
        carets.push_back(step.caret);
    }
    const std::string e = "\u00e9";
    EXPECT_EQ(texts, (std::vector<std::string>{"", e, e + e, e + e + e, e + e, e + e + e, e + e + e, e + e + e + e,
                                               e + e + e + e, e + e + e + e + e}));
    EXPECT_EQ(carets, (std::vector<std::size_t>{0, 2, 4, 6, 4, 6, 2, 4, 8, 10}));
    // The trace types six characters, a to f, and a share of 1.0 replaces them all; the backspace
    // and the two caret moves do not ask the model.
    EXPECT_EQ(all.modelTypedCount(), 6u);
    for (std::size_t k = 0; k < all.steps.size(); ++k) EXPECT_EQ(all.steps[k].kind, trace.steps[k].kind) << k;
    // The model is asked at the prompt the derived field holds, head included.
    ASSERT_EQ(prompts.size(), 6u);
    EXPECT_EQ(prompts[0], trace.head);
    // The fourth question comes at the "d", after the backspace has taken the third letter away,
    // so two letters stand before the caret.
    EXPECT_EQ(prompts[3], trace.head + e + e);

    // A share of 0, a control character or nothing: the trace as it is.
    const std::vector<std::pair<double, std::string>> unchanged = {{0.0, "x"}, {1.0, "\n"}, {1.0, ""}};
    for (const auto& [share, text] : unchanged) {
        SCOPED_TRACE(text);
        const auto same = followingTrace(trace, share, 7, FixedContinuation{text});
        EXPECT_EQ(same.steps.back().text, trace.steps.back().text);
        EXPECT_EQ(same.steps.back().caret, trace.steps.back().caret);
        EXPECT_EQ(same.modelTypedCount(), 0u);
    }
    // A mark that would join the character before it leaves the trace's: only the first
    // keystroke, with nothing before it, takes it.
    const auto marks = followingTrace(trace, 1.0, 7, FixedContinuation{"\u0301"});
    // The trace's own text ends as "aebdf". Only its "a" is replaced, since each later character
    // has something before the caret that the mark would join.
    EXPECT_EQ(marks.steps.back().text, "\u0301ebdf");
    EXPECT_EQ(marks.modelTypedCount(), 1u);
}

TEST(KeystrokeTrace, FollowingTraceIsDeterministicForTheSeedAndSurvivesItsFile) {
    const auto trace = KeystrokeTrace::load(testing::sourceFixturesDir() / "traces" / "email.json");
    const auto first = followingTrace(trace, 0.7, 11, FixedContinuation{"#"});
    const auto again = followingTrace(trace, 0.7, 11, FixedContinuation{"#"});
    const auto other = followingTrace(trace, 0.7, 12, FixedContinuation{"#"});
    EXPECT_EQ(first.stepsJson(), again.stepsJson());
    EXPECT_NE(first.stepsJson(), other.stepsJson());
    // About the share of the character keystrokes.
    std::size_t characters = 0;
    // The comparison adds 1 for a character step and 0 for any other.
    for (const auto& step : trace.steps) characters += step.kind == Kind::character;
    // The share is drawn per character, so the count only comes near 0.7 of them; the bounds of a
    // half and nine tenths leave room for the draw.
    EXPECT_GT(first.modelTypedCount(), characters / 2);
    EXPECT_LT(first.modelTypedCount(), characters * 9 / 10);

    const auto read = KeystrokeTrace::fromSteps(first.stepsJson());
    // Comparing the written form again covers whatever stepsJson writes, without naming the fields
    // here.
    EXPECT_EQ(read.stepsJson(), first.stepsJson());
    EXPECT_EQ(read.prompt(20), first.prompt(20));
    // The last entry is well formed, but its caret of 2 lies behind a text of one byte.
    for (const std::string bad :
         {"", "{}", R"({"head": "h", "steps": []})",
          R"({"head": "h", "steps": [{"kind": 0, "text": "a", "caret": 2, "model": false}]})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(KeystrokeTrace::fromSteps(bad), KeystrokeTraceError);
    }
}

}  // namespace
}  // namespace quillet::bench

namespace quillet::bench {
namespace {

// The first quotation is 41 bytes once its white space is folded, 42 with the line feed, which is
// short of 60, so a second one joins the head. "Too short." has fewer than 20 characters and the
// third is not ASCII, so both are passed over and the head goes on with the fourth.
TEST(KeystrokeTrace, QuotationTraceTypesHeldOutQuotationsWithSlipsTheTypistDeletes) {
    const std::vector<std::string> quotations = {
        "The first quotation,\n\tsaid over two lines.",
        "Too short.",
        "A quotation with a caf\xc3\xa9 is left out of the typing, its byte not plain.",
        "The second quotation stands in the head as well.",
        "Typed quotation one goes here, and more words follow it.",
        "Typed quotation two is the last that is typed at all.",
    };
    const KeystrokeTrace trace = quotationTrace(quotations, 60, 80, 10, 7);
    EXPECT_EQ(trace.head,
              "The first quotation, said over two lines.\nThe second quotation stands in the head as well.\n");
    // The first typed quotation has 56 characters and the joining space makes 57, so the cut at 80
    // falls 23 characters into the next one, right after "two is ".
    const std::string typed =
        std::string("Typed quotation one goes here, and more words follow it. Typed quotation two is the last")
            .substr(0, 80);
    EXPECT_EQ(trace.steps.back().text, typed);
    std::size_t slips = 0;
    for (std::size_t k = 1; k < trace.steps.size(); ++k) {
        // At a backspace k, step k - 1 is the wrong letter and step k - 2 the field before it.
        // Nothing can be deleted from an empty field, so k is at least 2.
        if (trace.steps[k].kind != KeystrokeTrace::Kind::backspace) continue;
        ++slips;
        // The slip is undone at once: the field is what it was before the wrong letter.
        EXPECT_EQ(trace.steps[k].text, trace.steps[k - 2].text);
        // After the deletion the caret is the index of the next character to type, so typed at
        // that index is the letter the slip missed; a slip equal to it would be no slip.
        EXPECT_NE(trace.steps[k - 1].text.back(), typed[trace.steps[k].caret]);
    }
    EXPECT_GT(slips, 0u);
    EXPECT_LT(slips, 20u);
    // Each slip costs two keystrokes, the wrong letter and its deletion; the right letter is
    // already among the typed ones.
    EXPECT_EQ(trace.keystrokeCount(), typed.size() + 2 * slips);
    EXPECT_EQ(quotationTrace(quotations, 60, 80, 10, 7).stepsJson(), trace.stepsJson()) << "deterministic";
    EXPECT_EQ(quotationTrace(quotations, 60, 80, 0, 7).keystrokeCount(), typed.size()) << "no slips";
    // All six quotations together are far shorter than 10000 bytes, so the head cannot be filled.
    EXPECT_THROW(quotationTrace(quotations, 10000, 80, 10, 7), KeystrokeTraceError);
}

}  // namespace
}  // namespace quillet::bench
