// The general-information block and the context sections, with a tokenizer of one token per
// byte so that the block's text can be read back.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "completion/manager/completion_manager.h"
#include "platform/concurrency/manual_runtime.h"
#include "prompt/prompt_coordinator.h"
#include "prompt/prompt_templates.h"
#include "runtime/fake_tokenizer_test_support.h"

namespace quillet {
namespace {

using App = PromptCoordinator::Context::AppProperties;

class GeneralInformationTest : public ::testing::Test {
protected:
    GeneralInformationTest() {
        templates.context.osLanguagesString = "Languages: en";
        templates.wrapping.generalInfo = {"<info>\n", "\n</info>"};
    }

    // The block's lines after the date line.
    std::string block(const App& app, bool omitPersonalLines = false, std::optional<std::int64_t> max = {}) {
        const auto tokens =
            CompletionManager::environmentContextDescription(date, app, omitPersonalLines, max, tokenizer, templates);
        std::string text = *tokenizer.detokenize(tokens, false, false);
        const std::string head = templates.wrapping.generalInfo.before + PromptCoordinator::dateLine(date);
        EXPECT_EQ(text.rfind(head, 0), 0u) << text;
        return text.substr(head.size());
    }

    ManualRuntime runtime;
    testing::FakeTokenizer tokenizer;
    PromptTemplates templates = PromptTemplates::makeDefault();
    Date date{1736154000};
};

TEST_F(GeneralInformationTest, LinesAppearOnlyWhenTheyAddSomething) {
    App app;
    app.bundleIdentifier = "com.example.mail";
    app.osUsername = "Ada Lovelace (ada)";
    app.name = "Mail";
    app.windowTitle = "Inbox";
    app.url = "https://www.Example.com/inbox";
    EXPECT_EQ(block(app),
              "\nLanguages: en\nMy name: Ada Lovelace (ada)\nActive app: Mail\nWindow title: Inbox\n"
              "Domain: example.com\n</info>");

    struct Case {
        const char* name;
        std::optional<std::string> windowTitle;
        std::optional<std::string> typingContext;
        std::string expected;
    };
    const Case cases[] = {
        {"title equal to the name", "Mail", std::nullopt, "\nActive app: Mail\nDomain: example.com\n</info>"},
        {"title equal to the typing context, host too", "example.com", "example.com",
         "\nActive app: Mail\nContext in which I am typing (e.g. domain/contact/channel/document): example.com\n"
         "</info>"},
        // "é" written precomposed and decomposed is one text.
        {"canonically equal title", "Caf\u00e9", "Cafe\u0301",
         "\nActive app: Mail\nDomain: example.com\n"
         "Context in which I am typing (e.g. domain/contact/channel/document): Cafe\u0301\n</info>"},
    };
    for (const Case& c : cases) {
        App variant = app;
        variant.windowTitle = c.windowTitle;
        variant.typingContext = c.typingContext;
        EXPECT_EQ(block(variant, true), c.expected) << c.name;
    }
}

TEST_F(GeneralInformationTest, LongTitlesAreShortenedInTheMiddleAndTheBlockCutToItsMaximum) {
    App app;
    app.windowTitle = std::string(60, 'a') + std::string(90, 'b');
    const std::string line = block(app, true);
    const std::string title = line.substr(std::string("\nWindow title: ").size());
    EXPECT_EQ(title.rfind(std::string(49, 'a') + "\u2026" + std::string(50, 'b'), 0), 0u) << title;

    const auto whole =
        CompletionManager::environmentContextDescription(date, app, true, std::nullopt, tokenizer, templates);
    const auto cut = CompletionManager::environmentContextDescription(date, app, true, 10, tokenizer, templates);
    EXPECT_EQ(cut, std::vector<std::int32_t>(whole.begin(), whole.begin() + 10));
}

TEST(ContextExtrasTest, TheEarlierInputBudgetFollowsTheStrengthAndAnEmptySectionHasNoLengths) {
    const std::pair<std::int64_t, std::int64_t> budgets[] = {{0, 200},  {10, 320}, {20, 440}, {30, 560},
                                                             {40, 680}, {50, 800}, {90, 800}, {-10, 200}};
    for (const auto& [raw, budget] : budgets)
        EXPECT_EQ(CompletionManager::previousInputTokenBudget(raw), budget) << raw;

    ManualRuntime runtime;
    testing::FakeTokenizer tokenizer;
    PromptTemplates templates = PromptTemplates::makeDefault();
    templates.wrapping.previousUserInputs = {"<prev>", "</prev>"};
    templates.wrapping.pasteboard = {"<clip>", "</clip>"};
    const auto none = CompletionManager::buildContextExtras({}, testing::FakeTokenizer::bytes("copied"), {}, {}, {},
                                                            tokenizer, templates, 600);
    EXPECT_TRUE(none.previousUserInputs.empty());
    EXPECT_EQ(none.previousUserInputsHeadingLength, 0);
    EXPECT_TRUE(none.previousUserInputExampleLengths.empty());
    EXPECT_EQ(none.previousUserInputsFooterLength, 0);
    EXPECT_EQ(none.pasteboard, testing::FakeTokenizer::bytes("<clip>copied</clip>"));

    const auto two =
        CompletionManager::buildContextExtras({"first one", "second"}, {}, {}, {}, {}, tokenizer, templates, 600);
    EXPECT_EQ(two.previousUserInputs, testing::FakeTokenizer::bytes("<prev>first one\n\nsecond\n\n</prev>"));
    EXPECT_EQ(two.previousUserInputsHeadingLength, 6);
    EXPECT_EQ(two.previousUserInputExampleLengths, (std::vector<std::int64_t>{11, 8}));
    EXPECT_EQ(two.previousUserInputsFooterLength, 7);
    EXPECT_TRUE(two.pasteboard.empty()) << "an empty section is left out with its heading";
}

TEST(PrefetchStateTest, TheDescriptionCarriesNoText) {
    const std::vector<std::int32_t> tokens(12, 7);
    EXPECT_EQ(CompletionManager::prefetchStateDescription(tokens, true, {"my secret note"}, std::vector<PCH>(3)), "");
    EXPECT_EQ(CompletionManager::prefetchStateDescription({}, false, {}, std::nullopt), "");
}

}  // namespace
}  // namespace quillet
