// The warnings under the shortcut recorders: a shortcut that is a key one writes with, a
// reveal-alternatives shortcut that is also an accept shortcut, and a shortcut whose
// combination another of the program's shortcuts or the system holds. Each reads the stored shortcuts
// on every evaluation and is evaluated again after every defaults write of this process (the
// did-change notification, on the main queue), so it follows what a recorder stores, a link
// writes or another window changes. Stored data that does not read back as a shortcut is no
// shortcut. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/events/shortcuts/shortcut.h"
#include "platform/swiftui/declarative_views.h"
#include "platform/swiftui/view_context.h"

namespace quillet {

// The shortcut stored under the key in the shared preferences; none when absent or unreadable.
std::optional<Shortcut> storedShortcut(std::string_view defaultsKey);

struct OrdinaryCharacterShortcutWarning {
    std::string defaultsKey;
    // What the shortcut does, localised: "accepts the next word".
    std::string action;
    // Leading padding of the line for a pane that indents its rows; a padding around the view
    // would leave an empty row when it shows nothing.
    CGFloat indent = 0;

    // The warning's sentence for what is stored now; none when it shows nothing.
    static std::optional<std::string> text(std::string_view defaultsKey, const std::string& action);
    AnyView body(ViewContext& ctx) const;
};

struct RevealShortcutCollisionWarning {
    // As the typing-key warning's.
    CGFloat indent = 0;

    // The warning's sentence when the reveal shortcut equals the full-completion or the
    // next-word shortcut; none otherwise. Otherwise the line shows the conflict warning of the
    // reveal shortcut, if any (another of the program's shortcuts, or the system's).
    static std::optional<std::string> text();
    AnyView body(ViewContext& ctx) const;
};

// A shortcut that cannot fire because another of the program's shortcuts has the same
// combination (registered first, it holds it), or because the system or another application
// holds the combination (where the platform says so). The recorder keeps accepting such a
// recording; this line tells the person.
struct ShortcutConflictWarning {
    std::string defaultsKey;
    // As the typing-key warning's.
    CGFloat indent = 0;

    // The program's shortcuts, by defaults key, with the title of the row that sets each; the
    // word-alternatives shortcut only while its mode is on (it is registered only then).
    struct Named {
        std::string_view defaultsKey;
        std::string title;
    };
    static std::vector<Named> programShortcuts();
    // The warning's sentence for what is stored now; none when it shows nothing.
    static std::optional<std::string> text(std::string_view defaultsKey);
    AnyView body(ViewContext& ctx) const;
};

// The phrases the panes hand the typing-key warning.
std::string acceptsTheNextWordPhrase();
std::string acceptsTheSuggestionPhrase();
std::string opensTheAlternativesPickerPhrase();

}  // namespace quillet
