/*
 * Looks up a pane's title, symbol name and colour name in one constant table, searching it by
 * identifier. The public functions all go through display(), so they answer from the same row.
 */
#include "settings/pane_display.h"

#include <array>

namespace quillet {

namespace {

struct Display {
    PaneIdentifier pane;
    std::string_view title;
    std::string_view symbol;
    std::string_view color;
};

// The size is written out by hand: a row too many does not compile, but a row too few leaves a
// value-initialised one with empty texts at the end.
constexpr std::array<Display, 12> kDisplay{{
    {PaneIdentifier::setup, "Setup", "lock.shield", "systemOrange"},
    {PaneIdentifier::general, "General", "gearshape", "systemGray"},
    {PaneIdentifier::battery, "Battery", "bolt.batteryblock", "systemGreen"},
    {PaneIdentifier::context, "Context", "text.viewfinder", "systemCyan"},
    {PaneIdentifier::personalization, "Personalization", "wand.and.stars", "systemIndigo"},
    {PaneIdentifier::emoji, "Emoji", "face.smiling", "systemYellow"},
    {PaneIdentifier::shortcuts, "Shortcuts", "command", "systemPurple"},
    {PaneIdentifier::appSettings, "App Settings", "slider.horizontal.3", "systemRed"},
    {PaneIdentifier::labs, "Quillet Labs", "flask", "systemPink"},
    {PaneIdentifier::statistics, "Statistics", "chart.bar", "systemTeal"},
    {PaneIdentifier::about, "About", "info.circle", "systemBlue"},
    {PaneIdentifier::contactSupport, "Contact Support", "questionmark.circle", "systemGreen"},
}};

const Display& display(PaneIdentifier pane) {
    for (const auto& d : kDisplay) {
        if (d.pane == pane) return d;
    }
    return kDisplay.front();  // unreachable: the table holds every case
}

}  // namespace

// The views point at string literals, so they stay valid for the whole run.
std::string_view title(PaneIdentifier pane) { return display(pane).title; }
std::string_view symbolName(PaneIdentifier pane) { return display(pane).symbol; }
std::string_view colorName(PaneIdentifier pane) { return display(pane).color; }
// The optional is dereferenced unchecked, so a colour name in the table has to be one that
// NSColor::system knows.
NSColor color(PaneIdentifier pane) { return *NSColor::system(colorName(pane)); }

}  // namespace quillet
