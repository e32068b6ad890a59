#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "completion/cycle/decode_test_support.h"
#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/completion_manager.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/concurrency/task.h"
#include "runtime/completion_manager_actor.h"
#include "runtime/runtime_test_support.h"

namespace quillet {
namespace {

using Found = CompletionManager::WordAlternativesFound;
using Source = CompletionManager::WordAlternativesSource;

TEST(WordAlternativesLookupTest, ShortWords) {
    struct Case {
        std::vector<std::string> words;
        std::optional<std::string> text;
        bool allShort;
    };
    for (const Case& c : std::vector<Case>{
             {{"a", "b"}, std::nullopt, true},
             {{" a", ",b"}, std::nullopt, true},  // counted from the first word character
             {{"a", "be"}, std::nullopt, false},
             {{"a", "b"}, "t", false},  // a typed prefix makes them long enough
             {{"", "."}, "t", true},    // no word character: 1 + 0
             {{"\U0001F600", "x"}, std::nullopt, true},
         }) {
        EXPECT_EQ(CompletionManager::allWordAlternativesShort(c.words, c.text), c.allShort) << c.words[1];
    }
}

class WordAlternativesLookupRunTest : public ::testing::Test {
protected:
    std::optional<Found> lookUp(std::optional<Found> answer, bool newerCycle = false) {
        Source source;
        source.search = [this, answer, newerCycle]() -> Task<std::optional<Found>> {
            if (newerCycle) ++manager_->latestUpdateCycleToken;
            co_return answer;
        };
        source.filter = [](std::vector<std::string> words) {
            std::erase(words, std::string(" damn"));
            return words;
        };
        source.readTypedLineAfresh = [] { return std::optional<Bytes>(testing::bytesOf("I saw")); };
        auto task = Task<std::optional<Found>>::spawn(
            CompletionManagerActor::shared(), [this, source]() { return manager_->loadWordAlternatives(source); });
        runtime_.runUntilIdle();
        return task.get();
    }

    ManualRuntime runtime_;
    testing::ScopedModelsFolder models_;
    std::shared_ptr<CompletionManager> manager_ =
        std::make_shared<CompletionManager>(testing::specNamed("tiny-llama3"), 4);
};

TEST_F(WordAlternativesLookupRunTest, KeptOnThePreviousCompletionOrDropped) {
    sessionOf(*manager_).shown.serve(testing::resultFor("I saw", {" the"}));
    const Found found{{" the", " a", " damn"}, std::nullopt};
    const auto kept = lookUp(found);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->words, (std::vector<std::string>{" the", " a"}));
    EXPECT_EQ(sessionOf(*manager_).shown.servedResult()->wordAlternatives, kept->words);
    EXPECT_EQ(manager_->wordAlternativesBaseLine, testing::bytesOf("I saw"));

    sessionOf(*manager_).shown.noteWordAlternatives({"old"});
    manager_->wordAlternativesBaseLine.reset();
    for (const auto& [answer, newer] : std::vector<std::pair<std::optional<Found>, bool>>{
             {std::nullopt, false},
             {Found{{" the", " damn"}, std::nullopt}, false},  // one left after the filter
             {Found{{"a", "b"}, std::nullopt}, false},         // all single characters
             {found, true},                                    // a newer cycle started
         }) {
        EXPECT_FALSE(lookUp(answer, newer));
        EXPECT_EQ(sessionOf(*manager_).shown.servedResult()->wordAlternatives, std::vector<std::string>{"old"});
        EXPECT_FALSE(manager_->wordAlternativesBaseLine);
    }

    sessionOf(*manager_).shown.forgetServedResult();
    EXPECT_TRUE(lookUp(found)) << "returned without a previous completion";
    EXPECT_TRUE(manager_->wordAlternativesBaseLine);
}

}  // namespace
}  // namespace quillet
