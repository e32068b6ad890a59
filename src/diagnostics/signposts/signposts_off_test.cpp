// With every switch off, no event may run a closure, ask an object for a value, count cells
// or allocate. The allocations of the test thread are counted by replacing operator new for
// this test executable (counting only while a test asks for it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "diagnostics/signposts/field_tracking_signposts.h"
#include "diagnostics/signposts/generation_signposts.h"
#include "diagnostics/signposts/signpost_events.h"
#include "diagnostics/signposts/signpost_intervals.h"
#include "diagnostics/signposts/signpost_test_support.h"
#include "runtime/cache_cell_counts.h"
#include "runtime/tokenized_string.h"

namespace {
thread_local bool countingAllocations = false;
thread_local std::size_t allocationCount = 0;
}  // namespace

namespace {
void* counted(std::size_t size) noexcept {
    if (countingAllocations) ++allocationCount;
    return std::malloc(size ? size : 1);
}
}  // namespace

// Every plain form, so that no allocation meets a deallocation of another allocator. The
// aligned forms stay the library's own, in pairs.
void* operator new(std::size_t size) {
    if (void* p = counted(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = counted(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace quillet {
namespace {

struct Sequence {
    std::int32_t sequenceIndex = 0;
    TZS tokenizedString;
    std::int64_t validCount = 0;
    std::optional<std::vector<int>> chunkLayout;
};
struct ParkedEntry {
    std::int64_t id = 0;
    std::int32_t seqId = 0;
    std::vector<std::int32_t> tokens;
    std::int64_t tail = 0, generation = 0, lastMatchedGeneration = 0;
};
struct ParkedStore {
    std::vector<ParkedEntry> entries;
};
struct SequenceManager {
    std::vector<Sequence> allSequences;
    std::int64_t currentGeneration = 0;
    std::optional<ParkedStore> parkedStore;
};
struct ParkAttempt {
    bool coveredByLive = false;
    std::int64_t dedupDropped = 0, pinsAdded = 0, pinsSkippedAtCap = 0;
};
struct ResultCache {
    std::int64_t hitDepthMax = 0;
    std::vector<std::int64_t> hitDepthBuckets = std::vector<std::int64_t>(5);
};

// Counts every question it is asked.
class SpyCells final : public CacheCellCounts {
public:
    std::uint32_t usedCells() const override { return ++asked, 1; }
    std::uint32_t countCells(std::span<const std::int32_t>) const override { return ++asked, 1; }
    mutable int asked = 0;
};
class SpySegments final : public Signposts::ApplicationSegments {
public:
    bool isKnownApplication(std::string_view) const override { return ++asked, true; }
    std::string segmentName(std::string_view) const override { return ++asked, std::string(); }
    mutable int asked = 0;
};

class SignpostsOffTest : public testing::SignpostTest {
protected:
    // Runs every event once, each with a spy wherever a value would be looked up.
    void runEveryEvent() {
        const auto facts = [this] { return ++spyCalls, Signposts::CompletionManagerFacts{}; };
        const auto text = [this] { return ++spyCalls, std::string("t"); };
        const auto flag = [this] { return ++spyCalls, true; };
        const auto bundle = [this] { return ++spyCalls, std::optional<std::string>("b"); };
        const auto settings = [this] { return ++spyCalls, Signposts::ContextCreatedSettings{}; };
        const std::int64_t ref = 1;
        const std::int32_t ref32 = 1;
        const std::uint8_t byte = 1;
        const double reals = 0.5;

        Signposts::event(text);
        Signposts::cycleDuration(text);
        Signposts::pointEvent();
        Signposts::batchDecodeStep3(1, 2, 3, list_);
        Signposts::promptLoadStep7(0);
        Signposts::promptLoadStep11(1);
        Signposts::promptLoadStep12(ref, ref, 1, reals, 0);
        Signposts::decodeJobEvent(1);
        Signposts::telemetryEvent1(Signposts::CycleOutcome::hidden, std::nullopt, false);
        Signposts::cycleStep(0);
        Signposts::generationStep5(ref, ref32, ref);
        Signposts::servedInFlight(1);
        Signposts::acceptEvent(Signposts::AcceptanceKind::word, byte, 1, 2);

        Signposts::observeStopEvent(true, facts);
        Signposts::observeStartStep1(true, facts);
        Signposts::observeStartStep2(true, facts);
        Signposts::focusMonitorEvent1(true, 1, true, facts);
        Signposts::focusMonitorEvent2(bundle, segments_);
        Signposts::focusMonitorEvent3(list_, true, false, optionalList_);
        Signposts::previousInputEvent(0, "/x", list_, list_, list_);
        Signposts::typeThroughStep1(1, list_, 2);
        Signposts::typeThroughStep2(1, 2, list_, 3);
        Signposts::keyEventStep1(1, Signposts::KeySource::cgTap, 0);
        Signposts::keyEventStep2(1, "typed");
        Signposts::pollEvent("AXValueChanged");
        Signposts::telemetryEvent2(1, "ocr", true);
        Signposts::telemetryEvent3(1, "ocr");
        Signposts::servingStep1("divergedAhead", 0, list_, list_);
        Signposts::servingStep2(list_, list_);
        Signposts::cycleWaitEvent(true, 0.1);
        Signposts::releaseResourcesEvent(facts);
        Signposts::thermalThrottleEvent("");

        Signposts::promptLoadStep1(list_, 1, sequence_, &cells_);
        Signposts::promptLoadStep3(list_, 1, sequence_, &cells_);
        Signposts::promptLoadStep5("");
        Signposts::promptLoadStep6(sequence_, 0);
        Signposts::promptLoadStep8(list_, sequence_, 0);
        Signposts::promptLoadStep4(list_, 0);
        Signposts::promptLoadStep9(texts_);
        Signposts::promptLoadStep10(list_, sequence_);
        Signposts::promptLoadStep2(1, list_, true, true);
        Signposts::generationStep1(list_, optionalList_, flag);
        Signposts::generationStep2(1, 2, 3, 4, &cells_, {}, 0);
        Signposts::generationStep3(cache_, 1, 2, 3);
        Signposts::generationStep4(entry_, 1, &cells_);
        Signposts::generationStep6(list_, ref, ref32, ref);
        Signposts::batchDecodeStep1(sequence_, entry_, manager_, 1, list_, 0);
        Signposts::batchDecodeStep2(entry_, 1);
        Signposts::batchDecodeStep4(1, 2, 3, 4, ref, list_, list_);
        Signposts::sequenceForkStep1(entry_, 1, attempt_);
        Signposts::sequenceForkStep2(entry_, text);
        Signposts::memoryResetStep1("r", &cells_, manager_);
        Signposts::memoryResetStep2("r", 1);
        Signposts::sequenceStateEvent(texts_);
        Signposts::contextCreatedEvent("model", 1, true, {}, settings);

        const auto interval = Signposts::beginInterval(Signposts::makeID());
        const auto generation = Signposts::beginGenerationInterval(Signposts::makeID(), 3);
        const auto accept = Signposts::beginAcceptInterval(Signposts::makeID());
        Signposts::endInterval(interval);
        Signposts::endIntervalSimple(generation);
        Signposts::endIntervalWithNote(accept, 1, 2);
        Signposts::endIntervalWithValue(accept, 1);
    }

    int spyCalls = 0;
    SpyCells cells_;
    SpySegments segments_;
    const std::vector<int> list_{1, 2, 3};
    const std::optional<std::vector<int>> optionalList_ = std::vector<int>{1};
    const std::vector<std::string> texts_{"a", "b"};
    Sequence sequence_;
    ParkedEntry entry_;
    SequenceManager manager_;
    ParkAttempt attempt_;
    ResultCache cache_;
};

TEST_F(SignpostsOffTest, EveryEventCostsNothingWithTheSwitchesOff) {
    ASSERT_FALSE(Signposts::isActive());
    allocationCount = 0;
    countingAllocations = true;
    runEveryEvent();
    countingAllocations = false;

    EXPECT_EQ(allocationCount, 0u);
    EXPECT_EQ(spyCalls, 0);
    EXPECT_EQ(cells_.asked, 0);
    EXPECT_EQ(segments_.asked, 0);
    EXPECT_TRUE(signposts_->records().empty());
    EXPECT_TRUE(logLines().empty());
}

TEST_F(SignpostsOffTest, TheSameEventsGatherEverythingOnceASwitchIsOn) {
    setSwitches(false, true, true);
    runEveryEvent();
    // Each closure ran once, and each cell and segment lookup was made.
    EXPECT_EQ(spyCalls, 11);
    EXPECT_EQ(cells_.asked, 5);
    EXPECT_EQ(segments_.asked, 1);
    EXPECT_FALSE(logLines().empty());
}

TEST_F(SignpostsOffTest, TheCountingHookSeesAllocations) {
    allocationCount = 0;
    countingAllocations = true;
    auto* p = new std::string(100, 'x');
    countingAllocations = false;
    delete p;
    EXPECT_GE(allocationCount, 1u);
}

}  // namespace
}  // namespace quillet
