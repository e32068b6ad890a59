#include <gtest/gtest.h>

#include "platform/accessibility/ax_calls.h"
#include "platform/accessibility/ax_names.h"
#include "platform/sim/sim_test.h"

namespace quillet::sim {
namespace {

class SimTextQuirksTest : public SimTest {
protected:
    SimApp& app = sim.desktop().launch({.bundleIdentifier = "com.example.Editor", .name = "Editor"});
    SimWindow& window = app.addWindow({.title = "Untitled", .frame = {100, 100, 600, 400}});
    SimElement& field = window.addTextArea({.frame = CGRect(120, 150, 560, 300), .text = "0123456789"});

    std::pair<AXError, CFType> read(const std::string& attribute) const {
        CFType out;
        const AXError error = AXUIElementCopyAttributeValue(field.element(), attribute, out);
        return {error, out};
    }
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
    EXPECT_EQ(range(8, 7).second, CFType("89"));
    EXPECT_EQ(range(12, 3).second, CFType(""));
    EXPECT_EQ(range(12, 4).first, kAXErrorIllegalArgument) << "past the reported end";
    EXPECT_EQ(read(NSAccessibilityValueAttribute).second, CFType("0123456789"));

    field.text()->setQuirks({.shortenedAnswers = 2});
    EXPECT_EQ(range(0, 5).second, CFType("012"));
    EXPECT_EQ(range(1, 1).second, CFType(""));
    EXPECT_EQ(range(5, 5).second, CFType("56789")) << "an answer that reaches the end is whole";

    field.text()->setQuirks({.reportedCharacterCount = 3});
    EXPECT_EQ(read(NSAccessibilityNumberOfCharactersAttribute).second, CFType(3));
    EXPECT_EQ(range(8, 4).first, kAXErrorIllegalArgument);

    field.text()->setQuirks({.refusedRangeQueries = kAXErrorCannotComplete});
    EXPECT_EQ(range(0, 2).first, kAXErrorCannotComplete);
    field.text()->setQuirks({.rangeAnswersNotStrings = true});
    EXPECT_FALSE(range(0, 2).second.string());

    field.text()->setQuirks({});
    EXPECT_EQ(range(0, 2).second, CFType("01"));
}

}  // namespace
}  // namespace quillet::sim
