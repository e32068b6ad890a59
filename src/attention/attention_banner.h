// The banner a settings pane places among its contents: one tinted, rounded card per current
// attention issue of the pane that has a banner presentation, highest severity first, with its
// symbol, headline, explanation and, where there is one, a "Learn more…" link. It keeps no
// state: the issues are detected anew each time it is evaluated, which the embedding pane
// brings about by changing its refresh counter. Main thread only.
#pragma once

#include <cstdint>

#include "attention/attention_issue.h"
#include "platform/appkit/ns_color.h"
#include "platform/swiftui/declarative_views.h"
#include "platform/swiftui/view_context.h"
#include "preferences/urlcommands/pane_identifier.h"

namespace quillet {

struct AttentionBanner {
    PaneIdentifier pane;
    // Read for nothing else: a change makes the framework evaluate the banner again.
    std::int64_t refreshTrigger = 0;
    AnyView body(ViewContext&) const;

    // The accent of a severity: info the secondary label colour, warning orange, critical red.
    static NSColor severityColor(AttentionIssue::Severity severity);
    // One card.
    static AnyView card(const AttentionIssue& issue);
};

}  // namespace quillet
