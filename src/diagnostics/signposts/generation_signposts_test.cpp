/*
 * These tests call the signpost events for prompt loading, generation, batch decoding, parking,
 * resets and context creation, then compare the recorded message with its exact expected text.
 * Plain structs play the engine's sequences, parked entries and managers, and a fake cell counter
 * returns fixed numbers and remembers how it was asked. Most tests hand a table of cases to the
 * fixture's runner, which clears the records before each call so that a message belongs to one
 * event. The expected strings therefore pin the number, order and formatting of an event's values.
 */
#include "diagnostics/signposts/generation_signposts.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/signposts/signpost_test_support.h"
#include "runtime/cache_cell_counts.h"
#include "runtime/tokenized_string.h"

namespace quillet {
namespace {

// Stand-ins with the engine's field names.
struct Sequence {
    std::int32_t sequenceIndex = 0;
    TZS tokenizedString;
    std::int64_t validCount = 0;
    std::optional<std::vector<int>> chunkLayout;
};

// Builds a sequence from sizes alone, since the expected messages show only counts: tokens and
// layout elements are value-initialised. An empty `chunks` leaves the layout absent, while 0
// creates a layout that is present but has no elements.
Sequence sequence(std::int32_t index, std::size_t tokens, std::int64_t valid, std::optional<std::size_t> chunks) {
    Sequence s{index, {}, valid, std::nullopt};
    s.tokenizedString.tokens.resize(tokens);
    // The parentheses matter: they give a vector of `*chunks` zeros, where braces would give a
    // single element holding that number.
    if (chunks) s.chunkLayout = std::vector<int>(*chunks);
    return s;
}

// The tests fill this by position, so the field order is part of every initialiser. Swapping the
// two generation fields would still compile, as both are 64-bit integers.
struct ParkedEntry {
    std::int64_t id = 0;
    std::int32_t seqId = 0;
    std::vector<std::int32_t> tokens;
    std::int64_t tail = 0;
    std::int64_t generation = 0;
    std::int64_t lastMatchedGeneration = 0;
};

struct ParkedStore {
    std::vector<ParkedEntry> entries;
};

struct SequenceManager {
    std::vector<Sequence> allSequences;
    std::int64_t currentGeneration = 0;
    std::int64_t fastForwardedTokenCount = 0;
    // Null until a test creates it, which lets the reset event be checked both without a store and
    // with one.
    std::unique_ptr<ParkedStore> parkedStore;
};

struct ParkAttempt {
    bool coveredByLive = false;
    std::int64_t dedupDropped = 0;
    std::int64_t pinsAdded = 0;
    std::int64_t pinsSkippedAtCap = 0;
};

struct ResultCache {
    std::int64_t hitDepthMax = 0;
    // The parentheses make five zeroed counters, not one counter with the value 5. Tests replace
    // the vector with longer and shorter ones.
    std::vector<std::int64_t> hitDepthBuckets = std::vector<std::int64_t>(5);
};

// The two answers are fixed at 300 and 11, so a count taken from here is easy to spot in a
// message.
class FakeCells final : public CacheCellCounts {
public:
    std::uint32_t usedCells() const override {
        ++usedCalls;
        return used;
    }
    std::uint32_t countCells(std::span<const std::int32_t> ids) const override {
        // Copies the ids, because a span does not own them and the caller's storage may be gone
        // when the test looks.
        asked.emplace_back(ids.begin(), ids.end());
        return 11;
    }
    std::uint32_t used = 300;
    // Mutable because the interface's methods are const, yet the fake has to record calls made
    // through them.
    mutable int usedCalls = 0;
    mutable std::vector<std::vector<std::int32_t>> asked;
};

class GenerationSignpostTest : public testing::SignpostTest {
protected:
    void SetUp() override {
        SignpostTest::SetUp();
        // One switch is enough for the events to gather and record their values; with both off
        // there would be no message to compare.
        setSwitches(true, false);
    }

    struct Case {
        const char* name;
        std::function<void()> call;
        std::string message;
    };
    // Runs the cases in order. A mismatch is a non-fatal failure labelled with the case's name, so
    // the remaining rows still run.
    void run(const std::vector<Case>& cases) {
        for (const auto& c : cases) {
            clearRecords();
            c.call();
            EXPECT_EQ(onlyMessage(), c.message) << c.name;
        }
    }

