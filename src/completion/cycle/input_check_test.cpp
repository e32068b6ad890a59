// The input check against the shared latest line, the quoted debug tail, and the decision
// values the cycle hands between its steps.
#include "completion/cycle/input_check.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "completion/manager/completion_manager.h"

namespace quillet {

void PrintTo(const InputCheck& check, std::ostream* out) {
    static constexpr const char* kNames[] = {"extend", "keep", "abort"};
    *out << kNames[static_cast<int>(check.kind)];
    if (!check.bytes.empty()) *out << " by " << check.bytes.size() << " bytes";
}

namespace {

Bytes bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(InputCheckTest, AnswersForTheLatestLineWithAndWithoutAbortOnRetraction) {
    struct Case {
        std::optional<std::string> latest;
        std::string reference;
        InputCheck whenAborting;  // abortOnRetraction: a confirmed job
        InputCheck whenKeeping;   // a preload
    };
    const std::vector<Case> cases = {
        {std::nullopt, "abc", InputCheck::keep(), InputCheck::keep()},  // nothing read yet
        {std::nullopt, "", InputCheck::keep(), InputCheck::keep()},
        {"abc", "abc", InputCheck::keep(), InputCheck::keep()},
        {"", "", InputCheck::keep(), InputCheck::keep()},
        {"abcd", "abc", InputCheck::extend(bytes("d")), InputCheck::extend(bytes("d"))},
        {"abc", "", InputCheck::extend(bytes("abc")), InputCheck::extend(bytes("abc"))},
        {"ab", "abc", InputCheck::abort(), InputCheck::keep()},  // the last character deleted
        {"", "abc", InputCheck::abort(), InputCheck::keep()},
        {"abx", "abc", InputCheck::abort(), InputCheck::abort()},
        {"abd", "abc", InputCheck::abort(), InputCheck::abort()},
        {"xbcd", "abc", InputCheck::abort(), InputCheck::abort()},
        // Untrusted bytes compare bytewise: half a character extends like any byte.
        {"caf\xC3", "caf", InputCheck::extend(bytes("\xC3")), InputCheck::extend(bytes("\xC3"))},
    };
    for (const Case& c : cases) {
        const auto latest = std::make_shared<Locked<std::optional<Bytes>>>(
            c.latest ? std::optional<Bytes>(bytes(*c.latest)) : std::nullopt);
        const std::string label = c.latest.value_or("<none>") + " against " + c.reference;
        EXPECT_EQ(bytePrefixRelation(*latest, bytes(c.reference), true), c.whenAborting) << label;
        EXPECT_EQ(bytePrefixRelation(*latest, bytes(c.reference), false), c.whenKeeping) << label;
        EXPECT_EQ(CompletionManager::makeInputCheck(bytes(c.reference), true, latest)(), c.whenAborting) << label;
        EXPECT_EQ(CompletionManager::makeInputCheck(bytes(c.reference), false, latest)(), c.whenKeeping) << label;
    }
}

TEST(InputCheckTest, TheClosureSeesTheLineAtEachCall) {
    const auto latest = std::make_shared<Locked<std::optional<Bytes>>>();
    auto check = CompletionManager::makeInputCheck(bytes("Hello"), true, latest);
    EXPECT_EQ(check(), InputCheck::keep());
    latest->exchange(bytes("Hello w"));
    EXPECT_EQ(check(), InputCheck::extend(bytes(" w")));
    // A much longer line than the buffer was sized for, then a shorter one: the copy is whole.
    latest->exchange(bytes("Hello " + std::string(500, 'w')));
    EXPECT_EQ(check(), InputCheck::extend(bytes(" " + std::string(500, 'w'))));
    latest->exchange(bytes("Hell"));
    EXPECT_EQ(check(), InputCheck::abort());
    latest->exchange(bytes("Hello"));
    EXPECT_EQ(check(), InputCheck::keep());
}

TEST(DebugQuotedTailTest, QuotesTheLastCharacters) {
    struct Case {
        std::string text;
        std::size_t maxCharacters;
        std::string expected;
    };
    const std::string forty = "0123456789abcdefghijklmnopqrstuvwxyz\nABC";  // 40 characters
    const std::vector<Case> cases = {
        {"hello", 32, "\"hello\""},
        {"", 32, "\"\""},
        {forty, 32, "\"…89abcdefghijklmnopqrstuvwxyz⏎ABC\""},
        {forty, 40, "\"" + std::string("0123456789abcdefghijklmnopqrstuvwxyz⏎ABC") + "\""},
        {"a\nb\n", 16, "\"a⏎b⏎\""},
        {"hello", 0, "\"…\""},
        // Characters, not bytes or scalars: a flag and a family emoji each count once.
        {"x\U0001F1E9\U0001F1EA\U0001F468\u200D\U0001F469\u200D\U0001F467", 2,
         "\"…\U0001F1E9\U0001F1EA\U0001F468\u200D\U0001F469\u200D\U0001F467\""},
        {"caf\u00E9", 3, "\"…af\u00E9\""},
        // Not UTF-8: only the byte count, never the bytes.
        {"\xC3\x28", 32, "\"2B>\""},
        {"hello \xC3", 32, "\"7B>\""},
        {"\xC3\x28", 2, "\"…B>\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(debugQuotedTail(bytes(c.text), c.maxCharacters), c.expected) << c.maxCharacters;
    }
}

TEST(DecodeDecisionsTest, PayloadsTravelUnchanged) {
    ACS::ACR correction;
    correction.originalWord = "teh";
    correction.correctedWord = "the";
    correction.backspaceCount = 3;
    const auto display = CompletionManager::ServedAutocorrectResolution::display(correction);
    EXPECT_EQ(display.kind, ServedAutocorrectResolution::Kind::display);
    EXPECT_EQ(display.correction, correction);
    EXPECT_FALSE(CompletionManager::ServedAutocorrectResolution::none().correction);
    EXPECT_FALSE(CompletionManager::ServedAutocorrectResolution::suppressCompletion().correction);
    EXPECT_NE(ServedAutocorrectResolution::none(), ServedAutocorrectResolution::suppressCompletion());

    // A deferral with nothing to wait for is valid and is caught by its type.
    try {
        throw CompletionManager::CompletionGenerationDeferral::preloadAhead(std::nullopt);
    } catch (const CompletionGenerationDeferral& deferral) {
        EXPECT_FALSE(deferral.waitFor);
    }

    EXPECT_TRUE(CompletionManager::CompletionDecodeJob::preload(0).isPreloadJob());
    EXPECT_TRUE(CompletionDecodeJob::preload(3).isPreloadJob());
    EXPECT_EQ(CompletionDecodeJob::preload(3).editsAhead, 3);
    EXPECT_FALSE(CompletionDecodeJob::confirmed().isPreloadJob());
    EXPECT_NE(CompletionDecodeJob::preload(0), CompletionDecodeJob::confirmed());
}

}  // namespace
}  // namespace quillet
