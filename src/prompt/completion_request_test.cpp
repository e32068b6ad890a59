#include "prompt/completion_request.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text/unicode.h"
#include "prompt/emoji/emoji_test_support.h"
#include "prompt/prompt_test_support.h"
#include "storage/overrides/app_overrides_manager.h"

namespace quillet {
namespace {

using Kind = EmojiCompletionSupport::CompletionType::Kind;
using Tokens = std::vector<std::int32_t>;

constexpr std::string_view kObsidian = "md.obsidian";

// On a vocabulary that attaches spaces to words (Llama 3 BPE) and on one that marks word starts
// with byte fallback (SentencePiece).
class CompletionRequestTest : public testing::EmojiListsTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        EmojiListsTest::SetUp();
        tokenizer_ = testing::generatedTokenizer(GetParam());
        ASSERT_TRUE(tokenizer_);
    }
    void TearDown() override {
        runtime_.runUntilIdle();  // the emoji warm-up, before the lists go
        CompletionRequest::expansionLimitSetting().reset();
        CompletionRequest::prefixExpansionLimitSetting().reset();
        CompletionRequest::transitionExpansionLimitSetting().reset();
        EmojiListsTest::TearDown();
    }

    std::optional<CompletionRequest> make(std::string_view text, std::optional<std::string_view> app = std::nullopt,
                                          bool filtered = true) {
        return CompletionRequest::make(text, *tokenizer_, filtered, app, std::nullopt);
    }

    std::unique_ptr<Tokenizer> tokenizer_;
};

TEST_P(CompletionRequestTest, SomeTypedTextsGetNoRequest) {
    struct Case {
        const char* text;
        std::optional<std::string_view> app;
        bool request;
    };
    const Case cases[] = {
        {"ask @jo", {}, false},
        {"@", {}, false},
        {"mail jo@example", {}, true},  // not at the word's start
        {"see @jo ", {}, true},         // the last word is empty
        {"line\t@x", {}, false},
        {"first\n@x", {}, false},
        {"first\r\n@x", {}, false},
        {"first\u2028@x", {}, false},
        {"a\u00a0@x", {}, true},    // a no-break space separates nothing
        {"\u0600 @x", {}, true},    // a space bound to the prepended mark before it starts no character
        {"a \u0301@x", {}, false},  // a space with a combining mark still separates
        {"code ``", {}, false},
        {"code ```", {}, false},
        {"```", {}, false},
        {"code `", {}, true},
        {"code ````", {}, true},
        {"code ```c", {}, true},
        {"code ``` ", {}, true},
        {"see [[Note", kObsidian, false},
        {"see [[A]] and [[B", kObsidian, false},
        {"see [[A]] and", kObsidian, true},
        {"see [[A]", kObsidian, false},
        {"see [[Note\nnext", kObsidian, true},  // an earlier line does not count
        {"see [[Note", "com.apple.Notes", true},
        {"see [[Note", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(make(c.text, c.app).has_value(), c.request);
    }
}

TEST_P(CompletionRequestTest, EmojiSwitchedOffForTheApplicationGivesNoRequest) {
    constexpr std::string_view kApp = "com.example.chat";
    auto& overrides = AppOverridesManager::shared();
    overrides.setAppBoolOverride("emojiCompletionsDisabled", true, kApp);
    const auto offHere = make("Nice :", kApp);
    const auto elsewhere = make("Nice :", "com.example.other");
    const auto text = make("Nice day", kApp);
    overrides.clearAppBoolOverride("emojiCompletionsDisabled", kApp);
    EXPECT_FALSE(offHere);
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->completionType.kind, Kind::emoji);
    EXPECT_TRUE(text);
}

