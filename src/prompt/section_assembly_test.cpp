#include "prompt/section_assembly.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/concurrency/manual_runtime.h"
#include "prompt/prompt_test_support.h"

namespace quillet {
namespace {

using Tokens = std::vector<std::int32_t>;
using Hard = TokenizerProtocol::HardTruncationMode;
using Mode = TokenizerProtocol::TruncationMode;

Tokens join(std::initializer_list<Tokens> parts) {
    Tokens out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}
Tokens first(const Tokens& t, std::size_t n) { return Tokens(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(n)); }
Tokens last(const Tokens& t, std::size_t n) { return Tokens(t.end() - static_cast<std::ptrdiff_t>(n), t.end()); }

class SectionAssemblyTest : public ::testing::Test {
protected:
    void SetUp() override {
        tokenizer_ = testing::generatedTokenizer("tiny-llama3");
        ASSERT_TRUE(tokenizer_);
        marker_ = tokenizer_->tokenize("\u2026", false, false);
        ASSERT_FALSE(marker_.empty());
        // Words only: no break token of any class.
        words_ = tokenizer_->tokenize(
            " alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho sigma tau", false,
            false);
        ASSERT_GT(words_.size(), 15u);
    }

    PSD section(PSID id, SectionContent content, SectionTruncation truncation, std::int64_t maxBudget = 1000,
                Tokens heading = {}, Tokens footer = {}) {
        return PSD{id, std::move(content), std::move(heading), std::move(footer), maxBudget, 1, truncation};
    }

