#include "diagnostics/signposts/field_tracking_signposts.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "diagnostics/signposts/signpost_test_support.h"
#include "foundation/bytes.h"

namespace quillet {
namespace {

using Signposts::CompletionManagerFacts;

class FieldTrackingSignpostTest : public testing::SignpostTest {
protected:
    void SetUp() override {
        SignpostTest::SetUp();
        setSwitches(true, false);
    }
};

class FakeSegments final : public Signposts::ApplicationSegments {
public:
    bool isKnownApplication(std::string_view id) const override {
        ++asked;
        return known.contains(std::string(id));
    }
    std::string segmentName(std::string_view) const override {
        ++asked;
        return "browser";
    }
    std::set<std::string> known{"com.apple.Safari"};
    mutable int asked = 0;
};

TEST_F(FieldTrackingSignpostTest, ManagerFactsTellAnchoredFromUnanchoredDecodes) {
    struct Case {
        std::optional<bool> anchorConfirmed;
        const char* decodeFacts;  // anchored, unanchored
    };
    const std::vector<Case> cases{{std::nullopt, "0 0"}, {true, "1 0"}, {false, "0 1"}};
    for (const auto& c : cases) {
        clearRecords();
        CompletionManagerFacts facts;
        facts.inFlightDecodeAnchorConfirmed = c.anchorConfirmed;
        facts.context = true;
        Signposts::observeStopEvent(true, [&] { return facts; });
        EXPECT_EQ(onlyMessage(), std::string("observeStopEvent 1 ") + c.decodeFacts + " 0 0 1 0");
    }
}

TEST_F(FieldTrackingSignpostTest, EventsOfTheManagerGatherItsFactsInTheirOwnOrder) {
    // Every fact set, the decode anchored: a fact out of place shows as a 0 moved.
    CompletionManagerFacts all{true, true, true, true, true, true, true};
    CompletionManagerFacts some;
    some.shownDisplay = true;
    some.observedField = true;
    some.model = true;
    auto read = [](const CompletionManagerFacts& f) { return [f] { return f; }; };

    struct Case {
        const char* name;
        std::function<void()> call;
        std::string message;
    };
    const std::vector<Case> cases{
        {"observeStopEvent", [&] { Signposts::observeStopEvent(false, read(some)); }, "observeStopEvent 0 0 0 0 1 0 1"},
        {"observeStartStep1", [&] { Signposts::observeStartStep1(true, read(some)); },
         "observeStartStep1 1 0 1 0 0 0 1"},
        {"observeStartStep2", [&] { Signposts::observeStartStep2(true, read(some)); }, "observeStartStep2 1 0 1"},
        {"focusMonitorEvent1", [&] { Signposts::focusMonitorEvent1(true, 4321, false, read(some)); },
         "focusMonitorEvent1 1 4321 0 0 1 0 1"},
        {"releaseResourcesEvent some", [&] { Signposts::releaseResourcesEvent(read(some)); },
         "releaseResourcesEvent 0 1 0 0 0 1 0 1"},
        {"releaseResourcesEvent all", [&] { Signposts::releaseResourcesEvent(read(all)); },
         "releaseResourcesEvent 1 1 1 0 1 1 1 1"},
    };
    for (const auto& c : cases) {
        clearRecords();
        c.call();
        EXPECT_EQ(onlyMessage(), c.message) << c.name;
    }
}

TEST_F(FieldTrackingSignpostTest, TheApplicationEventNamesKnownAppsAndSegmentsTheRest) {
    FakeSegments segments;
    struct Case {
        std::optional<std::string> bundleIdentifier;
        const char* label;
    };
    const std::vector<Case> cases{
        {std::nullopt, "other"},
        {"com.apple.Safari", "com.apple.Safari"},
        {"org.example.private-tool", "browser"},
    };
    for (const auto& c : cases) {
        clearRecords();
        int asked = 0;
        Signposts::focusMonitorEvent2(
            [&] {
                ++asked;
                return c.bundleIdentifier;
            },
            segments);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(onlyMessage(), std::string("focusMonitorEvent2 \"") + c.label + "\"");
    }
}

TEST_F(FieldTrackingSignpostTest, KeysAndCountsFollowTheValueConventions) {
    const double media = CACurrentMediaTime();
    const std::vector<int> edits(2), empty;
    const Bytes staged{'a', 'b', 'c'};
    const std::string typed = "ab";
    std::optional<std::vector<int>> absent, held = std::vector<int>(5);

    struct Case {
        const char* name;
        std::function<void()> call;
        std::string message;
    };
    const std::vector<Case> cases{
        {"keyEventStep1 tap", [&] { Signposts::keyEventStep1(7, Signposts::KeySource::cgTap, media - 0.004); },
         R"(keyEventStep1 7 "cg" 4)"},
        {"keyEventStep1 monitor", [&] { Signposts::keyEventStep1(8, Signposts::KeySource::nsEvent, media); },
         R"(keyEventStep1 8 "ns" 0)"},
        // Characters, not bytes: "é" and a flag count one each, and the text itself stays out.
        {"keyEventStep2", [] { Signposts::keyEventStep2(3, "e\xcc\x81\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa!"); },
         "keyEventStep2 0 3 3"},
        {"focusMonitorEvent3 absent", [&] { Signposts::focusMonitorEvent3(edits, true, false, absent); },
         "focusMonitorEvent3 2 1 0 -1"},
        {"focusMonitorEvent3 held", [&] { Signposts::focusMonitorEvent3(empty, false, false, held); },
         "focusMonitorEvent3 0 0 0 5"},
        {"previousInputEvent url", [&] { Signposts::previousInputEvent(media - 1, "file:///x", edits, empty, edits); },
         "previousInputEvent 1000 1 2 0 2"},
        {"previousInputEvent path", [&] { Signposts::previousInputEvent(media, "/tmp", empty, empty, empty); },
         "previousInputEvent 0 1 0 0 0"},
        {"previousInputEvent other", [&] { Signposts::previousInputEvent(media, "https://x", edits, edits, edits); },
         "previousInputEvent 0 0 2 2 2"},
        {"previousInputEvent none", [&] { Signposts::previousInputEvent(media, std::nullopt, empty, edits, empty); },
         "previousInputEvent 0 0 0 2 0"},
        {"typeThroughStep1", [&] { Signposts::typeThroughStep1(4, edits, -1); }, "typeThroughStep1 4 2 -1"},
        {"typeThroughStep2", [&] { Signposts::typeThroughStep2(1, 2, empty, 3); }, "typeThroughStep2 1 2 0 3"},
        {"pollEvent", [] { Signposts::pollEvent("AXSelectedTextChanged"); }, R"(pollEvent "AXSelectedTextChanged")"},
        {"telemetryEvent2", [] { Signposts::telemetryEvent2(812.5, "skipped", true); },
         R"(telemetryEvent2 812.5 "skipped" 1)"},
        {"telemetryEvent3", [] { Signposts::telemetryEvent3(40, ""); }, R"(telemetryEvent3 40 "")"},
        {"servingStep1", [&] { Signposts::servingStep1("divergedPast", 0, typed, staged); },
         R"(servingStep1 "divergedPast" 0 2 3)"},
        {"servingStep2", [&] { Signposts::servingStep2(staged, typed); }, "servingStep2 3 2"},
        {"cycleWaitEvent", [] { Signposts::cycleWaitEvent(false, 0.03); }, "cycleWaitEvent 0 0.03"},
        {"thermalThrottleEvent", [] { Signposts::thermalThrottleEvent("serious"); },
         R"(thermalThrottleEvent "" "serious")"},
    };
    for (const auto& c : cases) {
        clearRecords();
        c.call();
        EXPECT_EQ(onlyMessage(), c.message) << c.name;
    }
}

TEST_F(FieldTrackingSignpostTest, OnlyTheTimelineSwitchLogsTheSameMessageWithoutASignpost) {
    setSwitches(false, true);
    Signposts::keyEventStep1(1, Signposts::KeySource::nsEvent, CACurrentMediaTime());
    EXPECT_TRUE(signposts_->records().empty());
    EXPECT_EQ(logLines(), std::vector<std::string>{lineNow(R"(keyEventStep1 1 "ns" 0)")});
}

}  // namespace
}  // namespace quillet