TEST_P(CompletionRequestTest, RegularRequestsHealThePartlyTypedWord) {
    struct Case {
        const char* text;
        std::optional<std::string> prompt;  // none: the whole text, nothing healed
        std::optional<std::string> prefix;
    };
    const Case cases[] = {
        {"The cat sat on the ma", "The cat sat on the", " ma"},
        {"Hello world.", std::nullopt, std::nullopt},
        {"Hello\n", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto request = make(c.text);
        ASSERT_TRUE(request);
        EXPECT_TRUE(request->completionType.isRegular());
        EXPECT_EQ(request->constraint, nullptr);
        EXPECT_EQ((std::vector<std::int64_t>{request->expansionLimit, request->prefixExpansionLimit,
                                             request->transitionExpansionLimit}),
                  (std::vector<std::int64_t>{2, 5, 5}));
        const Tokens all = tokenizer_->tokenize(c.text, false, false);
        if (!c.prompt) {
            EXPECT_EQ(request->prompt, c.text);
            EXPECT_EQ(request->promptTokens, all);
            EXPECT_FALSE(request->requiredPrefix);
            EXPECT_FALSE(request->requiredPrefixBytes);
            continue;
        }
        EXPECT_EQ(request->prompt, *c.prompt);
        EXPECT_EQ(request->requiredPrefix, c.prefix);
        ASSERT_TRUE(request->requiredPrefixBytes);
        EXPECT_EQ(*request->requiredPrefixBytes, std::vector<std::uint8_t>(c.prefix->begin(), c.prefix->end()));
        EXPECT_EQ(request->promptTokens, Tokens(all.begin(), all.begin() + request->promptTokens.size()));
    }
}

TEST_P(CompletionRequestTest, HealedBytesAreWholeCharacters) {
    struct Case {
        const char* text;
        std::optional<std::string> prefix;  // none: nothing healed
    };
    const Case cases[] = {
        {"Wir gehen \u00fcber die Br\u00fc", " Br\u00fc"},
        {"Caf\u00e9 cr\u00e8me br\u00fbl\u00e9", " br\u00fbl\u00e9"},
        {"na\u00efve co\u00f6p", " co\u00f6p"},
        {"\u65e5\u672c\u8a9e\u306e\u6587", "\u65e5\u672c\u8a9e\u306e\u6587"},  // no space: the whole text
        {"Sum \U0002070E", std::nullopt},  // byte tokens: never split inside the character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto request = make(c.text);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->requiredPrefix, c.prefix);
        if (!c.prefix) {
            EXPECT_EQ(request->prompt, c.text);
            EXPECT_FALSE(request->requiredPrefixBytes);
            continue;
        }
        EXPECT_EQ(request->prompt + *c.prefix, c.text);
        ASSERT_TRUE(request->requiredPrefixBytes);
        EXPECT_EQ(*request->requiredPrefixBytes, std::vector<std::uint8_t>(c.prefix->begin(), c.prefix->end()));
    }
}

TEST_P(CompletionRequestTest, WidthsComeFromTheSettingsUnchanged) {
    CompletionRequest::expansionLimitSetting().setValue(12);
    CompletionRequest::prefixExpansionLimitSetting().setValue(0);
    CompletionRequest::transitionExpansionLimitSetting().setValue(-3);
    const auto request = make("The cat sat on the ma");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->expansionLimit, 12);  // the search refuses it, not the request
    EXPECT_EQ(request->prefixExpansionLimit, 0);
    EXPECT_EQ(request->transitionExpansionLimit, -3);
}

