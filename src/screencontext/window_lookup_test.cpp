#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/accessibility/ax_names.h"
#include "platform/sim/sim_test.h"
#include "screencontext/text_field_context_capture.h"

namespace quillet {
namespace {

using Capture = TextFieldContextCapture;
using Description = PropertyList::Dictionary;

Description described(std::uint32_t number, std::optional<std::string> name, CGRect bounds) {
    Description d{{Capture::kWindowNumberKey, number},
                  {Capture::kWindowOwnerPIDKey, 1000},
                  {Capture::kWindowSharingStateKey, 1},
                  {Capture::kWindowBoundsKey, Description{{"X", bounds.origin.x},
                                                          {"Y", bounds.origin.y},
                                                          {"Width", bounds.size.width},
                                                          {"Height", bounds.size.height}}}};
    if (name) d[Capture::kWindowNameKey] = *name;
    return d;
}

std::optional<std::int64_t> numberOf(const std::optional<Description>& d) {
    if (!d) return std::nullopt;
    return d->at(Capture::kWindowNumberKey).as<std::int64_t>();
}

TEST(WindowInfoMatchTest, GeometryWithinNinePointsAndTheNameOrAnEmptyTitle) {
    const Description d = described(7, "Inbox", CGRect(100, 200, 800, 600));
    const struct {
        const char* name;
        std::string title;
        double x, y, w, h;
        bool matches;
    } cases[] = {
        {"same", "Inbox", 100, 200, 800, 600, true},
        {"9 points off in x", "Inbox", 109, 200, 800, 600, true},
        {"10 points off in x", "Inbox", 110, 200, 800, 600, false},
        {"9 points off each way", "Inbox", 91, 209, 791, 609, true},
        {"10 points short in height", "Inbox", 100, 200, 800, 590, false},
        {"fractions truncate toward zero", "Inbox", 109.9, 191.5, 809.99, 600, true},
        {"another title", "Drafts", 100, 200, 800, 600, false},
        {"empty title", "", 100, 200, 800, 600, true},
        {"empty title, 10 off", "", 100, 210, 800, 600, false},
        {"not finite", "Inbox", std::nan(""), 200, 800, 600, false},
        {"infinite", "", 100, 200, INFINITY, 600, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Capture::windowInfoMatches(d, c.title, c.x, c.y, c.w, c.h), c.matches) << c.name;

    Description unnamed = described(7, std::nullopt, CGRect(100, 200, 800, 600));
    EXPECT_FALSE(Capture::windowInfoMatches(unnamed, "", 100, 200, 800, 600)) << "no name";
    Description partial = d;
    partial[Capture::kWindowBoundsKey] = Description{{"X", 100}, {"Y", 200}, {"Width", 800}};
    EXPECT_FALSE(Capture::windowInfoMatches(partial, "Inbox", 100, 200, 800, 600)) << "no height";
    Description fractional = d;
    fractional[Capture::kWindowBoundsKey] = Description{{"X", 100.5}, {"Y", 200}, {"Width", 800}, {"Height", 600}};
    EXPECT_FALSE(Capture::windowInfoMatches(fractional, "Inbox", 100, 200, 800, 600)) << "not an integer";
}

class WindowLookupTest : public sim::SimTest {
protected:
    sim::SimApp& mail = sim.desktop().launch({.bundleIdentifier = "com.apple.mail", .name = "Mail"});
    sim::SimWindow& main = mail.addWindow({.title = "Inbox", .frame = {100, 100, 800, 600}});
    sim::SimElement& field = main.addTextField({.frame = CGRect(120, 600, 500, 22), .text = "Re: lunch"});
};

TEST_F(WindowLookupTest, TheElementsWindowWinsOverASheetInFront) {
    auto& sheet = mail.addWindow({.title = "", .frame = {300, 120, 400, 200}, .subrole = "AXDialog"});
    const std::vector<Description> list{described(sheet.windowNumber(), "", CGRect(300, 120, 400, 200)),
                                        described(main.windowNumber(), "Inbox", CGRect(100, 100, 800, 600))};
    EXPECT_EQ(numberOf(Capture::findWindowInfo(list, field.element())), main.windowNumber()) << "its window element";
    EXPECT_EQ(numberOf(Capture::findWindowInfo(list, main.element())), main.windowNumber()) << "its own number";
    EXPECT_EQ(numberOf(Capture::findWindowInfo(list, sheet.element())), sheet.windowNumber());
}

TEST_F(WindowLookupTest, AWindowWithoutNumberIsFoundByTitleAndGeometry) {
    // The field's window element reports no window number.
    auto& standIn = main.add({.role = NSAccessibilityWindowRole,
                              .frame = CGRect(100, 100, 800, 600),
                              .attributes = {{NSAccessibilityTitleAttribute, "Inbox"}}});
    field.answerWith(NSAccessibilityWindowAttribute, standIn.element());
    const std::vector<Description> sameGeometry{described(41, "Drafts", CGRect(100, 100, 800, 600)),
                                                described(42, "Inbox", CGRect(100, 100, 800, 600))};
    EXPECT_EQ(numberOf(Capture::findWindowInfo(sameGeometry, field.element())), 42) << "the name equal to the title";

    standIn.setAttribute(NSAccessibilityTitleAttribute, "");
    EXPECT_EQ(numberOf(Capture::findWindowInfo(sameGeometry, field.element())), 41) << "untitled: the frontmost";

    standIn.setAttribute(NSAccessibilityTitleAttribute, "Inbox");
    const std::vector<Description> elsewhere{described(43, "Inbox", CGRect(500, 100, 800, 600)),
                                             described(44, "Inbox", CGRect(110, 100, 800, 600)),
                                             described(45, "Inbox", CGRect(109, 100, 800, 600))};
    EXPECT_EQ(numberOf(Capture::findWindowInfo(elsewhere, field.element())), 45) << "9 points off, not 10";

    const std::vector<Description> none{described(46, "Other", CGRect(0, 0, 10, 10)),
                                        described(47, "Other", CGRect(0, 0, 10, 10))};
    EXPECT_EQ(numberOf(Capture::findWindowInfo(none, field.element())), 46) << "the frontmost as a last resort";
    EXPECT_EQ(Capture::findWindowInfo({}, field.element()), std::nullopt);
}

}  // namespace
}  // namespace quillet
