/*
 * Checks how an application identifier becomes the label or kind stored with a latency sample, and
 * that the signposts' view of the same naming, applicationSegments(), gives matching answers.
 */
#include "telemetry/latency/latency_telemetry_segments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillet::LatencyTelemetry {
namespace {

TEST(LatencyTelemetrySegmentsTest, LabelsAnApplicationByItsIdentifierOrItsKind) {
    struct Case {
        std::optional<std::string> bundleIdentifier;
        std::string label;
    };
    // Safari and Ghostty are reported under their own names, while their preview and debug
    // variants are not in the reported set and fall back to a kind. "com.mitchellh.ghostty.debug"
    // gives "terminal", so a reported identifier must match whole and not as a prefix.
    const Case cases[] = {
        {std::nullopt, "other"},
        {"com.apple.Safari", "com.apple.Safari"},
        {"com.mitchellh.ghostty", "com.mitchellh.ghostty"},
        {"com.mitchellh.ghostty.debug", "terminal"},
        {"com.apple.iWork.Numbers", "iwork"},
        {"com.apple.SafariTechnologyPreview", "safari"},
        {"com.google.Chrome.canary", "chromium"},
        {"org.mozilla.firefoxdeveloperedition", "firefox"},
        {"com.exafunction.windsurf", "electronIde"},
        {"com.microsoft.Excel", "office"},
        {"com.example.unknown", "native"},
        // Exact, case-sensitive comparison.
        {"com.apple.safari", "native"},
    };
    for (const Case& c : cases) EXPECT_EQ(appSegmentLabel(c.bundleIdentifier), c.label) << c.label;
}

TEST(LatencyTelemetrySegmentsTest, ThirtySevenReportedApplicationsAndGroupsTestedInOrder) {
    EXPECT_EQ(reportedApplications().size(), 37u);
    // Kagi's browser is both a Safari-family browser and reported by name.
    EXPECT_EQ(appSegmentForBundleIdentifier("com.kagi.kagimacOS"), AppKind::safari);
    // The reported set and the kind are looked up independently, so being reported does not take
    // an application out of its group.
    EXPECT_TRUE(reportedApplications().contains("com.kagi.kagimacOS"));
    EXPECT_EQ(appSegment(AppKind::gdocs), "gdocs");
    EXPECT_EQ(appSegment(AppKind::other), "other");
    EXPECT_TRUE(applicationSegments().isKnownApplication("com.microsoft.Word"));
    EXPECT_EQ(applicationSegments().segmentName("com.microsoft.onenote.mac"), "office");
}

}  // namespace
}  // namespace quillet::LatencyTelemetry
