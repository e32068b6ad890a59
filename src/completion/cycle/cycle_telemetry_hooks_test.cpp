// The cycle's telemetry hooks: the application segment, the display outcomes and episodes,
// the autocorrect counts, the acceptance sample, and the two classifiers of the accept.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "completion/cycle/decode_test_support.h"
#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/completion_manager.h"
#include "platform/concurrency/manual_runtime.h"
#include "telemetry/latency/latency_telemetry_metric_names.h"

namespace quillet {
namespace {

using Names = LatencyTelemetry::MetricNames;
using Family = LatencyTelemetry::Family;
using Record = RecordingLatencyTelemetryCollector::Record;

// Builds an expected record. Sums are empty unless given, so a test that leaves them out also
// expects that none were added.
Record record(Family family, std::vector<std::string> parts, std::map<std::string, std::int64_t> counters,
              std::map<std::string, std::int64_t> sums = {}) {
    Record r;
    r.family = family;
    r.bucketParts = std::move(parts);
    r.applied.counters = std::move(counters);
    r.applied.sums = std::move(sums);
    return r;
}

class CycleTelemetryHooksTest : public ::testing::Test {
protected:
    // The bare session gives the manager a session whose episode state the tests can read.
    CycleTelemetryHooksTest() { startBareSession(*manager_); }
    CompletionManager::CompletionResult regular() {
        auto result = testing::resultFor("Hello", {" world"});
        result.completionRequest.completionType = EmojiCompletionType::regular();
        return result;
    }
    // Records are made in spawned tasks, so the queue has to run before the collector is read;
    // without this the list would lack whatever is still waiting. The result covers everything
    // since the last clear, which is why the tests clear between steps.
    std::vector<Record> records() {
        runtime_.runUntilIdle();
        return telemetry_.collector->calls().records;
    }

