/*
 * Tests how a simulated text area reports its styles through the accessibility API, and how the
 * workspace finds applications. The style tests set styles on parts of the fixture's text, then
 * ask the element for an attributed string or a style description, by character range or by
 * text-marker range. The last test uses the desktop alone: an installed bundle is looked up and
 * its Info.plist is read back from disk.
 */
#include <gtest/gtest.h>

#include "platform/accessibility/ax_calls.h"
#include "platform/accessibility/ax_names.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/sim/sim_test.h"
#include "platform/sim/sim_text_marker.h"
#include "platform/system/files.h"

namespace quillet::sim {
namespace {

class SimTextStylesTest : public SimTest {
protected:
    // Declaration order matters: the window is added to the application and the field to the
    // window, so each later initialiser uses the member before it.
    SimApp& editor = sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
    SimWindow& window = editor.addWindow({.title = "Untitled", .frame = {100, 100, 600, 400}});
    SimElement& field = window.addTextArea({.frame = CGRect(120, 150, 560, 300), .text = "abcdef", .fontSize = 10});

    // Returns the error beside the value so that a test can check either; the refused requests
    // below look at the error alone.
    std::pair<AXError, CFType> ask(const std::string& attribute, const CFType& parameter) const {
        CFType out;
        const AXError error = AXUIElementCopyParameterizedAttributeValue(field.element(), attribute, parameter, out);
        return {error, out};
    }
    // The second marker is the exclusive end, not a length: markers(1, 6) covers the same
    // characters as CFRange{1, 5}.
    CFType markers(std::int64_t from, std::int64_t to) const {
        return AXTextMarkerRangeCreate(makeSimTextMarker(field.node(), from), makeSimTextMarker(field.node(), to));
    }
};

TEST_F(SimTextStylesTest, AttributedStringsCarryOneRunPerStretchOfEqualStyle) {
    // The styles cover c and d, then f. The request for {1, 5} returns bcdef, which splits into b,
    // cd, e and f: four runs, with ranges counted from the start of the returned string, not of
    // the field.
    field.text()->setStyle({2, 2}, {.fontName = "Menlo", .fontSize = 12, .color = CGColor::gray(0.2, 1)});
    field.text()->setStyle({5, 1}, {.familyName = "Monaco", .listLevel = 1});
    const auto [error, value] =
        ask(NSAccessibilityAttributedStringForRangeParameterizedAttribute, AXValue(CFRange{1, 5}));
    ASSERT_EQ(error, kAXErrorSuccess);
    const auto* text = value.getIf<AXAttributedString>();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text, u"bcdef");
    ASSERT_EQ(text->runs.size(), 4u);
    EXPECT_EQ(text->runs[0].range, (CFRange{0, 1}));  // the default style
    EXPECT_EQ(text->runs[0].attributes.at(kAXFontTextAttribute), CFType(CFDictionary{{kAXFontNameKey, "Helvetica"},
                                                                                     {kAXVisibleNameKey, "Helvetica"},
                                                                                     {kAXFontFamilyKey, "Helvetica"},
                                                                                     {kAXFontSizeKey, 10.0}}));
    EXPECT_EQ(text->runs[1].range, (CFRange{1, 2}));
    EXPECT_EQ(text->runs[1].attributes.at(kAXForegroundColorTextAttribute), CFType(CGColor::gray(0.2, 1)));
    EXPECT_EQ(text->runs[3].range, (CFRange{4, 1}));
    EXPECT_EQ(text->runs[3].attributes.at(kAXListItemLevelTextAttribute), CFType(1));
    // A style that names a family alone yields a font dictionary with that one key; the field's
    // default name and size are not filled in.
    EXPECT_EQ(text->runs[3].attributes.at(kAXFontTextAttribute), CFType(CFDictionary{{kAXFontFamilyKey, "Monaco"}}));

    // The marker route answers the same text.
    const auto [markerError, markerValue] =
        ask(kAXAttributedStringForTextMarkerRangeParameterizedAttribute, markers(1, 6));
    ASSERT_EQ(markerError, kAXErrorSuccess);
    EXPECT_EQ(*markerValue.getIf<AXAttributedString>(), *text);
    // {4, 9} would end at 13 in a text of 6 characters, so the request is refused rather than
    // shortened.
    EXPECT_EQ(ask(NSAccessibilityAttributedStringForRangeParameterizedAttribute, AXValue(CFRange{4, 9})).first,
              kAXErrorIllegalArgument);
}

TEST_F(SimTextStylesTest, TheStyleDescriptionNamesTheCssWeight) {
    field.text()->setStyle({3, 3}, {.weight = 700});
    EXPECT_EQ(ask(kAXStyleDescriptionForTextMarkerRangeParameterizedAttribute, markers(3, 4)).second,
              CFType("font_weight=700"));
    EXPECT_EQ(ask(kAXStyleDescriptionForTextMarkerRangeParameterizedAttribute, markers(0, 1)).second,
              CFType("font_weight=400"));
    // The attribute takes a marker range; a plain character range is refused.
    EXPECT_EQ(ask(kAXStyleDescriptionForTextMarkerRangeParameterizedAttribute, AXValue(CFRange{0, 1})).first,
              kAXErrorIllegalArgument);
}

TEST_F(SimTextStylesTest, InstalledApplicationsAreFoundByTheWorkspaceWithTheirInfo) {
    const std::string bundle = sim.desktop().installApplication("com.example.Editor", "Editor", "1234");
    EXPECT_EQ(NSWorkspace::shared().urlForApplication("com.example.Editor"), bundle);
    EXPECT_FALSE(NSWorkspace::shared().urlForApplication("com.example.Missing"));
    const auto bytes = readFile(std::filesystem::path(bundle) / "Contents/Info.plist");
    ASSERT_TRUE(bytes);
    const auto info = PropertyListSerialization::propertyList(*bytes);
    EXPECT_EQ(info.getIf<PropertyList::Dictionary>()->at("CFBundleVersion"), PropertyList("1234"));
    // A launched application with a bundle URL is found too.
    sim.desktop().launch({.bundleIdentifier = "com.example.Launched", .name = "L", .bundleURL = "/Applications/L.app"});
    EXPECT_EQ(NSWorkspace::shared().urlForApplication("com.example.Launched"), "/Applications/L.app");
}

}  // namespace
}  // namespace quillet::sim