    // GoogleTest builds a new fixture for each test, so the call counter and the recorded ids
    // start empty every time.
    FakeCells cells_;
};

TEST_F(GenerationSignpostTest, PromptLoadingGathersSequenceFactsAndUsedCells) {
    const std::vector<std::int32_t> prompt(40);
    const auto chunked = sequence(2, 30, 25, 3);
    const auto unchunked = sequence(3, 10, 10, std::nullopt);
    // A present layout with no elements is logged as 0, whereas the absent layout of the sequence
    // above is logged as -1.
    const auto emptyLayout = sequence(4, 0, 0, 0);
    // Start times are offsets from this one reading: 0.002 s earlier is expected as 2 ms and 1 s
    // earlier as 1000 ms.
    const double absolute = CFAbsoluteTimeGetCurrent();
    // Texts are joined by single spaces, and an empty text keeps its place, which leaves two
    // spaces between "chunk:1" and "tail".
    const std::vector<std::string> none, two{"a", "b"}, three{"chunk:1", "", "tail"};

    run({
        {"promptLoadStep1", [&] { Signposts::promptLoadStep1(prompt, 20, chunked, &cells_); },
         "promptLoadStep1 40 20 30 25 3 300"},
        {"promptLoadStep3 without layout", [&] { Signposts::promptLoadStep3(prompt, 0, unchunked, &cells_); },
         "promptLoadStep3 40 0 10 10 -1 300"},
        {"promptLoadStep1 without memory", [&] { Signposts::promptLoadStep1(prompt, 1, emptyLayout, nullptr); },
         "promptLoadStep1 40 1 0 0 0 0"},
        {"promptLoadStep5", [] { Signposts::promptLoadStep5(""); }, R"(promptLoadStep5 "")"},
        {"promptLoadStep6", [&] { Signposts::promptLoadStep6(unchunked, absolute - 0.002); }, "promptLoadStep6 -1 2 0"},
        {"promptLoadStep8", [&] { Signposts::promptLoadStep8(prompt, chunked, absolute); },
         "promptLoadStep8 40 25 0 0"},
        {"promptLoadStep4", [&] { Signposts::promptLoadStep4(prompt, absolute - 1); }, "promptLoadStep4 40 1000 0"},
        {"promptLoadStep9 none", [&] { Signposts::promptLoadStep9(none); }, R"(promptLoadStep9 "")"},
        {"promptLoadStep9 two", [&] { Signposts::promptLoadStep9(two); }, R"(promptLoadStep9 "a b")"},
        {"promptLoadStep9 with an empty text", [&] { Signposts::promptLoadStep9(three); },
         R"(promptLoadStep9 "chunk:1  tail")"},
        {"promptLoadStep10", [&] { Signposts::promptLoadStep10(prompt, chunked); }, "promptLoadStep10 40 25 15"},
        {"promptLoadStep2", [&] { Signposts::promptLoadStep2(17.25, prompt, true, false); },
         "promptLoadStep2 17.25 40 1 0"},
    });
    // Two cases pass the counter and the third passes null, which logs 0, so each event asks for
    // the used cells exactly once.
    EXPECT_EQ(cells_.usedCalls, 2);
}

TEST_F(GenerationSignpostTest, SearchEventsFollowTheArithmeticAndCountingRules) {
    const std::vector<int> five(5), two(2);
    // An absent second array is counted as 0 here, unlike an absent chunk layout, which becomes
    // -1.
    const std::optional<std::vector<int>> absent, present = std::vector<int>(3);
    ParkedEntry entry{9, 4, std::vector<std::int32_t>(12), 2, 5, 3};
    // Five counters are logged whatever the vector holds: the sixth, 99, is dropped here, and the
    // two-element vector below is padded with three zeros.
    ResultCache cache{6, {1, 2, 3, 4, 5, 99}};
    ResultCache shortCache{1, {7, 8}};
    const std::int64_t a = 10, c = -2;
    const std::int32_t b = -5;

    // The rounding rows match a division by 1024 that truncates: -1536 is -1.5 and gives -1, where
    // rounding down would give -2, and 2047 gives 1.
    run({
        {"generationStep1 absent second", [&] { Signposts::generationStep1(five, absent, [] { return true; }); },
         "generationStep1 5 0 1 0"},
        {"generationStep1 present second", [&] { Signposts::generationStep1(two, present, [] { return false; }); },
         "generationStep1 2 3 0 0"},
        {"generationStep2",
         [&] {
             Signposts::generationStep2(1, 2, -1536, 4, &cells_, {5, 6, 7, 8, 9}, 0);
         },
         "generationStep2 1 2 -1 4 300 5 6 7 8 9 0"},
        {"generationStep2 rounds toward zero", [&] { Signposts::generationStep2(0, 0, 2047, 0, nullptr, {}, 12); },
         "generationStep2 0 0 1 0 0 0 0 0 0 0 12"},
        {"generationStep3", [&] { Signposts::generationStep3(cache, 10, 11, 12); },
         "generationStep3 6 1 2 3 4 5 10 11 12"},
        {"generationStep3 with fewer counters", [&] { Signposts::generationStep3(shortCache, 0, 0, 0); },
         "generationStep3 1 7 8 0 0 0 0 0 0"},
        {"generationStep4", [&] { Signposts::generationStep4(entry, 8, &cells_); },
         R"(generationStep4 9 4 "" "" 3 12 2 5 11)"},
        {"generationStep6", [&] { Signposts::generationStep6(two, a, b, c); }, "generationStep6 2 10 -5 -2"},
    });
    // The only count by id comes from the parked entry's event, which asks once with a list
    // holding just the entry's `seqId`, 4.
    EXPECT_EQ(cells_.asked, (std::vector<std::vector<std::int32_t>>{{4}}));
}

TEST_F(GenerationSignpostTest, BatchDecodingParkingAndResets) {
    const auto live = sequence(6, 20, 14, 2);
    ParkedEntry entry{21, 7, std::vector<std::int32_t>(18), 5, 40, 38};
    // The three sequences hold 0, 10 and 6 tokens, of which 0, 8 and 6 are valid. The reset event
    // therefore shows 3 sequences, 2 of them not empty, 14 valid tokens and 16 tokens in total.
    SequenceManager manager;
    manager.currentGeneration = 44;
    manager.allSequences.push_back(sequence(0, 0, 0, std::nullopt));
    manager.allSequences.push_back(sequence(1, 10, 8, 1));
    manager.allSequences.push_back(sequence(2, 6, 6, std::nullopt));
    const std::vector<int> batch(9), empty;
    // The decode event shows -2 and 9, the smallest and largest of these; with empty arrays each
    // of the last three values is -1.
    const std::vector<std::int32_t> positions{4, -2, 9};
    const std::vector<std::int64_t> ends{3};
    const std::int64_t readLater = 77;
    // Logged as 1 2 3 1 at the end of the fork event, after 18 tokens, the 13 left without the
    // tail (18 - 5) and the tail of 5.
    const ParkAttempt attempt{true, 2, 3, 1};

    run({
        {"batchDecodeStep1", [&] { Signposts::batchDecodeStep1(live, entry, manager, 4, batch, 2); },
         R"(batchDecodeStep1 6 21 "" "" 4 4 7 4 4)"},
        {"batchDecodeStep2", [&] { Signposts::batchDecodeStep2(entry, 12); }, "batchDecodeStep2 7 12"},
        {"batchDecodeStep4", [&] { Signposts::batchDecodeStep4(1, 2, 3, 4, readLater, positions, ends); },
         "batchDecodeStep4 1 2 3 4 77 -2 9 3"},
        {"batchDecodeStep4 empty arrays", [&] { Signposts::batchDecodeStep4(0, 0, 0, 0, readLater, empty, empty); },
         "batchDecodeStep4 0 0 0 0 77 -1 -1 -1"},
        {"sequenceForkStep1", [&] { Signposts::sequenceForkStep1(entry, 18, attempt); },
         R"(sequenceForkStep1 21 7 "" "" 18 13 5 1 2 3 1)"},
        {"memoryResetStep1 without a parked store", [&] { Signposts::memoryResetStep1("focus", &cells_, manager); },
         R"(memoryResetStep1 "focus" 300 3 2 14 16 1 0)"},
        {"memoryResetStep2", [] { Signposts::memoryResetStep2("focus", 3); }, R"(memoryResetStep2 "focus" 3)"},
        {"sequenceStateEvent",
         [] {
             Signposts::sequenceStateEvent(std::vector<std::string>{"keep", "move:2"});
         },
         R"(sequenceStateEvent "keep move:2")"},
    });

    // With a store of four entries the last value changes from 0 to 4, and the null cell counter
    // turns 300 into 0.
    manager.parkedStore = std::make_unique<ParkedStore>();
    manager.parkedStore->entries.resize(4);
    clearRecords();
    Signposts::memoryResetStep1("", nullptr, manager);
    EXPECT_EQ(onlyMessage(), R"(memoryResetStep1 "" 0 3 2 14 16 1 4)");
}

// The engine holds its sequences by shared pointer: the events read through it.
struct SharedSequenceManager {
    std::vector<std::shared_ptr<Sequence>> allSequences;
    std::int64_t currentGeneration = 0;
    std::unique_ptr<ParkedStore> parkedStore;
};

// Repeats two earlier cases with the same numbers and expects identical text, so holding sequences
// by pointer must not alter a message.
TEST_F(GenerationSignpostTest, SequencesHeldBySharedPointerAreReadThroughIt) {
    SharedSequenceManager manager;
    manager.currentGeneration = 44;
    manager.allSequences.push_back(std::make_shared<Sequence>(sequence(0, 0, 0, std::nullopt)));
    manager.allSequences.push_back(std::make_shared<Sequence>(sequence(1, 10, 8, 1)));
    manager.allSequences.push_back(std::make_shared<Sequence>(sequence(2, 6, 6, std::nullopt)));
    const auto live = std::make_shared<Sequence>(sequence(6, 20, 14, 2));
    ParkedEntry entry{21, 7, std::vector<std::int32_t>(18), 5, 40, 38};
    const std::vector<int> batch(9);
    run({
        {"memoryResetStep1", [&] { Signposts::memoryResetStep1("focus", &cells_, manager); },
         R"(memoryResetStep1 "focus" 300 3 2 14 16 1 0)"},
        {"batchDecodeStep1", [&] { Signposts::batchDecodeStep1(live, entry, manager, 4, batch, 2); },
         R"(batchDecodeStep1 6 21 "" "" 4 4 7 4 4)"},
    });
}

TEST_F(GenerationSignpostTest, TheParkedTokenTextIsRenderedButOnlyItsLengthIsLogged) {
    ParkedEntry entry{5, 1, {}, 0, 0, 0};
    int rendered = 0;
    // The callable must run exactly once, and its 15-character result may reach the record only as
    // a length.
    Signposts::sequenceForkStep2(entry, [&] {
        ++rendered;
        return std::string("my secret draft");
    });
    EXPECT_EQ(rendered, 1);
    // The custom delimiter is needed because the expected text itself contains a parenthesis
    // followed by a quote, which would end a plain raw string early.
    EXPECT_EQ(onlyMessage(), R"x(sequenceForkStep2 5 "(15 characters)")x");
}

TEST_F(GenerationSignpostTest, ContextCreationDoublesTheSizeForSlidingWindowModels) {
    const Signposts::ContextCreatedSizes sizes{1020, 4, 18, 0, 3};
    // Passed as a callable, not as a value; its two integers and four flags close the message as
    // 128 40 1 0 1 1.
    auto settings = [] { return Signposts::ContextCreatedSettings{{128, 40}, {true, false, true, true}}; };
    // Both rows share every input except the name and the sliding-window flag, so the second size
    // alone shows the rule: 1452 becomes 2904 with the flag and stays 1452 without it.
    run({
        {"sliding window", [&] { Signposts::contextCreatedEvent("tiny-gemma", 1452, true, sizes, settings); },
         R"(contextCreatedEvent "tiny-gemma" "" 1452 2904 1020 4 18 0 3 128 40 1 0 1 1)"},
        {"full attention", [&] { Signposts::contextCreatedEvent("tiny-llama", 1452, false, sizes, settings); },
         R"(contextCreatedEvent "tiny-llama" "" 1452 1452 1020 4 18 0 3 128 40 1 0 1 1)"},
    });
}

}  // namespace
}  // namespace quillet