    // Declared before the manager so that the runtime and the recording collector exist when it is
    // built and outlive it when the fixture is torn down.
    ManualRuntime runtime_;
    ScopedRecordingLatencyTelemetry telemetry_;
    std::shared_ptr<CompletionManager> manager_ = std::make_shared<CompletionManager>(ModelSpec{}, 4);
};

TEST_F(CycleTelemetryHooksTest, DisplayOutcomesAndEpisodes) {
    // The outcome 1 stands for a display that failed; only the cycle family's counter is expected,
    // with no episode.
    manager_->recordDisplayOutcomeTelemetry(1, regular(), "Hello", " world");
    EXPECT_EQ(records(),
              (std::vector<Record>{record(Family::cycle, {"other", "counters"}, {{Names::notDisplayed, 1}})}))
        << "no bundle identifier: the segment is other";
    telemetry_.collector->clear();

    // With an application noted, the segment is asked of the manager rather than written out, so
    // the test does not depend on how identifiers map to segments.
    sessionOf(*manager_).field.noteApplication("com.apple.Safari");
    const std::string segment = manager_->telemetryAppSegment();
    manager_->recordDisplayOutcomeTelemetry(0, regular(), "Hello", " world");
    EXPECT_EQ(records(),
              (std::vector<Record>{record(Family::acceptance, {segment, "word"}, {{Names::newEpisodes, 1}})}));
    // Asserted rather than expected, because the next line dereferences the episode.
    ASSERT_TRUE(sessionOf(*manager_).shown.suggestionEpisodes().activeEpisode);
    EXPECT_EQ(sessionOf(*manager_).shown.suggestionEpisodes().activeEpisode->drawnFullLine, "Hello world");
    telemetry_.collector->clear();
    // The person has typed " w" of the suggestion: the typed part grew and the remainder shrank,
    // yet the full line is still "Hello world".
    manager_->recordDisplayOutcomeTelemetry(0, regular(), "Hello w", "orld");
    EXPECT_TRUE(records().empty()) << "a display continuing the episode counts nothing";

    // An autocorrection or an emoji completion neither starts nor continues an episode.
    sessionOf(*manager_).shown.endEpisode();
    // The episode was ended just before, so one found after these two displays could only have
    // been started by them.
    auto corrected = regular();
    corrected.autocorrect = ACS::ACR{};
    manager_->recordDisplayOutcomeTelemetry(0, corrected, "Hello", " world");
    auto emoji = regular();
    emoji.completionRequest.completionType = EmojiCompletionType::anyEmoji();
    manager_->recordDisplayOutcomeTelemetry(0, emoji, "Hello", " world");
    EXPECT_FALSE(sessionOf(*manager_).shown.suggestionEpisodes().activeEpisode);
    EXPECT_TRUE(records().empty());
}

TEST_F(CycleTelemetryHooksTest, AutocorrectCountsAndTheAcceptanceSample) {
    manager_->recordAutocorrectShownTelemetry();
    manager_->recordAutocorrectAcceptedTelemetry();
    // The last three values are 2 words, 11 characters and the latched flag; they come back below
    // as the two sums and the latched counter.
    LatencyTelemetry::AcceptanceSample word{
        "native", LatencyTelemetry::AcceptanceKind::word, LatencyTelemetry::AcceptMode::nextWord, 2, 11, true};
    LatencyTelemetry::AcceptanceSample emoji{
        "native", LatencyTelemetry::AcceptanceKind::emoji, LatencyTelemetry::AcceptMode::fullCompletion, 1, 1, true};
    manager_->recordAcceptanceSample(word);
    manager_->recordAcceptanceSample(emoji);
    // The order follows the calls. Each record has a task of its own, so the comparison also
    // relies on the runtime running them in the order they were queued. The emoji sample carries
    // words, characters and the flag too, but only its accepted count is expected.
    const std::vector<Record> expected = {
        record(Family::acceptance, {"other", "autocorrect"}, {{Names::autocorrectShown, 1}}),
        record(Family::acceptance, {"other", "autocorrect"}, {{Names::accepted, 1}}),
        record(Family::acceptance, {"native", "word"},
               {{Names::accepted, 1}, {"mode.nextWord", 1}, {Names::latched, 1}},
               {{Names::acceptedWords, 2}, {Names::acceptedCharacters, 11}}),
        record(Family::acceptance, {"native", "emoji"}, {{Names::accepted, 1}}),
    };
    EXPECT_EQ(records(), expected);
}

TEST_F(CycleTelemetryHooksTest, WithoutACollectorNoTaskStartsAndTheEpisodeStillMoves) {
    // Puts a null collector in place of the fixture's for the length of this test.
    ScopedInstall<std::shared_ptr<LatencyTelemetryCollector>> none{&LatencyTelemetryCollector::install, nullptr};
    // Compared with a count taken beforehand rather than with zero, since setting up the manager
    // and session may have queued jobs already.
    const std::size_t before = runtime_.pendingJobs();
    manager_->recordDisplayOutcomeTelemetry(0, regular(), "Hello", " world");
    manager_->recordDisplayOutcomeTelemetry(1, regular(), "Hello", " world");
    manager_->recordAutocorrectShownTelemetry();
    manager_->recordAutocorrectAcceptedTelemetry();
    manager_->recordAcceptanceSample({});
    EXPECT_EQ(runtime_.pendingJobs(), before);
    // The first display above still opened an episode, because the episode is moved before the
    // collector is looked up.
    EXPECT_TRUE(sessionOf(*manager_).shown.suggestionEpisodes().activeEpisode);
}

TEST(CycleTelemetryClassifiersTest, AcceptanceKind) {
    using Kind = LatencyTelemetry::AcceptanceKind;
    const std::pair<EmojiCompletionType, Kind> cases[] = {
        {EmojiCompletionType::regular(), Kind::word},
        {EmojiCompletionType::none(), Kind::word},
        {EmojiCompletionType::anyEmoji(), Kind::emoji},
        {EmojiCompletionType::emojiFixedSet({"🙂"}, ":)"), Kind::emoji},
        {EmojiCompletionType::emojiSearchFiltered("smi"), Kind::emoji},
        {EmojiCompletionType::emojiSearchLegacy("smi"), Kind::emoji},
    };
    // Each type is tried twice: alone, where the type decides, and with a correction, which must
    // win over all six.
    for (const auto& [type, kind] : cases) {
        EXPECT_EQ(CompletionManager::acceptanceKind(type, std::nullopt), kind);
        EXPECT_EQ(CompletionManager::acceptanceKind(type, ACS::ACR{}), Kind::autocorrect);
    }
}

TEST(CycleTelemetryClassifiersTest, WordsAndCharacters) {
    // Each case holds the text, its words and its characters. In the second, two spaces, a, two
    // spaces, b and the line break make 7 characters, while runs of white space add no empty
    // words. In the last, 4 + 1 + 5 + 1 + 1 makes 12, the joined emoji being one character and
    // also the third word.
    const std::tuple<std::string, std::int64_t, std::int64_t> cases[] = {
        {"", 0, 0},
        {"  a  b\n", 2, 7},
        {"hello", 1, 5},
        {"one two\tthree\r\nfour", 4, 18},     // \r\n is one character
        {"\u00A0no\u2003break\u2028", 2, 10},  // Unicode white space and line separators split
        {"caf\u00E9 na\u00EFve \U0001F468\u200D\U0001F469", 3, 12},
    };
    for (const auto& [text, words, characters] : cases) {
        EXPECT_EQ(CompletionManager::countWordsAndCharacters(text), std::pair(words, characters)) << text;
    }
}

}  // namespace
}  // namespace quillet
