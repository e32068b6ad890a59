#include "diagnostics/signposts/signposts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "diagnostics/diagnostics_settings.h"
#include "diagnostics/signposts/signpost_events.h"
#include "diagnostics/signposts/signpost_message.h"
#include "diagnostics/signposts/signpost_test_support.h"
#include "platform/concurrency/task.h"
#include "preferences/preferences_holder.h"

namespace quillet {
namespace {

using Signposts::detail::SignpostMessage;
using testing::SignpostTest;

TEST(SignpostMessageTest, FormatsValuesAfterTheName) {
    SignpostMessage m("e");
    m.integer(-3).unsignedInteger(18446744073709551615ull).real(0.1).real(-1).real(2.5e-7).flag(true).flag(false);
    m.count(std::nullopt).count(4).milliseconds(149.99999999997726).milliseconds(-0.0004).milliseconds(2.0625);
    EXPECT_EQ(m.str(), "e -3 18446744073709551615 0.1 -1 2.5e-07 1 0 -1 4 150 0 2.063");
}

TEST(SignpostMessageTest, QuotesTextsAndEscapesWhatWouldBreakALine) {
    SignpostMessage m("e");
    m.text("").text("a b").text("say \"hi\"\\").text("line\nnext\ttab\x01").text("caf\xc3\xa9");
    EXPECT_EQ(m.str(), R"(e "" "a b" "say \"hi\"\\" "line\nnext\ttab\x01" "café")");
}

// In a fresh process, so that the switches are loaded by the statement itself.
TEST(SignpostsDeathTest, TheFirstSignpostNeedsNoRuntimeAndFollowsTheStore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Signposts::pointEvent();
            const bool offAtFirst = !Signposts::isActive();
            MainAppPreferences::sharedInstance().setBool(true, DiagnosticsSettings::kTimelineEnabledKey);
            std::exit(offAtFirst && Signposts::isActive() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(SignpostTest, OnlyTheSignpostSwitchWithoutARecordingToolBuildsTheMessageAndEmitsNothing) {
    signposts_->setRecording(false);
    setSwitches(true, false);
    int built = 0;
    Signposts::event([&] {
        ++built;
        return std::string("m");
    });
    EXPECT_EQ(built, 1);
    EXPECT_TRUE(signposts_->records().empty());
    EXPECT_TRUE(logLines().empty());
}

TEST_F(SignpostTest, OnlyTheTimelineSwitchWritesAnInfoLineAndNoSignpost) {
    setSwitches(false, true);
    Signposts::event([] { return "m"; });
    Signposts::pointEvent();

    EXPECT_TRUE(signposts_->records().empty());
    EXPECT_EQ(logLines(), (std::vector<std::string>{lineNow("m"), lineNow("pointEvent")}));
    for (const auto& entry : systemLog_->entries()) EXPECT_EQ(entry.type, OSLogType::info);
}

TEST_F(SignpostTest, BothSwitchesEmitTheSignpostThenTheLineWithTheSameMessage) {
    setSwitches(true, true);
    int built = 0;
    Signposts::event([&] {
        ++built;
        return std::string("m");
    });
    EXPECT_EQ(built, 1);
    const auto records = signposts_->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, "s");
    EXPECT_EQ(records[0].id, OSSignpostID::exclusive());
    EXPECT_EQ(records[0].format, "%s");
    EXPECT_EQ(records[0].argument, "m");
    EXPECT_EQ(records[0].subsystem, "app.quillet.Quillet");
    EXPECT_EQ(logLines(), std::vector<std::string>{lineNow("m")});
}

TEST_F(SignpostTest, WithoutACaptureTheTimelineLineGoesNowhere) {
    DLS::shared().stopAfterSupportRequest();
    setSwitches(false, true);
    Signposts::pointEvent();
    EXPECT_TRUE(logLines().empty());
}

TEST_F(SignpostTest, AWriteOfTheUserDefaultCountsAtTheNextEvent) {
    auto& store = MainAppPreferences::sharedInstance();
    Signposts::pointEvent();
    EXPECT_TRUE(signposts_->records().empty());

    store.setBool(true, DiagnosticsSettings::kOSSignpostsEnabledKey);
    EXPECT_TRUE(Signposts::isActive());
    Signposts::pointEvent();
    EXPECT_EQ(signposts_->records().size(), 1u);

    store.setBool(std::nullopt, DiagnosticsSettings::kOSSignpostsEnabledKey);
    EXPECT_FALSE(Signposts::isActive());
    Signposts::pointEvent();
    EXPECT_EQ(signposts_->records().size(), 1u);
}

TEST_F(SignpostTest, TimelineLinesCarryTheCycleNumberFromZero) {
    setSwitches(false, true);
    Signposts::pointEvent();
    ++Signposts::cycleCounter;
    ++Signposts::cycleCounter;
    Signposts::pointEvent();
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" #0 "), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" #2 "), std::string::npos) << lines[1];
    EXPECT_EQ(Signposts::timelineText("m", 1736154000.5), "1736154000.500000 #2 m");
}

TEST_F(SignpostTest, CycleDurationFollowsOnlyItsOwnSwitch) {
    int built = 0;
    auto text = [&] {
        ++built;
        return std::string("cycle 12");
    };
    setSwitches(true, true, false);
    Signposts::cycleDuration(text);
    EXPECT_EQ(built, 0);
    EXPECT_TRUE(logLines().empty());

    setSwitches(false, false, true);
    EXPECT_FALSE(Signposts::isActive());
    EXPECT_TRUE(Signposts::isCycleDurationOn());
    Signposts::cycleDuration(text);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(logLines(), std::vector<std::string>{lineNow("cycle 12")});
    EXPECT_TRUE(signposts_->records().empty());
}

