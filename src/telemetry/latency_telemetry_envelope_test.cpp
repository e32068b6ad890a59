// The configuration envelope as the completion manager captures it on the simulated machine,
// and the collector keeping the current one.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "models/model_description.h"
#include "platform/sim/sim_test.h"
#include "telemetry/latency_telemetry_collector.h"

namespace quillet {
namespace {

class EnvelopeTest : public sim::SimTest {};

// Ignores generation work, so that these tests exercise only the envelope kept by the base class.
class PlainCollector final : public LatencyTelemetryCollector {
public:
    void applyGenerationWork(const GenerationWork&) override {}
};

TEST_F(EnvelopeTest, CaptureNamesTheMachineAndTheModel) {
    sim.system().setChipName("Apple M3 Max");
    // 300 MiB above 24 GiB, about 24.29, so that the expected "24GB" shows the rounding and not
    // just an exact size.
    sim.system().setPhysicalMemory((24ull << 30) + (300ull << 20));
    ModelSpec model{.identifier = "tiny", .quantization = "Q8_0", .quantizationDelimiter = "-"};
    struct Case {
        std::optional<std::string> adapter;
    };
    // Once without an adapter and once with one: the other fields must come out the same way in
    // both rounds.
    for (const Case& c : {Case{std::nullopt}, Case{"style"}}) {
        model.adapter = c.adapter;
        const LatencyTelemetry::Envelope envelope = LatencyTelemetry::Envelope::capture(model);
        // The vendor name is gone and the variant is in lower case.
        EXPECT_EQ(envelope.chip, "M3 max");
        EXPECT_EQ(envelope.ramTier, "24GB") << "whole gibibytes, rounded";
        EXPECT_EQ(envelope.model, model.key());
        EXPECT_EQ(envelope.modelFamily, std::string(model.family.caseName()));
        EXPECT_EQ(envelope.adapter, c.adapter);
    }
}

TEST_F(EnvelopeTest, AnEqualEnvelopeChangesNothingAndAnotherReplacesIt) {
    PlainCollector collector;
    EXPECT_FALSE(collector.currentEnvelope());
    const LatencyTelemetry::Envelope first{
        .chip = "M2 pro", .ramTier = "16GB", .model = "a", .modelFamily = "other", .adapter = std::nullopt};
    collector.updateEnvelope(first);
    EXPECT_EQ(collector.currentEnvelope(), first);
    // The same value a second time must leave the current envelope equal to the first.
    collector.updateEnvelope(first);
    EXPECT_EQ(collector.currentEnvelope(), first);
    // Differs in the adapter alone, so a change of one field has to be enough to replace the
    // current envelope.
    LatencyTelemetry::Envelope second = first;
    second.adapter = "style";
    collector.updateEnvelope(second);
    EXPECT_EQ(collector.currentEnvelope(), second);
}

}  // namespace
}  // namespace quillet
