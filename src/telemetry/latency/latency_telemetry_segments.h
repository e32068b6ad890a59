// The application label every latency sample carries: a well-known application by its bundle
// identifier, any other by the kind of application it is.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "diagnostics/signposts/field_tracking_signposts.h"

namespace quillet::LatencyTelemetry {

enum class AppKind {
    terminal,
    chromium,
    firefox,
    safari,
    electronIde,
    office,
    iwork,
    email,
    gdocs,
    webOther,
    native,
    other,
};

// The 37 applications reported by their own bundle identifier.
const std::set<std::string, std::less<>>& reportedApplications();

// The first group that holds the identifier (exact, case-sensitive): terminal, Firefox, Safari,
// Chromium, editors, office, iWork, mail, chat; native otherwise. Never gdocs or other.
AppKind appSegmentForBundleIdentifier(std::string_view bundleIdentifier);
// The kind's case name.
std::string_view appSegment(AppKind kind);

// "other" without an identifier, the identifier itself for a reported application, else the
// segment of its kind.
std::string appSegmentLabel(const std::optional<std::string>& bundleIdentifier);

// The telemetry's naming, as the field-tracking signposts ask for it.
const Signposts::ApplicationSegments& applicationSegments();

}  // namespace quillet::LatencyTelemetry