TEST_F(SignpostTest, CycleDurationDoesNotBuildItsTextWhenTheLogDropsIt) {
    DLS::shared().stopAfterSupportRequest();
    setSwitches(false, false, true);
    int built = 0;
    Signposts::cycleDuration([&] {
        ++built;
        return std::string();
    });
    EXPECT_EQ(built, 0);
}

TEST_F(SignpostTest, NamedEventsGatherTheirValuesInOrder) {
    setSwitches(true, true);
    // The media and absolute clocks both stand still in the manual runtime.
    const double media = CACurrentMediaTime();
    const double absolute = CFAbsoluteTimeGetCurrent();
    const std::int64_t refA = 5, refB = 6;
    const double refDuration = 0.125;
    const std::int32_t ref32 = -7;
    const std::uint8_t byte = 200;
    const std::vector<int> three(3);

    struct Case {
        const char* name;
        std::function<void()> call;
        std::string message;
    };
    const std::vector<Case> cases{
        {"pointEvent", [] { Signposts::pointEvent(); }, "pointEvent"},
        {"batchDecodeStep3", [&] { Signposts::batchDecodeStep3(1, -2, 3, three); }, "batchDecodeStep3 1 -2 3 3"},
        {"promptLoadStep7", [&] { Signposts::promptLoadStep7(absolute - 0.5); }, "promptLoadStep7 500 0"},
        {"promptLoadStep11", [] { Signposts::promptLoadStep11(9); }, R"(promptLoadStep11 "" 9)"},
        {"promptLoadStep12", [&] { Signposts::promptLoadStep12(refA, refB, 7, refDuration, absolute - 0.25); },
         "promptLoadStep12 5 6 7 125 250 0"},
        {"decodeJobEvent", [] { Signposts::decodeJobEvent(0.1); }, "decodeJobEvent 0.1"},
        {"cycleStep", [&] { Signposts::cycleStep(media - 0.75); }, "cycleStep 750"},
        {"generationStep5", [&] { Signposts::generationStep5(refA, ref32, refB); }, "generationStep5 5 -7 6"},
        {"servedInFlight", [] { Signposts::servedInFlight(0.5); }, "servedInFlight 500"},
        {"acceptEvent word", [&] { Signposts::acceptEvent(Signposts::AcceptanceKind::word, byte, 3, 14); },
         R"(acceptEvent "word" 200 3 14)"},
        {"acceptEvent emoji", [&] { Signposts::acceptEvent(Signposts::AcceptanceKind::emoji, byte, 0, 1); },
         R"(acceptEvent "emoji" 200 0 1)"},
        {"acceptEvent autocorrect", [&] { Signposts::acceptEvent(Signposts::AcceptanceKind::autocorrect, byte, 1, 2); },
         R"(acceptEvent "autocorrect" 200 1 2)"},
        {"telemetryEvent1 without latencies",
         [] { Signposts::telemetryEvent1(Signposts::CycleOutcome::displayedFresh, std::nullopt, true); },
         R"(telemetryEvent1 "fresh" -1 -1 -1 1)"},
        {"telemetryEvent1 one latency absent",
         [] {
             Signposts::telemetryEvent1(Signposts::CycleOutcome::hidden,
                                        Signposts::KeystrokeLatencies{std::nullopt, 8.5, 3}, false);
         },
         R"(telemetryEvent1 "hidden" -1 8.5 3 0)"},
        {"telemetryEvent1 all latencies",
         [] {
             Signposts::telemetryEvent1(Signposts::CycleOutcome::displayedKeepAlive,
                                        Signposts::KeystrokeLatencies{1, 2, 3}, false);
         },
         R"(telemetryEvent1 "keepAlive" 1 2 3 0)"},
    };
    for (const auto& c : cases) {
        clearRecords();
        c.call();
        EXPECT_EQ(onlyMessage(), c.message) << c.name;
        EXPECT_EQ(logLines(), std::vector<std::string>{lineNow(c.message)}) << c.name;
    }
}

TEST(SignpostLabelsTest, CycleOutcomesKeepTheTelemetryCodes) {
    using O = Signposts::CycleOutcome;
    const std::vector<std::pair<O, std::string_view>> expected{
        {O::displayedFresh, "fresh"},
        {O::displayedFreshMedium, "freshMed"},
        {O::displayedFreshLoad, "freshLoad"},
        {O::displayedReuse, "reuse"},
        {O::displayedPreloadReady, "prewarmReady"},
        {O::displayedPreloadAdopted, "prewarmAdopted"},
        {O::displayedKeepAlive, "keepAlive"},
        {O::hidden, "hidden"},
    };
    for (const auto& [outcome, text] : expected) EXPECT_EQ(Signposts::label(outcome), text);
}

TEST_F(SignpostTest, ReferencesAreReadAtTheEventAndCancellationIsTheRunningTasks) {
    setSwitches(true, false);
    std::int64_t a = 1;
    const std::int64_t b = 2;
    const std::int32_t c = 3;
    const std::int64_t& ref = a;
    a = 41;
    Signposts::generationStep5(ref, c, b);
    EXPECT_EQ(onlyMessage(), "generationStep5 41 3 2");

    clearRecords();
    const double absolute = CFAbsoluteTimeGetCurrent();
    auto task = Task<void>::spawn(mainQueue(), [absolute]() -> Task<void> {
        Signposts::promptLoadStep7(absolute);
        co_return;
    });
    task.cancel();
    runtime_.runUntilIdle();
    EXPECT_EQ(onlyMessage(), "promptLoadStep7 0 1");
}

}  // namespace
}  // namespace quillet
