#include "accessibility/ui_element_utilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/accessibility/ax_names.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

class UIElementUtilitiesTest : public sim::SimTest {
protected:
    void SetUp() override { sim.desktop().setScreens({{.frame = CGRect(0, 0, 1440, 900)}}); }

    sim::SimApp& app = sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
    sim::SimWindow& window = app.addWindow({.title = "Untitled", .frame = {0, 30, 800, 600}});
};

TEST_F(UIElementUtilitiesTest, FramesFlipAgainstThePrimaryScreenAndNeedAPointAndASize) {
    struct Case {
        const char* name;
        std::optional<CFType> position;
        std::optional<CFType> size;
        CGRect frame;
        CGPoint origin;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"both", AXValue(CGPoint{100, 50}), AXValue(CGSize{200, 20}), CGRect(100, 830, 200, 20), {100, 50}},
        {"no size", AXValue(CGPoint{100, 50}), std::nullopt, CGRect(), {100, 50}},
        {"position of the wrong kind", CFType("100, 50"), AXValue(CGSize{200, 20}), CGRect(), {0, 0}},
        {"size holding a point", AXValue(CGPoint{100, 50}), AXValue(CGPoint{200, 20}), CGRect(), {100, 50}},
        {"non-finite", AXValue(CGPoint{nan, 50}), AXValue(CGSize{200, 20}), CGRect(), {0, 0}},
    };
    for (const auto& c : cases) {
        auto& e = window.add({.role = NSAccessibilityGroupRole});
        if (c.position) e.answerWith(NSAccessibilityPositionAttribute, *c.position);
        if (c.size) e.answerWith(NSAccessibilitySizeAttribute, *c.size);
        EXPECT_EQ(UIElementUtilities::frameOfUIElement(e.element()), c.frame) << c.name;
        EXPECT_EQ(UIElementUtilities::originOfUIElement(e.element()), c.origin) << c.name;
    }
}

TEST_F(UIElementUtilitiesTest, CarbonPointsCountFromThePrimaryScreen) {
    sim.desktop().setScreens({{.frame = CGRect(0, 0, 1440, 900)}, {.frame = CGRect(1440, 0, 1920, 1200)}});
    struct Case {
        CGPoint cocoa;
        CGPoint carbon;
    };
    for (const auto& c : std::vector<Case>{{{100, 100}, {100, 799}},
                                           {{1500, 1000}, {1500, -101}},  // on the taller second screen
                                           {{-10, 10}, {0, 0}},           // on no screen
                                           {{1440, 1200}, {0, 0}}}) {
        EXPECT_EQ(UIElementUtilities::carbonScreenPointFromCocoaScreenPoint(c.cocoa), c.carbon)
            << c.cocoa.x << "," << c.cocoa.y;
    }
    sim.desktop().setScreens({});
    EXPECT_EQ(UIElementUtilities::flippedScreenBounds(CGRect(1, 2, 3, 4)), CGRect(1, -6, 3, 4));
}

TEST_F(UIElementUtilitiesTest, TheStringSetterParsesAfterTheCurrentKind) {
    struct Case {
        const char* name;
        CFType current;
        std::string text;
        CFType written;
    };
    const std::vector<Case> cases = {
        {"point", AXValue(CGPoint{1, 1}), "x=10 y=20", AXValue(CGPoint{10, 20})},
        {"size, width only", AXValue(CGSize{1, 1}), "w=5", AXValue(CGSize{5, 0})},
        {"rectangle", AXValue(CGRect(0, 0, 1, 1)), "x=1.5 y=2 w=3 h=4", AXValue(CGRect(1.5, 2, 3, 4))},
        {"range", AXValue(CFRange{0, 0}), "pos=3 len=-2", AXValue(CFRange{3, -2})},
        {"string", CFType("old"), "new text", CFType("new text")},
        {"number", CFType(std::int64_t{1}), "2.5", CFType(2.5)},
        {"number from no digits", CFType(1.0), "abc", CFType(0.0)},
    };
    for (const auto& c : cases) {
        auto& e = window.add(
            {.role = NSAccessibilityGroupRole, .attributes = {{"AXThing", c.current}}, .settable = {"AXThing"}});
        UIElementUtilities::setStringValue(c.text, "AXThing", e.element());
        EXPECT_EQ(UIElementUtilities::valueOfAttribute("AXThing", e.element()), c.written) << c.name;
    }
    // Nothing is written without a current value, nor for a kind that takes no text.
    auto& e = window.add(
        {.role = NSAccessibilityGroupRole, .attributes = {{"AXList", CFArray{}}}, .settable = {"AXList", "AXAbsent"}});
    UIElementUtilities::setStringValue("x", "AXList", e.element());
    UIElementUtilities::setStringValue("x", "AXAbsent", e.element());
    UIElementUtilities::setStringValue("x", "", e.element());
    EXPECT_EQ(sim.desktop().writes().size(), cases.size());
}

