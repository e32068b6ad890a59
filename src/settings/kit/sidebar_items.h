// The small shared views of the settings window: a pane's sidebar entry with its coloured tile
// and attention marker, the sidebar entry that runs an action, the push button that opens a web
// address, the notice of a warning or error, and the Gemma terms notice. Stateless; main
// thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "attention/attention_issue.h"
#include "platform/appkit/ns_color.h"
#include "platform/swiftui/declarative_views.h"
#include "platform/swiftui/view_context.h"

namespace quillet {

struct SidebarNavigationItem {
    std::string icon;
    std::string title;
    NSColor color;
    std::optional<AttentionIssue::Severity> attention;
    AnyView body(ViewContext&) const;

    // The marker's accessibility label per severity.
    static const char* markerLabel(AttentionIssue::Severity severity);
};

struct SidebarActionButton {
    std::string icon;
    std::string title;
    NSColor color;
    std::function<void()> action;
    // The title dims while the window is inactive; the tile keeps its colours.
    AnyView body(ViewContext& ctx) const;
};

// Opens its address in the workspace; an address that is not a well-formed absolute URL opens
// nothing.
struct LinkButton {
    std::string title;
    std::string url;
    AnyView body(ViewContext&) const;
    static void open(const std::string& url);
};

struct ModelNotice {
    enum class Severity { error, warning };
    Severity severity;
    std::string message;
    AnyView body(ViewContext&) const;

    // The first non-empty line, and what follows the line feed that ends it (none when empty);
    // a message of line feeds only (or none) is its own headline.
    struct Parts {
        std::string headline;
        std::optional<std::string> detail;
        friend bool operator==(const Parts&, const Parts&) = default;
    };
    static Parts split(const std::string& message);
};

// Clicking anywhere on it opens the terms page.
struct GemmaTermsNotice {
    AnyView body(ViewContext&) const;
};

}  // namespace quillet
