/*
 * Checks the frame climb, the caret measurement through text markers and the search for the
 * document editor's caret element against simulated applications. The fixtures launch an
 * application and build its elements; the tests then compare results mostly with the simulator's
 * own layout, such as characterBox and caretRect. Faults are injected on single elements with
 * failRead and answerWith, so a test can break one query and leave the others working. The browser
 * tests run once for each bundle identifier, while the structure tests reuse their fixture without
 * a parameter and mix page families on purpose.
 */
#include <gtest/gtest.h>

#include <functional>

#include "accessibility/ax_ui_element_extension.h"
#include "accessibility/ui_element_utilities.h"
#include "fieldcontext/cursor_attributes.h"
#include "fieldcontext/docs_page_test_support.h"
#include "platform/accessibility/ax_names.h"
#include "platform/sim/sim_docs_page.h"
#include "platform/sim/sim_test.h"
#include "platform/sim/sim_text_marker.h"
#include "preferences/preference_observer.h"

namespace quillet {
namespace {

using sim::BrowserFamily;
using sim::SimElement;
using Utilities = UIElementUtilities;

class VisibleFieldFrameTest : public sim::SimTest {
protected:
    sim::SimApp& editor = sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
    sim::SimWindow& window = editor.addWindow({.title = "Untitled", .frame = {100, 100, 600, 400}});
    // The view spans x 120 to 420 and y 150 to 350 and fits its window, so a climb that reaches it
    // ends there. The frames in the tests are chosen against these edges.
    SimElement& view = window.add({.role = NSAccessibilityTextAreaRole, .frame = CGRect(120, 150, 300, 200)});

    // Reads the frame through the same accessibility call the tested code uses, so both sides of a
    // comparison come from one source.
    static CGRect frameOf(const SimElement& e) { return Utilities::frameOfUIElement(e.element()); }
};

// The rows lie on both sides of the limits. The view's right edge is 420: a width of 303 ends at
// 423 and climbs, while 302 ends at 422, exactly the tolerance, and stays. On the left, 117 is 3
// points past 120 and climbs.
TEST_F(VisibleFieldFrameTest, ClimbsFromTinyOrSidewaysOverflowingElements) {
    const struct {
        const char* name;
        CGRect frame;
        bool climbs;
    } cases[] = {
        {"2 points wide in a 300-point view", CGRect(200, 160, 2, 16), true},
        {"3 points high", CGRect(200, 160, 100, 3), true},
        {"the same frame as its parent", CGRect(120, 150, 300, 200), false},
        {"3 points over on the right", CGRect(120, 150, 303, 200), true},
        {"2 points over on the right", CGRect(120, 150, 302, 200), false},
        {"3 points over on the left", CGRect(117, 150, 303, 200), true},
        {"far above and below, not sideways", CGRect(120, 100, 300, 400), false},
    };
    for (const auto& c : cases) {
        SimElement& element = view.add({.role = NSAccessibilityGroupRole, .frame = c.frame});
        EXPECT_EQ(CursorAttributes::visibleFieldFrame(element.element()), c.climbs ? frameOf(view) : frameOf(element))
            << c.name;
        // Removed so that the next row starts from a view without leftover children.
        element.remove();
    }
    // A given frame is the starting point.
    SimElement& inner = view.add({.role = NSAccessibilityGroupRole, .frame = CGRect(150, 160, 100, 20)});
    const CGRect given(0, 0, 1, 1);
    // The element's own 100 by 20 frame would stay; the climb happens only because the given frame
    // is 1 by 1.
    EXPECT_EQ(CursorAttributes::visibleFieldFrame(inner.element(), given), frameOf(view));
    // This frame starts at y 500, below the view's lower edge at 350, yet it is kept because only
    // the sideways position is compared.
    EXPECT_EQ(CursorAttributes::visibleFieldFrame(inner.element(), CGRect(150, 500, 100, 20)),
              CGRect(150, 500, 100, 20));
}

TEST_F(VisibleFieldFrameTest, StopsAfterSixClimbsAtAnEmptyFrameAndAtAMissingParent) {
    // Eight narrow elements nested in the view: six climbs end on a narrow ancestor.
    std::vector<SimElement*> chain{&view};
    // Each element lies one point lower than its parent, so the frame returned tells which
    // ancestor the climb ended on.
    for (int i = 0; i < 8; ++i) {
        chain.push_back(&chain.back()->add({.role = NSAccessibilityGroupRole, .frame = CGRect(200, 160 + i, 2, 16)}));
    }
    SimElement& deepest = *chain.back();
    // The chain holds nine entries with the view at index 0. Six climbs from index 8 end at index
    // 2, the element at y 161.
    EXPECT_EQ(CursorAttributes::visibleFieldFrame(deepest.element()), frameOf(*chain[chain.size() - 7]));

    // The parent has no frame to offer, so the tiny child keeps its own although its size asks for
    // a climb.
    SimElement& frameless = view.add({.role = NSAccessibilityGroupRole});
    SimElement& tiny = frameless.add({.role = NSAccessibilityGroupRole, .frame = CGRect(200, 160, 2, 16)});
    EXPECT_EQ(CursorAttributes::visibleFieldFrame(tiny.element()), frameOf(tiny));

    SimElement& orphan = view.add({.role = NSAccessibilityGroupRole, .frame = CGRect(200, 160, 2, 16)});
    // The element is 2 points wide and would climb to the view; the failed parent read is what
    // makes it keep its frame.
    orphan.failRead(NSAccessibilityParentAttribute, kAXErrorNoValue);
    EXPECT_EQ(CursorAttributes::visibleFieldFrame(orphan.element()), frameOf(orphan));
}

// A text area on the grid metric: 6 points a character, 12.5 points a line.
class CaretFromTextMarkersTest : public sim::SimTest {
protected:
    sim::SimApp& editor = sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
    sim::SimWindow& window = editor.addWindow({.title = "Untitled", .frame = {100, 100, 600, 400}});
    // The caret starts behind the last character, at offset 5, which the expected offsets in the
    // tests below build on.
    SimElement& field = window.addTextArea({.frame = CGRect(120, 150, 560, 300), .text = "Hello", .fontSize = 10});
    // Markers are tied to the node they are made for, so they have to be built from this field.
    AXTextMarker at(std::int64_t offset) const { return sim::makeSimTextMarker(field.node(), offset); }