    ManualRuntime runtime_;
    std::unique_ptr<Tokenizer> tokenizer_;
    Tokens marker_;
    Tokens words_;
};

TEST_F(SectionAssemblyTest, CutsEachSectionInItsOwnWay) {
    const Tokens heading = {11, 12};
    const Tokens footer = {13};
    const std::size_t m = marker_.size();
    struct Case {
        const char* name;
        PSD section;
        std::int64_t budget;  // the content budget: the section's own wrapping is added to the total
        Tokens expected;
    };
    const Case cases[] = {
        {"zero budget: heading and footer go too",
         section(PSID::pasteboard, SectionContent::tokens(words_), SectionTruncation::prefix(), 1000, heading, footer),
         0,
         {}},
        {"content that fits is unchanged, no marker",
         section(PSID::pasteboard, SectionContent::tokens(first(words_, 5)), SectionTruncation::hard(Hard::middle),
                 1000, heading, footer),
         5, join({heading, first(words_, 5), footer})},
        {"prefix keeps the first tokens, never a marker",
         section(PSID::pasteboard, SectionContent::tokens(words_), SectionTruncation::prefix()), 6, first(words_, 6)},
        {"hard at the marker's length: absent",
         section(PSID::pasteboard, SectionContent::tokens(words_), SectionTruncation::hard(Hard::tail), 1000, heading),
         static_cast<std::int64_t>(m),
         {}},
        {"hard tail", section(PSID::pasteboard, SectionContent::tokens(words_), SectionTruncation::hard(Hard::tail)),
         static_cast<std::int64_t>(m + 4), join({first(words_, 4), marker_})},
        {"hard head", section(PSID::pasteboard, SectionContent::tokens(words_), SectionTruncation::hard(Hard::head)),
         static_cast<std::int64_t>(m + 4), join({marker_, last(words_, 4)})},
        {"hard middle with an odd k keeps one more before the marker",
         section(PSID::pasteboard, SectionContent::tokens(words_), SectionTruncation::hard(Hard::middle)),
         static_cast<std::int64_t>(m + 5), join({first(words_, 3), marker_, last(words_, 2)})},
        {"hard middle with k of 1",
         section(PSID::pasteboard, SectionContent::tokens(words_), SectionTruncation::hard(Hard::middle)),
         static_cast<std::int64_t>(m + 1), join({first(words_, 1), marker_})},
        {"semantic tail without breaks: exactly the first tokens",
         section(PSID::afterCursor, SectionContent::tokens(words_), SectionTruncation::semantic(Mode::tail, 0.85)), 7,
         first(words_, 7)},
        {"semantic head without breaks: exactly the last tokens",
         section(PSID::beforeCursor, SectionContent::tokens(words_), SectionTruncation::semantic(Mode::head, 0.85)), 7,
         last(words_, 7)},
        {"empty content: absent with its wrapping",
         section(PSID::pasteboard, SectionContent::tokens({}), SectionTruncation::prefix(), 1000, heading, footer),
         10,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto wrapping = static_cast<std::int64_t>(c.section.heading.size() + c.section.footer.size());
        const std::int64_t requested = c.section.content.tokenCount();
        std::vector<PSD> sections;
        sections.push_back(c.section);
        // The wrapping is granted only with some content budget beyond it.
        const std::int64_t total = c.budget == 0 ? 0 : c.budget + wrapping;
        const PAO outcome = PAO::assemble(std::move(sections), *tokenizer_, total, std::nullopt);
        ASSERT_EQ(outcome.sections.size(), 1u);
        ASSERT_EQ(outcome.allocations.size(), 1u);
        ASSERT_EQ(outcome.budgetOutcomes.size(), 1u);
        EXPECT_EQ(outcome.sections[0].tokens, c.expected);
        EXPECT_EQ(outcome.budgetOutcomes[0],
                  (PAO::SectionBudgetOutcome{c.section.id, requested, std::min(c.budget, requested)}));
    }
}

TEST_F(SectionAssemblyTest, CustomContentIsCutByItsOwnerEvenWhenItFits) {
    std::vector<std::int64_t> calls;
    auto owner = [&](Tokens result) {
        return SectionContent::custom(4, [&calls, result](std::int64_t budget) {
            calls.push_back(budget);
            return result;
        });
    };
    std::vector<PSD> sections;
    sections.push_back(
        section(PSID::beforeCursor, owner({1, 2, 3, 4}), SectionTruncation::hard(Hard::tail), 1000, {7}, {8}));
    sections.push_back(section(PSID::pasteboard, owner({}), SectionTruncation::prefix(), 1000, {7}, {8}));
    const PAO outcome = PAO::assemble(std::move(sections), *tokenizer_, 100, std::nullopt);
    EXPECT_EQ(calls, (std::vector<std::int64_t>{4, 4}));  // each once, with its content budget
    EXPECT_EQ(outcome.sections[0].tokens, (Tokens{7, 1, 2, 3, 4, 8}));
    EXPECT_TRUE(outcome.sections[1].tokens.empty());  // returned nothing: absent, wrapping too
    EXPECT_EQ(outcome.budgetOutcomes[1], (PAO::SectionBudgetOutcome{PSID::pasteboard, 4, 4}));
}

TEST_F(SectionAssemblyTest, ReportsEverySectionInInputOrder) {
    std::vector<PSD> sections;
    sections.push_back(section(PSID::screenshot, SectionContent::tokens(words_), SectionTruncation::prefix(), 1000));
    sections.push_back(section(PSID::pasteboard, SectionContent::tokens({}), SectionTruncation::prefix(), 1000, {5}));
    sections.push_back(section(PSID::screenshot, SectionContent::tokens({1, 2}), SectionTruncation::prefix(), 1000));
    sections[0].priority = 0;  // served last: gets nothing
    const std::size_t n = words_.size();
    const PAO outcome = PAO::assemble(std::move(sections), *tokenizer_, 3, 64);
    ASSERT_EQ(outcome.sections.size(), 3u);
    ASSERT_EQ(outcome.allocations.size(), 3u);
    ASSERT_EQ(outcome.budgetOutcomes.size(), 3u);
    EXPECT_EQ(outcome.budgetOutcomes[0],
              (PAO::SectionBudgetOutcome{PSID::screenshot, static_cast<std::int64_t>(n), 0}));
    EXPECT_EQ(outcome.budgetOutcomes[1], (PAO::SectionBudgetOutcome{PSID::pasteboard, 0, 0}));
    // The first section with the id, although it is empty; a missing id gives nothing.
    EXPECT_TRUE(PAO::sectionTokens(PSID::screenshot, outcome.sections).empty());
    EXPECT_EQ(outcome.sections[2].tokens, (Tokens{1, 2}));
    EXPECT_TRUE(PAO::sectionTokens(PSID::nearBeforeCursor, outcome.sections).empty());
}

TEST_F(SectionAssemblyTest, ContentThatFitsIsMovedNotCopied) {
    Tokens content = words_;
    const std::int32_t* storage = content.data();
    std::vector<PSD> sections;
    sections.push_back(section(PSID::beforeCursor, SectionContent::tokens(std::move(content)),
                               SectionTruncation::semantic(Mode::head, 0.85)));
    const PAO outcome = PAO::assemble(std::move(sections), *tokenizer_, 1000, 32);
    EXPECT_EQ(outcome.sections[0].tokens, words_);
    EXPECT_EQ(outcome.sections[0].tokens.data(), storage);
}

TEST(SectionTruncationApply, EmptyOrNonPositiveBudgetGivesNothing) {
    ManualRuntime runtime;
    auto tokenizer = testing::generatedTokenizer("tiny-llama3");
    ASSERT_TRUE(tokenizer);
    for (const std::int64_t budget : {0, -3}) {
        EXPECT_TRUE(SectionTruncation::apply({1, 2, 3}, budget, SectionTruncation::prefix(), *tokenizer).empty());
    }
    EXPECT_TRUE(SectionTruncation::apply({}, 5, SectionTruncation::hard(Hard::head), *tokenizer).empty());
}

}  // namespace
}  // namespace quillet
