/*
 * Checks the pane identifiers and what the sidebar shows for them. The identifier tests cover the
 * raw values in both directions; the display tests compare each pane's texts with a second,
 * hand-written table and then compare the rendered symbols with one another. A new pane therefore
 * needs its count, its row and a distinguishable symbol here as well.
 */
#include "settings/pane_display.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/appkit/ns_image.h"
#include "platform/appkit/symbol_glyph_test_support.h"

namespace quillet {
namespace {

TEST(PaneIdentifierTest, EveryCaseRoundTripsAndItsIdIsItsRawValue) {
    ASSERT_EQ(kAllPaneIdentifiers.size(), 12u);
    EXPECT_EQ(kAllPaneIdentifiers.front(), PaneIdentifier::setup);
    EXPECT_EQ(kAllPaneIdentifiers.back(), PaneIdentifier::contactSupport);
    // A set drops duplicates, so two panes sharing a raw value would leave 11 entries and fail the
    // size check after the loop.
    std::set<std::string_view> raws;
    for (const auto pane : kAllPaneIdentifiers) {
        EXPECT_EQ(paneIdentifierFromRawValue(rawValue(pane)), pane) << rawValue(pane);
        EXPECT_EQ(id(pane), rawValue(pane));
        raws.insert(rawValue(pane));
    }
    EXPECT_EQ(raws.size(), 12u) << "no two cases share a raw value";
}

// Parsing accepts a raw value only letter for letter: another case, a space on either side or an
// alias yields no pane.
TEST(PaneIdentifierTest, TheParseIsExact) {
    struct Case {
        const char* text;
        std::optional<PaneIdentifier> pane;
    };
    const Case cases[] = {
        {"setup", PaneIdentifier::setup},
        {"appSettings", PaneIdentifier::appSettings},
        {"contactSupport", PaneIdentifier::contactSupport},
        {"Setup", std::nullopt},
        {" setup", std::nullopt},
        {"setup ", std::nullopt},
        {"permissions", std::nullopt},  // an alias of the URL command's, not a raw value
        {"appsettings", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(paneIdentifierFromRawValue(c.text), c.pane) << '"' << c.text << '"';
}

// The rows repeat the table's contents on purpose, so that an accidental edit on one side shows up
// as a mismatch.
TEST(PaneDisplayTest, TitlesSymbolsAndColoursOfEveryPane) {
    struct Row {
        PaneIdentifier pane;
        const char* title;
        const char* symbol;
        const char* color;
    };
    const Row rows[] = {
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
    };
    // Guards the loop below: a pane added to the enumeration without a row here would otherwise go
    // unchecked.
    ASSERT_EQ(std::size(rows), kAllPaneIdentifiers.size());
    for (const auto& r : rows) {
        // Names the pane in the output of a failure, since the checks below share the same lines
        // for all rows.
        SCOPED_TRACE(rawValue(r.pane));
        EXPECT_EQ(title(r.pane), r.title);
        EXPECT_EQ(symbolName(r.pane), r.symbol);
        EXPECT_EQ(colorName(r.pane), r.color);
        // Every name is one the colour table knows, so the tile never falls back.
        ASSERT_TRUE(NSColor::system(r.color).has_value());
        // Compares the colour itself, not just its name, which covers the lookup in color() too.
        EXPECT_EQ(color(r.pane), *NSColor::system(r.color));
    }
}

// Each pane's tile shows a symbol unlike every other pane's and unlike the markers beside the
// titles (a tile must not read as a warning, a "no" or a cross).
TEST(PaneDisplayTest, TheSidebarsSymbolsArePairwiseDistinctAndUnlikeTheMarkers) {
    const char* markers[] = {"exclamationmark.circle.fill", "exclamationmark.triangle.fill", "circle.fill",
                             "text.badge.xmark", "checkmark.circle.fill"};
    // Holds the markers first and then each pane's image as it is reached. A pane is compared only
    // with what came before it, so each pair is checked once: the first pane meets the 5 markers,
    // the last one 5 + 11 = 16 images.
    std::vector<std::pair<std::string, NSImage>> seen;
    for (const char* marker : markers) {
        const auto image = NSImage::systemSymbol(marker);
        // Stops the test on an unknown name, because the image is dereferenced right after.
        ASSERT_TRUE(image) << marker;
        seen.emplace_back(marker, *image);
    }
    for (const auto pane : kAllPaneIdentifiers) {
        const std::string name(symbolName(pane));
        const auto image = NSImage::systemSymbol(name);
        ASSERT_TRUE(image) << name;
        for (const auto& [other, shown] : seen) {
            // The measure works on the drawn glyphs, so two different names with nearly the same
            // picture fail as well. The difference has to be above 0.1, not equal to it.
            EXPECT_GT(testing_support::glyphDifference(*image, shown), 0.1)
                << title(pane) << "'s " << name << " looks like " << other;
        }
        // Added only after the comparisons; added before them, the image would be compared with
        // itself and fail.
        seen.emplace_back(name, *image);
    }
}

}  // namespace
}  // namespace quillet