    // Passes no range, so the measurement starts from the field's current selection.
    std::optional<CGRect> caret(int back, int forward, std::optional<CGRect> reference = std::nullopt) const {
        return CursorAttributes::caretRectFromTextMarkers(field.element(), back, forward, reference);
    }
};

TEST_F(CaretFromTextMarkersTest, OneBackAndOneForwardMeasureTheCharacterBeforeTheCaret) {
    // From offset 5 one step back gives 4 and one forward gives 5, which encloses the "o".
    const auto box = caret(1, 1);
    ASSERT_TRUE(box);
    EXPECT_EQ(*box, field.text()->characterBox(4));
    // The right edge of the character before the caret is where the caret stands.
    EXPECT_EQ(box->maxX(), field.text()->caretRect().minX());
    // Two back and one forward: the character before that.
    EXPECT_EQ(caret(2, 1), field.text()->characterBox(3));
    // A range that is given is used instead of the selection.
    EXPECT_EQ(CursorAttributes::caretRectFromTextMarkers(field.element(), 0, 1, std::nullopt,
                                                         AXTextMarkerRangeCreate(at(0), at(0))),
              field.text()->characterBox(0));
    // The collapsed selection alone is a zero-width box.
    EXPECT_FALSE(caret(0, 0));
}

// The rows cover the width limit from both sides and each of the two empty extents.
TEST_F(CaretFromTextMarkersTest, ImplausibleBoxesAreRejected) {
    const struct {
        const char* name;
        CGRect box;
        bool accepted;
    } cases[] = {
        {"200 points wide", CGRect(120, 150, 200, 12.5), true},
        {"201 points wide", CGRect(120, 150, 201, 12.5), false},
        {"no width", CGRect(144, 150, 0, 12.5), false},
        {"no height", CGRect(144, 150, 6, 0), false},
    };
    for (const auto& c : cases) {
        // The range of one character at 4 is exactly what one back and one forward measures, so
        // the replaced box is the one the code receives.
        field.text()->replaceBounds(CFRange{4, 1}, c.box);
        // An accepted box must come back unchanged, not clipped or rounded.
        EXPECT_EQ(caret(1, 1), c.accepted ? std::optional(c.box) : std::nullopt) << c.name;
    }
}

TEST_F(CaretFromTextMarkersTest, TheReferenceBoundsHowFarTheCentreMayLie) {
    // The box of "o" has its centre at y 156.25; the references are 20 points high.
    const CGFloat centre = field.text()->characterBox(4).midY();
    const struct {
        CGFloat below;
        // With references 20 points high the tolerance is 1.5 times 20, so 30 points pass and 31
        // fail, in both directions.
        bool accepted;
    } cases[] = {{0, true}, {30, true}, {31, false}, {-30, true}, {-31, false}};
    for (const auto& c : cases) {
        // Subtracting half the height of 20 puts the reference's centre exactly c.below points
        // above the box's centre; negative values put it underneath.
        const CGRect reference(0, centre - c.below - 10, 2, 20);
        EXPECT_EQ(caret(1, 1, reference).has_value(), c.accepted) << c.below;
    }
    // A reference without height is no reference.
    EXPECT_TRUE(caret(1, 1, CGRect(0, 900, 2, 0)));
}

TEST_F(CaretFromTextMarkersTest, AFailureAtAnyStepGivesNoRectangle) {
    // Each fault on a fresh field; two steps back, so that a late failure would leave a shorter range.
    const struct {
        const char* name;
        // A fault receives the fresh field and a function that makes markers for it, since the
        // table is built before those fields exist.
        std::function<void(SimElement&, const std::function<AXTextMarker(std::int64_t)>&)> fault;
    } cases[] = {
        {"no selected range", [](auto& f, auto&) { f.failRead(kAXSelectedTextMarkerRangeAttribute, kAXErrorNoValue); }},
        {"a selected range of the wrong type",
         [](auto& f, auto&) {
             // The position is right but the type is not: a character range must not be taken for
             // a marker range.
             f.answerWith(kAXSelectedTextMarkerRangeAttribute, CFType(AXValue(CFRange{5, 0})));
         }},
        {"the second step back fails",
         [](auto& f, auto& m) {
             // The step from 5 to 4 still works and the one from 4 fails. Code that carried on
             // would measure 4 to 5 and return a plausible but wrong box.
             f.answerWith(kAXPreviousTextMarkerForTextMarkerParameterizedAttribute, m(4), CFType());
         }},
        {"a step back answers no marker",
         [](auto& f, auto& m) {
             // The very first step answers a string, which has to count as a failed step.
             f.answerWith(kAXPreviousTextMarkerForTextMarkerParameterizedAttribute, m(5), CFType("o"));
         }},
        {"the step forward fails",
         [](auto& f, auto&) {
             f.failRead(kAXNextTextMarkerForTextMarkerParameterizedAttribute, kAXErrorCannotComplete);
         }},
        {"no bounds",
         [](auto& f, auto&) {
             f.failRead(kAXBoundsForTextMarkerRangeParameterizedAttribute, kAXErrorParameterizedAttributeUnsupported);
         }},
        {"bounds of the wrong type",
         [](auto& f, auto&) {
             // A point where a rectangle is expected must be refused, not read as a box without
             // size.
             f.answerWith(kAXBoundsForTextMarkerRangeParameterizedAttribute, CFType(AXValue(CGPoint{1, 2})));
         }},
        {"non-finite bounds",
         [](auto& f, auto&) {
             // Only x is NaN, while the width of 6 and the height of 12.5 pass the size checks.
             // With no reference given, the refusal has to come from reading the bounds.
             f.answerWith(kAXBoundsForTextMarkerRangeParameterizedAttribute,
                          CFType(AXValue(CGRect(std::numeric_limits<double>::quiet_NaN(), 150, 6, 12.5))));
         }},
    };
    for (const auto& c : cases) {
        SimElement& fresh = window.addTextArea({.frame = CGRect(120, 150, 560, 300), .text = "Hello", .fontSize = 10});
        const auto marker = [&](std::int64_t offset) { return sim::makeSimTextMarker(fresh.node(), offset); };
        // Proves that the measurement works before the fault is set, so the missing result
        // afterwards can be put down to the fault.
        ASSERT_TRUE(CursorAttributes::caretRectFromTextMarkers(fresh.element(), 2, 1)) << c.name;
        c.fault(fresh, marker);
        EXPECT_FALSE(CursorAttributes::caretRectFromTextMarkers(fresh.element(), 2, 1)) << c.name;
        // The next row gets a field of its own, because a fault stays attached to its element.
        fresh.remove();
    }
}

TEST_F(CaretFromTextMarkersTest, TheCaretDebugMessageIsBuiltOnlyWhileTheSwitchIsOn) {
    int built = 0;
    // Counts how often it is called, which shows whether debugLogCaret evaluated the message.
    const auto message = [&] {
        ++built;
        return std::string();
    };
    CursorAttributes::debugLogCaret(message);
    EXPECT_EQ(built, 0);
    CursorAttributes::caretDebugLogging().setValue(true);
    CursorAttributes::debugLogCaret(message);
    // With the switch on, the measurement also reads the string of the range; that extra query
    // must not cost it the result.
    EXPECT_TRUE(caret(1, 1));
    // The switch is shared by the whole process, so it is put back for the tests that follow.
    CursorAttributes::caretDebugLogging().reset();
    // The measurement builds messages of its own, so only the direct call with the switch on is
    // counted.
    EXPECT_EQ(built, 1);
}

// The document editor's page, as each browser family shows it.
struct Browser {
    // The identifier selects the search path in the tested code, while the family selects how the
    // simulated page is built.
    const char* bundleIdentifier;
    BrowserFamily family;
};

class DocsCaretTest : public sim::SimTest, public ::testing::WithParamInterface<Browser> {
protected:
    // Takes its family and identifier as arguments instead of reading GetParam(), which lets the
    // tests without a parameter use it too.
    sim::DocsPage open(BrowserFamily family, const char* bundleIdentifier) {
        sim::SimApp& browser = sim.desktop().launch({.bundleIdentifier = bundleIdentifier, .name = "Browser"});
        sim::SimWindow& window = browser.addWindow({.title = "Doc", .frame = {0, 30, 1200, 800}});
        return sim::addDocsPage(window, {.family = family,
                                         .field = {.text = "Dear team,\nthe plan", .fontSize = 11},
                                         .names = testing::documentEditorPageNames()});
    }
    static std::optional<CGRect> docsCaret(const sim::DocsPage& page, std::string_view bundleIdentifier) {
        return CursorAttributes::webCaretElementRect(page.field->element(), bundleIdentifier);
    }
};

TEST_P(DocsCaretTest, TheCaretElementGivesTheFieldsCaret) {
    const auto page = open(GetParam().family, GetParam().bundleIdentifier);
    EXPECT_EQ(docsCaret(page, GetParam().bundleIdentifier), page.field->text()->caretRect());
    // Moving the selection and asking again shows that the result follows the caret element and
    // isn't a fixed position.
    page.field->text()->select(CFRange{4, 0});
    EXPECT_EQ(docsCaret(page, GetParam().bundleIdentifier), page.field->text()->caretRect());
}

TEST_P(DocsCaretTest, TheFirstContainerThatLeadsToTheCaretWins) {
    const auto page = open(GetParam().family, GetParam().bundleIdentifier);
    page.caret->remove();
    // The stale caret element of the third container is now the first that leads to a caret.
    page.field->text()->select(CFRange{0, 0});
    const CGRect start = page.field->text()->caretRect();
    page.field->text()->select(CFRange{6, 0});
    EXPECT_EQ(docsCaret(page, GetParam().bundleIdentifier), start);
}

TEST_P(DocsCaretTest, AFailingCaretRangeOrBoundsGivesNoRectangle) {
    const auto page = open(GetParam().family, GetParam().bundleIdentifier);
    // The first of the two queries fails, so no range is there to measure.
    page.caret->failRead(kAXTextMarkerRangeForUIElementParameterizedAttribute, kAXErrorCannotComplete);
    EXPECT_FALSE(docsCaret(page, GetParam().bundleIdentifier));
    // Setting success lifts the first fault, so the next check fails through the bounds alone.
    page.caret->failRead(kAXTextMarkerRangeForUIElementParameterizedAttribute, kAXErrorSuccess);
    page.caret->failRead(kAXBoundsForTextMarkerRangeParameterizedAttribute, kAXErrorCannotComplete);
    EXPECT_FALSE(docsCaret(page, GetParam().bundleIdentifier));
}

// The identifiers cover each branch of the search: the two matched by substring, two that fall
// through to the chain, and two from the Firefox family set.
INSTANTIATE_TEST_SUITE_P(Browsers, DocsCaretTest,
                         ::testing::Values(Browser{"com.apple.Safari", BrowserFamily::safari},
                                           Browser{"com.kagi.kagimacOS", BrowserFamily::safari},
                                           Browser{"com.google.Chrome", BrowserFamily::chrome},
                                           Browser{"company.thebrowser.Browser", BrowserFamily::chrome},
                                           Browser{"org.mozilla.firefox", BrowserFamily::firefox},
                                           Browser{"app.zen-browser.zen", BrowserFamily::firefox}),
                         [](const auto& browser) {
                             // GoogleTest allows only letters, digits and underscores in parameter
                             // names, so com.apple.Safari becomes com_apple_Safari.
                             std::string name = browser.param.bundleIdentifier;
                             for (auto& c : name) {
                                 // std::isalnum is undefined for negative values, which a plain
                                 // char may hold; hence the cast.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

// Its tests open pages of several families side by side, so they are declared with TEST_F and must
// not call GetParam().
class DocsStructureTest : public DocsCaretTest {};

TEST_F(DocsStructureTest, APageOfAnotherStructureGivesNoCaret) {
    // The Safari family searches straight under the grandparent; the others need the chain.
    const auto safariPage = open(BrowserFamily::safari, "com.apple.Safari");
    // The page is intact; the identifier alone sends the search down the chain, whose levels this
    // page doesn't have.
    EXPECT_FALSE(docsCaret(safariPage, "com.google.Chrome"));
    const auto chromePage = open(BrowserFamily::chrome, "com.google.Chrome");
    // The opposite mismatch: no caret container lies directly under the grandparent of a Chrome
    // page.
    EXPECT_FALSE(docsCaret(chromePage, "com.apple.Safari"));
    // Only the Firefox family does without the grandparent's subrole.
    const auto firefoxPage = open(BrowserFamily::chrome, "org.mozilla.firefox");
    for (const auto* page : {&chromePage, &firefoxPage}) {
        // Both grandparents get a foreign subrole, which stops the general path and leaves the
        // Firefox path unaffected.
        page->grandparent->answerWith(NSAccessibilitySubroleAttribute, CFType("AXLandmarkMain"));
    }
    EXPECT_FALSE(docsCaret(chromePage, "com.google.Chrome"));
    EXPECT_EQ(docsCaret(firefoxPage, "org.mozilla.firefox"), firefoxPage.field->text()->caretRect());
    // A missing level of the chain.
    chromePage.caretContainers[1]->remove();
    // With both of these containers gone, the descent from the canvas has no caret element left to
    // find.
    chromePage.caretContainers[2]->remove();
    EXPECT_FALSE(docsCaret(chromePage, "org.mozilla.firefox"));
}

TEST_F(DocsStructureTest, AMissingParentStopsTheSearch) {
    const auto page = open(BrowserFamily::chrome, "com.google.Chrome");
    // The break lies above the field's parent: the general path can't reach the grandparent, and
    // the Firefox climb ends before it meets the document pane.
    page.parent->failRead(NSAccessibilityParentAttribute, kAXErrorNoValue);
    EXPECT_FALSE(docsCaret(page, "com.google.Chrome"));
    EXPECT_FALSE(docsCaret(page, "org.mozilla.firefox"));
}

// The field's own caret is what the text markers give, in a plain text view and in the page.
TEST_F(DocsStructureTest, TextMarkersGiveTheCaretOfThePlainViewAndOfThePage) {
    sim::SimApp& editor = sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
    SimElement& view = editor.addWindow({.title = "Untitled", .frame = {100, 100, 600, 400}})
                           .addTextArea({.frame = CGRect(120, 150, 560, 300), .text = "Hello\nworld", .fontSize = 13});
    // Offset 8 lies behind "wo" on the second line, so the character before the caret is on the
    // caret's own line and the two boxes can be compared in y.
    view.text()->select(CFRange{8, 0});
    const auto selected = selectedTextMarkerRange(view.element());
    ASSERT_TRUE(selected);
    // The collapsed range has bounds of its own when it is read directly; only
    // caretRectFromTextMarkers refuses a box without width.
    EXPECT_EQ(boundsForTextMarkerRange(view.element(), *selected), view.text()->caretRect());
    const auto before = CursorAttributes::caretRectFromTextMarkers(view.element(), 1, 1);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->maxX(), view.text()->caretRect().minX());
    EXPECT_EQ(before->origin.y, view.text()->caretRect().origin.y);

    for (const auto& [family, bundle] :
         {std::pair{BrowserFamily::safari, "com.apple.Safari"}, std::pair{BrowserFamily::chrome, "com.google.Chrome"},
          std::pair{BrowserFamily::firefox, "org.mozilla.firefox"}}) {
        const auto page = open(family, bundle);
        // Typing moves the caret after the page was built, so the caret element has to be measured
        // in its current place.
        page.field->text()->type(" ready");
        EXPECT_EQ(docsCaret(page, bundle), page.field->text()->caretRect()) << bundle;
    }
}

}  // namespace
}  // namespace quillet