TEST_F(UIElementUtilitiesTest, DescriptionsKeepThePlatformsTexts) {
    auto& button = window.addButton("OK");
    auto& group = window.addGroup();
    for (int i = 0; i < 3; ++i) group.addStaticText("child");
    auto& described = window.add({.role = NSAccessibilityGroupRole, .attributes = {{"AXDescription", "Tools"}}});
    auto& blank = window.add({.role = NSAccessibilityGroupRole, .attributes = {{"AXDescription", ""}}});

    using U = UIElementUtilities;
    EXPECT_EQ(U::descriptionOfValue(CFType(button.element()), false), "<AXButton: \u201cOK\u201d>");
    EXPECT_EQ(U::descriptionOfValue(CFType(group.element()), false), "<AXGroup>");
    EXPECT_EQ(U::descriptionOfValue(CFType(CFArray{1, 2}), false), "<array of size 2>");
    EXPECT_EQ(U::descriptionOfValue(std::nullopt, false), std::nullopt);
    EXPECT_EQ(U::stringDescriptionOfAXValue(AXValue(CGPoint{1.5, 2}), true), "<AXPointValue x=1.5 y=2>");
    EXPECT_EQ(U::stringDescriptionOfAXValue(AXValue(CGSize{3, 4}), false), "w=3 h=4");
    EXPECT_EQ(U::stringDescriptionOfAXValue(AXValue(CGRect(1, 2, 3, 4)), true), "<AXRectValue  x=1 y=2 w=3 h=4>");
    EXPECT_EQ(U::stringDescriptionOfAXValue(AXValue(CFRange{5, 6}), true), "<AXRangeValue pos=5 len=6>");
    EXPECT_EQ(U::descriptionOfAXDescriptionOfUIElement(described.element()), "Tools");
    EXPECT_EQ(U::descriptionOfAXDescriptionOfUIElement(blank.element()), "No Description");
    EXPECT_EQ(U::descriptionOfAXDescriptionOfUIElement(group.element()), "No Description");

    sim.desktop().clearReadCounts();
    EXPECT_EQ(U::descriptionForUIElement(group.element(), NSAccessibilityChildrenAttribute, false),
              "<array of size 3>");
    EXPECT_EQ(sim.desktop().readCount(app.pid(), NSAccessibilityChildrenAttribute), 0);

    EXPECT_EQ(
        U::lineageDescriptionOfUIElement(button.element()),
        "<AXApplication: \u201cTextEdit\u201d>\n <AXWindow: \u201cUntitled\u201d>\n  <AXButton: \u201cOK\u201d>\n");
    const std::string full = U::stringDescriptionOfUIElement(button.element());
    EXPECT_NE(full.find("\nAttributes:\n"), std::string::npos);
    EXPECT_NE(full.find("   AXTitle:  \u201cOK\u201d\n"), std::string::npos);
    EXPECT_NE(full.find("\nActions:\n   AXPress - press\n"), std::string::npos);
}

TEST_F(UIElementUtilitiesTest, TheLineageStopsAtItsBoundInACycle) {
    auto& outer = window.addGroup();
    auto& inner = outer.addGroup();
    outer.setParent(inner);
    EXPECT_EQ(UIElementUtilities::lineageOfUIElement(inner.element()).size(),
              static_cast<std::size_t>(UIElementUtilities::kLineageLimit));
}

TEST_F(UIElementUtilitiesTest, SmallReadersGiveTheirFailureValues) {
    auto& field = window.addTextField({.frame = CGRect(10, 40, 100, 20), .text = "abc"});
    using U = UIElementUtilities;
    EXPECT_EQ(U::processIdentifierOfUIElement(field.element()), app.pid());
    EXPECT_EQ(U::processIdentifierOfUIElement(AXUIElement()), 0);
    EXPECT_EQ(U::windowIDOfUIElement(field.element()), window.windowNumber());
    EXPECT_EQ(U::windowIDOfUIElement(AXUIElement()), 0u);
    EXPECT_EQ(U::windowIDOfUIElement(app.element()), 0u);
    EXPECT_TRUE(U::isApplicationUIElement(app.element()));
    EXPECT_FALSE(U::isApplicationUIElement(field.element()));
    EXPECT_TRUE(U::canSetAttribute(NSAccessibilityValueAttribute, field.element()));
    EXPECT_FALSE(U::canSetAttribute(NSAccessibilityRoleAttribute, field.element()));
    EXPECT_EQ(U::stringValueOfAttribute(NSAccessibilityNumberOfCharactersAttribute, field.element()), std::nullopt);
    EXPECT_EQ(U::numberValueOfAttribute(NSAccessibilityNumberOfCharactersAttribute, field.element())->int64Value(), 3);
    EXPECT_EQ(U::numberValueOfAttribute(NSAccessibilityValueAttribute, field.element()), std::nullopt);
    sim.desktop().terminate(app);
    EXPECT_EQ(U::valueOfAttribute(NSAccessibilityRoleAttribute, field.element()), std::nullopt);
    EXPECT_EQ(U::frameOfUIElement(field.element()), CGRect());
}

}  // namespace
}  // namespace quillet
