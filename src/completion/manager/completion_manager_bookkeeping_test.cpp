// The completion manager's latency bookkeeping with a recording collector on the manual
// runtime: what each recording hands the collector, and nothing without one.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "completion/manager/completion_manager.h"
#include "platform/sim/sim_test.h"
#include "runtime/completion_manager_actor.h"
#include "telemetry/latency_telemetry_collector.h"
#include "telemetry/latency_telemetry_test_support.h"

namespace quillet {
namespace {

using Collector = LatencyTelemetryCollector;

class CompletionManagerBookkeepingTest : public sim::SimTest {
protected:
    template <class F>
    void onActor(F body) {
        CompletionManagerActor::shared().enqueue(std::move(body));
        runtime.runUntilIdle();
    }

    const std::shared_ptr<CompletionManager> manager = std::make_shared<CompletionManager>(ModelSpec{}, 4);
};

TEST_F(CompletionManagerBookkeepingTest, AnInsertionIsRecordedUnderTheFieldsApplication) {
    const ScopedRecordingLatencyTelemetry telemetry;
    struct Case {
        std::optional<std::string> bundleIdentifier;
        std::string segment;
    };
    for (const Case& c : {Case{std::nullopt, "other"}, Case{"com.apple.Safari", "com.apple.Safari"},
                          Case{"com.example.Notes", "native"}}) {
        onActor([&] {
            manager->appBundleIdentifier = c.bundleIdentifier;
            manager->recordInsertionLatency(42.5, true, false, true);
        });
    }
    const auto insertions = telemetry.collector->calls().insertions;
    ASSERT_EQ(insertions.size(), 3u);
    EXPECT_EQ(insertions[0], (Collector::InsertionSample{"other", 42.5, true, false, true}));
    EXPECT_EQ(insertions[1].appSegment, "com.apple.Safari");
    EXPECT_EQ(insertions[2].appSegment, "native");
}

}  // namespace
}  // namespace quillet
