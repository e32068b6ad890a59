/*
 * Checks the text quirks from the client's side, through the accessibility calls, on a text area
 * holding ten digits whose offsets equal their values. Each setQuirks call replaces the previous
 * set, so the steps within a test do not add up. The selection does persist between steps.
 */
#include <gtest/gtest.h>

#include "platform/accessibility/ax_calls.h"
#include "platform/accessibility/ax_names.h"
#include "platform/sim/sim_test.h"

namespace quillet::sim {
namespace {

// The members are built in the order declared, and each needs the one before it: the application,
// its window, then the field.
class SimTextQuirksTest : public SimTest {
protected:
    SimApp& app = sim.desktop().launch({.bundleIdentifier = "com.example.Editor", .name = "Editor"});
    SimWindow& window = app.addWindow({.title = "Untitled", .frame = {100, 100, 600, 400}});
    SimElement& field = window.addTextArea({.frame = CGRect(120, 150, 560, 300), .text = "0123456789"});

    // Hands back the error and the value together, so a test can check either one.
    std::pair<AXError, CFType> read(const std::string& attribute) const {
        CFType out;
        const AXError error = AXUIElementCopyAttributeValue(field.element(), attribute, out);
        return {error, out};
    }
    // Wraps the offsets in an AXValue as the parameterized call expects them, and asks for the
    // plain string.
    std::pair<AXError, CFType> range(std::int64_t location, std::int64_t length) const {
        CFType out;
        const AXError error = AXUIElementCopyParameterizedAttributeValue(
            field.element(), NSAccessibilityStringForRangeParameterizedAttribute,
            *AXValueCreate(kAXValueCFRangeType, CFRange{location, length}), out);
        return {error, out};
    }
};

TEST_F(SimTextQuirksTest, EachQuirkChangesItsAnswersOnly) {
    EXPECT_EQ(range(8, 4).first, kAXErrorIllegalArgument) << "without quirks, past the end is refused";

    field.text()->setQuirks({.noValue = true});
    EXPECT_EQ(read(NSAccessibilityValueAttribute).first, kAXErrorAttributeUnsupported);
    EXPECT_EQ(read(NSAccessibilityNumberOfCharactersAttribute).second, CFType(10));

    field.text()->setQuirks({.extraCharactersAtEnd = 5});
    EXPECT_EQ(read(NSAccessibilityNumberOfCharactersAttribute).second, CFType(15));
    // 8 + 7 is exactly the reported end of 15, so the range is accepted, but only two units exist
    // from offset 8.
    EXPECT_EQ(range(8, 7).second, CFType("89"));
    // Starts past the real text yet within the reported count, which gives an empty string rather
    // than an error.
    EXPECT_EQ(range(12, 3).second, CFType(""));
    EXPECT_EQ(range(12, 4).first, kAXErrorIllegalArgument) << "past the reported end";
    EXPECT_EQ(read(NSAccessibilityValueAttribute).second, CFType("0123456789"));

    field.text()->setQuirks({.shortenedAnswers = 2});
    // The end moves from 5 back to 3.
    EXPECT_EQ(range(0, 5).second, CFType("012"));
    // Taking two units from a one-unit answer stops at empty.
    EXPECT_EQ(range(1, 1).second, CFType(""));
    EXPECT_EQ(range(5, 5).second, CFType("56789")) << "an answer that reaches the end is whole";

    field.text()->setQuirks({.reportedCharacterCount = 3});
    EXPECT_EQ(read(NSAccessibilityNumberOfCharactersAttribute).second, CFType(3));
    // The reported count does not take part in the range check: {8, 4} is refused because it
    // passes the ten stored units.
    EXPECT_EQ(range(8, 4).first, kAXErrorIllegalArgument);

    field.text()->setQuirks({.refusedRangeQueries = kAXErrorCannotComplete});
    EXPECT_EQ(range(0, 2).first, kAXErrorCannotComplete);
    field.text()->setQuirks({.rangeAnswersNotStrings = true});
    // Only the type is checked here; the answer holds a number.
    EXPECT_FALSE(range(0, 2).second.string());

    // An empty set brings the ordinary answers back, which shows that no earlier quirk lingers.
    field.text()->setQuirks({});
    EXPECT_EQ(range(0, 2).second, CFType("01"));
}

TEST_F(SimTextQuirksTest, NativeViewsDifferingValuesAndDocumentParts) {
    const auto parameterized = [&](const std::string& attribute, const CFType& parameter) {
        CFType out;
        const AXError error = AXUIElementCopyParameterizedAttributeValue(field.element(), attribute, parameter, out);
        return std::pair{error, out};
    };
    field.text()->setQuirks({.noTextMarkers = true});
    EXPECT_EQ(read(kAXSelectedTextMarkerRangeAttribute).first, kAXErrorAttributeUnsupported);
    // A parameterized attribute that is missing has an error of its own, unlike the plain
    // attribute above.
    EXPECT_EQ(parameterized(kAXTextMarkerRangeForUIElementParameterizedAttribute, CFType(field.element())).first,
              kAXErrorParameterizedAttributeUnsupported);
    EXPECT_EQ(range(0, 2).second, CFType("01")) << "ranges still answer";

    field.text()->setQuirks({.reportedValue = "something else"});
    EXPECT_EQ(read(NSAccessibilityValueAttribute).second, CFType("something else"));
    EXPECT_EQ(range(0, 2).second, CFType("01"));

    // A part of a document from its unit 10: selections and boxes count in the document.
    field.text()->setQuirks({.sharedCharacterRange = CFRange{10, 50}});
    // Selecting counts in the element, so unit 3 here reads back as 13 in the document.
    field.text()->select(CFRange{3, 1});
    EXPECT_EQ(read(NSAccessibilitySharedCharacterRangeAttribute).second, CFType(AXValue(CFRange{10, 50})));
    EXPECT_EQ(read(NSAccessibilitySelectedTextRangeAttribute).second, CFType(AXValue(CFRange{13, 1})));
    // Document unit 12 is the element's unit 2, as the part starts at 10.
    EXPECT_EQ(
        parameterized(NSAccessibilityBoundsForRangeParameterizedAttribute, CFType(AXValue(CFRange{12, 1}))).second,
        CFType(AXValue(field.text()->characterBox(2))));
    EXPECT_EQ(range(2, 2).second, CFType("23")) << "strings count in the element";
    field.text()->setQuirks({});
    EXPECT_EQ(read(NSAccessibilitySharedCharacterRangeAttribute).first, kAXErrorAttributeUnsupported);

    // Boxes in coordinates of the application's own.
    field.text()->setQuirks(
        {.reportedCoordinates = SimReportedCoordinates{.scaleX = 2, .scaleY = -0.5, .offsetX = 1, .offsetY = 100}});
    // characterBox gives the box before the application's coordinates are applied, so the expected
    // box can be worked out from it.
    const CGRect box = field.text()->characterBox(4);
    // With the vertical scale at -0.5, a box at y 160 and 20 high is reported at y 20 and 10 high:
    // the position is turned round, the height stays positive.
    EXPECT_EQ(parameterized(NSAccessibilityBoundsForRangeParameterizedAttribute, CFType(AXValue(CFRange{4, 1}))).second,
              CFType(AXValue(CGRect(box.minX() * 2 + 1, 100 - box.minY() / 2, box.width() * 2, box.height() / 2))));
}

TEST_F(SimTextQuirksTest, ALargeFieldServesTheGeneratedTextPieceByPiece) {
    field.text()->setQuirks({.generatedLength = 1'000'000});
    // The selection lies far beyond the ten stored units, so it survives only if it is measured
    // against the generated length.
    field.text()->select(CFRange{600'000, 5});
    EXPECT_EQ(read(NSAccessibilityNumberOfCharactersAttribute).second, CFType(1'000'000));
    EXPECT_EQ(read(NSAccessibilitySelectedTextRangeAttribute).second, CFType(AXValue(CFRange{600'000, 5})));
    EXPECT_EQ(read(NSAccessibilitySelectedTextAttribute).second, CFType(SimTextModel::generatedText(600'000, 5)));
    // Ends exactly at the last unit; the query below asks for one unit more and is refused.
    const auto piece = range(999'995, 5);
    EXPECT_EQ(piece.second, CFType(SimTextModel::generatedText(999'995, 5)));
    EXPECT_EQ(SimTextModel::generatedText(99, 1), "\n") << "lines of 100 units";
    EXPECT_EQ(range(999'995, 6).first, kAXErrorIllegalArgument);
    const auto value = read(NSAccessibilityValueAttribute).second.string();
    ASSERT_TRUE(value);
    // The generated text is ASCII, so the byte count equals the unit count.
    EXPECT_EQ(value->size(), 1'000'000u);
    EXPECT_EQ(field.text()->text(), "0123456789") << "the stored text is left alone";
}

}  // namespace
}  // namespace quillet::sim