TEST_P(CompletionRequestTest, EmojiRequestsEndThePromptBeforeTheTrigger) {
    struct Case {
        const char* name;
        std::string text;
        bool filtered;
        Kind kind;
        std::string prompt;
        std::string prefix;
        std::size_t replaced;
        std::int64_t width;
        bool constrained;
    };
    const Case cases[] = {
        {"a space and the trigger", "Nice :", true, Kind::emoji, "Nice", " :", 1, 9, true},
        {"the trigger alone on its line", "Nice\n:", true, Kind::emoji, "Nice\n", ":", 1, 9, true},
        {"an emoticon after a space", "Great :-)", true, Kind::emojiFixedSet, "Great", " :-)", 3, 9, true},
        {"an emoticon alone", ":-)", true, Kind::emojiFixedSet, "", ":-)", 3, 9, true},
        {"a found shortcode", "I am :smil", true, Kind::emojiSearchFiltered, "I am", " :smil", 5, 9, true},
        {"a shortcode nothing matches", "I am :zzqx", true, Kind::emojiSearchFiltered, "I am", " :zzqx", 5, 9, false},
        {"the legacy search", "I am :smil", false, Kind::emojiSearchLegacy, "I am", " :smil", 5, 5, true},
        {"an emoji before the trigger", "go " + testing::kThumbsUp + " :", true, Kind::emoji,
         "go " + testing::kThumbsUp, " :", 1, 9, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto request = make(c.text, std::nullopt, c.filtered);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->completionType.kind, c.kind);
        EXPECT_EQ(request->prompt, c.prompt);
        EXPECT_EQ(request->promptTokens, tokenizer_->tokenize(c.prompt, false, false));
        EXPECT_EQ(request->requiredPrefix, c.prefix);
        EXPECT_FALSE(request->requiredPrefixBytes);
        EXPECT_EQ(request->replacedCharacterCount(), c.replaced);
        EXPECT_EQ(request->expansionLimit, c.width);
        EXPECT_EQ(request->prefixExpansionLimit, c.width);
        EXPECT_EQ(request->transitionExpansionLimit, c.width);
        EXPECT_EQ(request->constraint != nullptr, c.constrained);
    }
}

TEST_P(CompletionRequestTest, ATriggerSettingAppliesToTheNextRequest) {
    EmojiSettings::triggerCharacter().setValue(std::string("\u00b0"));
    const auto request = make("Nice \u00b0");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->completionType.kind, Kind::emoji);
    EXPECT_EQ(request->prompt, "Nice");
    EXPECT_EQ(request->requiredPrefix, " \u00b0");
    EXPECT_EQ(request->replacedCharacterCount(), 1u);
}

TEST_P(CompletionRequestTest, WithoutEmojiListsTheRequestHasNoConstraint) {
    for (const auto name : {EmojiInventory::modifiableBaseListName, EmojiInventory::nonModifiableListName,
                            EmojiInventory::shortcodeListName}) {
        removeList(name);
    }
    EmojiInventory::resetForTesting();
    for (const std::string text : {"Nice :", "I am :smil"}) {
        SCOPED_TRACE(text);
        const auto request = make(text);
        ASSERT_TRUE(request);
        EXPECT_FALSE(request->completionType.isRegular());
        EXPECT_EQ(request->constraint, nullptr);
    }
}

TEST_P(CompletionRequestTest, AppliesTheEmojiPreferencesOfItsType) {
    EmojiSettings::preferredSkinTone().setValue(EmojiSkinTonePreference::dark);
    EmojiSettings::includeVanillaVariants().setValue(true);
    const std::uint32_t word = EmojiVariantPreferences::current().packed();
    ASSERT_NE(word, 0u);
    const std::vector<TZS> emoji = {testing::completion(" " + testing::kThumbsUp)};
    const std::vector<TZS> lines = {testing::completion(":thumbsup: " + testing::kThumbsUp)};
    struct Case {
        std::string text;
        bool filtered;
        const std::vector<TZS>* input;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"Nice :", true, &emoji, testing::textsOf(EmojiInventory::prepareEmojiCompletions(emoji, word))},
        {"Great :-)", true, &emoji, testing::textsOf(EmojiInventory::prepareEmojiCompletions(emoji, word))},
        {"I am :thu", true, &emoji, testing::textsOf(EmojiInventory::prepareEmojiCompletions(emoji, word))},
        {"I am :thu", false, &lines, testing::textsOf(EmojiInventory::prepareLegacySearchCompletions(lines, word))},
        {"I am thu", true, &emoji, testing::textsOf(emoji)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto request = make(c.text, std::nullopt, c.filtered);
        ASSERT_TRUE(request);
        EXPECT_EQ(testing::textsOf(request->applyingEmojiPreferences(*c.input)), c.expected);
    }
    // The dark tone and the plain form both reach the user.
    EXPECT_EQ(testing::textsOf(EmojiInventory::prepareEmojiCompletions(emoji, word)).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Vocabularies, CompletionRequestTest, ::testing::Values("tiny-llama3", "tiny-spm"));

}  // namespace
}  // namespace quillet
