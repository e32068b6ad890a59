/*
 * Exercises buttons, text fields, pop-up buttons and view controllers through their public calls,
 * without the simulated desktop. Sizes are mostly compared with other measurements, such as a
 * title's width plus the bezel's padding, so the tests do not rest on exact font metrics. Layout
 * is deferred: tests that change a title or a window size run the manual runtime until idle before
 * reading frames. Drawing tests use a bitmap context, and one reads the pixels back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/appkit/cg_context.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_pop_up_button.h"
#include "platform/appkit/ns_text_field.h"
#include "platform/appkit/ns_view_controller.h"
#include "platform/appkit/ns_window.h"
#include "platform/concurrency/manual_runtime.h"

namespace quillet {
namespace {

using State = NSButton::StateValue;
using Type = NSButton::ButtonType;

// Holds the manual runtime for each test, so queued work such as layout runs only when the test
// asks for it.
class ControlsTest : public ::testing::Test {
protected:
    ManualRuntime runtime;
};

// Rounded up to whole points, as the button's own intrinsic width is; without this the equalities
// below would miss by a fraction.
CGFloat titleWidth(const NSButton& b) { return std::ceil(b.attributedTitle().size().width); }

TEST_F(ControlsTest, ActionsRunWithTheControlAsSenderOnlyWhileEnabled) {
    auto button = NSButton::withTitle("OK");
    std::vector<NSControl*> senders;
    // Keeps addresses, so the test can tell that the sender is the very button clicked and not a
    // copy.
    button->setAction([&](NSControl& sender) { senders.push_back(&sender); });
    button->performClick();
    button->setEnabled(false);
    button->performClick();
    EXPECT_FALSE(button->sendAction());
    ASSERT_EQ(senders.size(), 1u);
    EXPECT_EQ(senders[0], button.get());
    // An action may replace itself while it runs.
    button->setEnabled(true);
    int second = 0;
    // The first click runs the outer closure, which only installs the inner one. The second click
    // runs the inner one, so the count ends at 1; it would be 2 if the replacement also ran during
    // the first click.
    button->setAction([&](NSControl& sender) { sender.setAction([&](NSControl&) { ++second; }); });
    button->performClick();
    button->performClick();
    EXPECT_EQ(second, 1);
    EXPECT_FALSE(NSButton().sendAction());  // none set
}

TEST_F(ControlsTest, ClicksMoveTheStatesOfTogglingTypes) {
    struct Case {
        Type type;
        bool allowsMixed;
        State before;
        State after;
    };
    // Momentary types keep whatever state they had. A switch flips between on and off, and with
    // mixed allowed it goes from on to mixed to off. A radio button turns on but a click never
    // turns it off.
    for (const Case c :
         {Case{Type::momentaryPushIn, false, State::off, State::off},
          Case{Type::momentaryLight, false, State::on, State::on},
          Case{Type::switchButton, false, State::off, State::on},
          Case{Type::switchButton, false, State::on, State::off},
          Case{Type::switchButton, true, State::on, State::mixed},
          Case{Type::switchButton, true, State::mixed, State::off}, Case{Type::toggle, false, State::on, State::off},
          Case{Type::pushOnPushOff, false, State::off, State::on}, Case{Type::radio, false, State::off, State::on},
          Case{Type::radio, false, State::on, State::on}}) {
        NSButton b;
        b.setButtonType(c.type);
        b.setAllowsMixedState(c.allowsMixed);
        b.setState(c.before);
        int actions = 0;
        b.setAction([&](NSControl&) { ++actions; });
        b.performClick();
        EXPECT_EQ(b.state(), c.after) << int(c.type) << " from " << int(c.before);
        // The action is sent once even when the click leaves the state as it was.
        EXPECT_EQ(actions, 1);
    }
    // Mixed without permission is on.
    NSButton b;
    b.setState(State::mixed);
    EXPECT_EQ(b.state(), State::on);
}

TEST_F(ControlsTest, ButtonSizesAreTheTitlePlusTheBezel) {
    auto push = NSButton::withTitle("Learn More");
    const CGFloat text = titleWidth(*push);
    ASSERT_GT(text, 0);
    const auto m = NSButton::metrics(NSButton::BezelStyle::push);
    // Padding counts on both sides. Entry 0 of the heights is the regular control size and entry 1
    // the small one.
    EXPECT_EQ(push->intrinsicContentSize(), (CGSize{text + 2 * m.horizontalPadding, m.heights[0]}));
    push->setControlSize(NSControl::ControlSize::small);
    EXPECT_EQ(push->intrinsicContentSize().height, m.heights[1]);
    EXPECT_LT(titleWidth(*push), text);  // the small font
    // Borderless: the title alone; an inline bezel pads less than a push bezel.
    auto plain = NSButton::withTitle("Learn More");
    plain->setBordered(false);
    EXPECT_EQ(plain->intrinsicContentSize().width, text);
    plain->setBordered(true);
    plain->setBezelStyle(NSButton::BezelStyle::badge);
    EXPECT_LT(plain->intrinsicContentSize().width, text + 2 * m.horizontalPadding);
    // A check box: its mark, a gap, the title.
    auto box = NSButton::checkbox("Learn More");
    EXPECT_GT(box->intrinsicContentSize().width, text);
    EXPECT_LT(box->intrinsicContentSize().width, text + 2 * m.horizontalPadding);
    // An attributed title measures as itself and becomes the title.
    auto big = NSButton::withTitle("x");
    // The button was made with "x", so a width above twice that of "Learn More" at the normal size
    // shows that the 26-point text is what gets measured.
    big->setAttributedTitle(
        NSAttributedString("Learn More", {{NSAttributedString::NSFontAttributeName, NSFont::systemFont(26)}}));
    EXPECT_EQ(big->title(), "Learn More");
    EXPECT_GT(big->intrinsicContentSize().width, 2 * text);
    EXPECT_GT(big->intrinsicContentSize().height, m.heights[0]);
}

TEST_F(ControlsTest, AnAttributedTitleWithoutAFontTakesTheButtonsFont) {
    // Two fonts that differ in size and weight, so a fallback to some fixed default font could not
    // match both.
    for (const auto& font : {NSFont::systemFont(13), NSFont::systemFont(20, NSFont::Weight::bold())}) {
        auto plain = NSButton::withTitle("Skip this page");
        plain->setFont(font);
        auto coloured = NSButton::withTitle("");
        coloured->setFont(font);
        coloured->setAttributedTitle(NSAttributedString(
            "Skip this page", {{NSAttributedString::NSForegroundColorAttributeName, *NSColor::system("link")}}));
        // The attributed title carries only a colour. Equal sizes mean the button's font was
        // filled in for measuring.
        EXPECT_EQ(coloured->intrinsicContentSize(), plain->intrinsicContentSize()) << font.pointSize();
        // The title as set keeps only what it was given.
        EXPECT_FALSE(coloured->attributedTitle().attribute(NSAttributedString::NSFontAttributeName, 0));
    }
    // A font of its own still wins.
    auto own = NSButton::withTitle("");
    // The button's font is 30 points and the title's own is 13. Matching a plain 13-point button
    // shows that the title's font is used for the height as well as the width.
    own->setFont(NSFont::systemFont(30));
    own->setAttributedTitle(
        NSAttributedString("Skip this page", {{NSAttributedString::NSFontAttributeName, NSFont::systemFont(13)}}));
    auto plain = NSButton::withTitle("Skip this page");
    plain->setFont(NSFont::systemFont(13));
    EXPECT_EQ(own->intrinsicContentSize(), plain->intrinsicContentSize());
}

TEST_F(ControlsTest, AButtonWiderThanItsTitleCentresIt) {
    for (const bool bordered : {true, false}) {
        NSButton button(CGRect(0, 0, 120, 30));
        button.setBordered(bordered);
        button.setBezelStyle(NSButton::BezelStyle::badge);
        button.setTitle("Go");
        // Eight bits per channel with alpha last means four bytes per pixel: p[0] is red and p[3]
        // is alpha.
        auto context = CGContext::bitmap(120, 30, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
        ASSERT_TRUE(context);
        button.displayHierarchy(*context);
        const auto image = context->makeImage();
        ASSERT_TRUE(image);
        // The columns the title's ink covers, on the middle row band (the bezel's fill is
        // light, the text dark).
        std::size_t first = 120, last = 0;
        // Skips the outer rows and columns, so that the bezel's edge is not taken for ink.
        for (std::size_t y = 8; y < 22; ++y) {
            for (std::size_t x = 4; x < 116; ++x) {
                // Rows are stepped by the image's own stride, which may be larger than 120 * 4.
                const std::uint8_t* p = image->pixelData().data() + y * image->bytesPerRow() + x * 4;
                if (p[3] > 128 && p[0] < 128) first = std::min(first, x), last = std::max(last, x);
            }
        }
        // Also fails when no ink was found, since first is then still 120 and last still 0.
        ASSERT_LT(first, last) << bordered;
        // Ink from column 50 to 70 has its middle at 60, half of the width of 120. The tolerance
        // of 2 allows for glyphs that do not fill their advance evenly.
        EXPECT_NEAR((first + last) / 2.0, 60, 2) << bordered;
    }
}

TEST_F(ControlsTest, ATitleChangeResizesAButtonPlacedByConstraints) {
    NSWindow window(CGRect(0, 0, 300, 100), NSWindow::borderless);
    auto button = NSButton::withTitle("Go");
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    window.contentView()->addSubview(button);
    // Only the trailing edge and the top are fixed, so the width is left to the button's intrinsic
    // size.
    NSLayoutConstraint::activate(
        {button->trailingAnchor().constraintEqualTo(window.contentView()->trailingAnchor(), -20),
         button->topAnchor().constraintEqualTo(window.contentView()->topAnchor(), 20)});
    runtime.runUntilIdle();
    const CGFloat before = button->frame().width();
    button->setTitle("Go somewhere else");
    runtime.runUntilIdle();
    EXPECT_GT(button->frame().width(), before);
    // The right edge stays at 300 - 20 = 280, so the longer title makes the button grow to the
    // left.
    EXPECT_EQ(button->frame().maxX(), 280);
    EXPECT_EQ(button->frame().height(), NSButton::metrics(NSButton::BezelStyle::push).heights[0]);
}

TEST_F(ControlsTest, StringValuesReadAsNumbers) {
    NSControl c;
    // Covers a fraction, a leading space, an exponent, text with no number, empty text and
    // trailing letters.
    for (const auto& [text, value] : std::vector<std::pair<std::string, double>>{
             {"3.5", 3.5}, {" 2", 2}, {"-7e2", -700}, {"abc", 0}, {"", 0}, {"12px", 12}}) {
        c.setStringValue(text);
        EXPECT_EQ(c.doubleValue(), value) << text;
    }
    c.setDoubleValue(0.25);
    EXPECT_EQ(c.stringValue(), "0.25");
    c.setDoubleValue(std::nan(""));
    EXPECT_EQ(c.stringValue(), "0");
}

TEST_F(ControlsTest, LabelsAreTheirTextsSize) {
    auto label = NSTextField::labelWithString("Terms of use");
    EXPECT_FALSE(label->isEditable());
    EXPECT_FALSE(label->isBezeled());
    EXPECT_FALSE(label->drawsBackground());
    // The size of the text, padding included, against which the label and the field are compared.
    const CGSize text = label->textSize(0);
    EXPECT_EQ(label->intrinsicContentSize(), text);
    EXPECT_GT(text.width, 2 * NSTextFieldCell::kLinePadding);
    // One line of the font, with or without text.
    auto empty = NSTextField::labelWithString("");
    EXPECT_EQ(empty->intrinsicContentSize().height, text.height);
    // With no text, only the padding on the two sides is left.
    EXPECT_EQ(empty->intrinsicContentSize().width, 2 * NSTextFieldCell::kLinePadding);
    // A bezeled field adds its insets.
    auto field = NSTextField::textFieldWithString("Terms of use");
    EXPECT_TRUE(field->isEditable());
    // The bezel adds 2 points to the width and 6 to the height of the same text.
    EXPECT_EQ(field->intrinsicContentSize(), (CGSize{text.width + 2, text.height + 6}));
    EXPECT_EQ(field->attributedStringValue().string(), "Terms of use");
    // A label never wraps: a narrow width does not change its height.
    EXPECT_EQ(label->intrinsicHeight(20), text.height);
}

// A cell that keeps 10 points clear on the left and 4 at the top.
class InsetCell : public NSTextFieldCell {
public:
    // Narrows whatever the base cell allows for drawing. The width and height stop at 0: a
    // rectangle 6 points wide would otherwise come out as -4.
    CGRect titleRect(const CGRect& bounds) const override {
        const CGRect r = drawingRect(bounds);
        return CGRect(r.minX() + 10, r.minY() + 4, std::max<CGFloat>(r.width() - 10, 0),
                      std::max<CGFloat>(r.height() - 4, 0));
    }
};

TEST_F(ControlsTest, AReplacedCellPlacesTheText) {
    auto label = NSTextField::labelWithString("Privacy");
    const CGSize plain = label->intrinsicContentSize();
    const CGFloat baseline = label->firstBaselineOffsetFromTop();
    label->setCell(std::make_shared<InsetCell>());
    // The cell overrides titleRect() alone, yet the label's size grows by 10 and 4. The label must
    // therefore work out its size from the room its cell takes away.
    EXPECT_EQ(label->intrinsicContentSize(), (CGSize{plain.width + 10, plain.height + 4}));
    // The baseline moves down by the cell's top inset, so baseline constraints still line up with
    // the text.
    EXPECT_EQ(label->firstBaselineOffsetFromTop(), baseline + 4);
    EXPECT_EQ(label->cell()->titleRect(CGRect(0, 0, 100, 30)), CGRect(10, 4, 90, 26));
    // A null cell brings back the standard placement; it does not leave the label without one.
    label->setCell(nullptr);
    EXPECT_EQ(label->intrinsicContentSize(), plain);
}

TEST_F(ControlsTest, WrappingLabelsTakeTheirLinesForTheWidthTheLayoutGives) {
    NSWindow window(CGRect(0, 0, 140, 400), NSWindow::borderless);
    const std::string text = "A wrapping label holds several words, so that a narrow window breaks it into lines.";
    auto label = NSTextField::wrappingLabelWithString(text);
    // Low resistance lets a narrow window squeeze the label below its one-line width, which is
    // what makes it wrap.
    EXPECT_EQ(label->contentCompressionResistancePriority(NSLayoutConstraint::Orientation::horizontal), 250);
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto root = window.contentView();
    root->addSubview(label);
    // The trailing constraint is an inequality: the label may be narrower than the room but must
    // end at least 10 points before the edge. In a window of 140 that leaves at most 140 - 10 - 10
    // = 120.
    NSLayoutConstraint::activate({label->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 10),
                                  root->trailingAnchor().constraintGreaterThanOrEqualTo(label->trailingAnchor(), 10),
                                  label->topAnchor().constraintEqualTo(root->topAnchor(), 10)});
    runtime.runUntilIdle();
    const CGFloat oneLine = NSTextField::labelWithString("A")->intrinsicContentSize().height;
    EXPECT_EQ(label->frame().width(), 120);
    // The height must belong to the width the layout settled on, not to the label's natural width.
    EXPECT_EQ(label->frame().height(), label->textSize(120).height);
    EXPECT_GE(label->frame().height(), 3 * oneLine);
    // Wider: fewer lines; with a line limit, at most that many.
    window.setContentSize(CGSize{600, 400});
    runtime.runUntilIdle();
    EXPECT_LT(label->frame().height(), 3 * oneLine);
    window.setContentSize(CGSize{140, 400});
    label->setMaximumNumberOfLines(2);
    runtime.runUntilIdle();
    // Two forced lines give the expected height, so the limit is checked without knowing the
    // font's line height.
    EXPECT_EQ(label->frame().height(), NSTextField::wrappingLabelWithString("A\nB")->textSize(120).height);
    // A preferred width caps the natural one.
    auto capped = NSTextField::wrappingLabelWithString(text);
    capped->setPreferredMaxLayoutWidth(200);
    EXPECT_LE(capped->intrinsicContentSize().width, 200);
    EXPECT_GT(capped->intrinsicContentSize().height, oneLine);
}

// A view drawn in a dark window of a light application resolves its colours dark.
TEST_F(ControlsTest, ViewsDrawUnderTheirOwnAppearance) {
    // Records what is current while draw() runs, as that cannot be seen from outside once drawing
    // has ended. The -1 is no valid component, so a probe that was never drawn fails the check
    // below.
    class Probe : public NSView {
    public:
        using NSView::NSView;
        void draw(const CGRect&) override {
            drewDark = NSAppearance::current()->isDark();
            label = NSColor::labelColor().redComponent();
        }
        bool drewDark = false;
        CGFloat label = -1;
    };
    // The application has to be light, or a dark result would not show that the window's own
    // appearance was used.
    ASSERT_FALSE(NSApplication::shared().effectiveAppearance()->isDark());
    NSWindow window(CGRect(0, 0, 20, 20), NSWindow::borderless);
    window.setAppearance(NSAppearance::named(NSAppearanceNameDarkAqua));
    auto probe = std::make_shared<Probe>(CGRect(0, 0, 10, 10));
    window.contentView()->addSubview(probe);
    auto context = CGContext::bitmap(20, 20, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    ASSERT_TRUE(context);
    // Draws straight into the bitmap, so the window need not be on screen.
    window.display(*context);
    EXPECT_TRUE(probe->drewDark);
    EXPECT_GT(probe->label, 0.5);                     // light text on the dark look
    EXPECT_FALSE(NSAppearance::current()->isDark());  // put back after drawing
}

// Writes each callback's name into a list owned by the test. The pointer has no initial value, so
// it must be set before the controller gets any callback, and the list must outlive the
// controller.
class RecordingController : public NSViewController {
public:
    std::vector<std::string>* events;
    void viewWillAppear() override { events->push_back("willAppear"); }
    void viewDidAppear() override { events->push_back("didAppear"); }
    void viewWillDisappear() override { events->push_back("willDisappear"); }
    void viewDidDisappear() override { events->push_back("didDisappear"); }
    void viewDidLayout() override { events->push_back("didLayout"); }
};

TEST_F(ControlsTest, AWindowsControllerHearsItsViewAppearLayOutAndDisappear) {
    std::vector<std::string> events;
    auto controller = std::make_shared<RecordingController>();
    controller->events = &events;
    controller->setPreferredContentSize(CGSize{320, 200});
    EXPECT_EQ(controller->preferredContentSize(), (CGSize{320, 200}));
    NSWindow window(CGRect(0, 0, 200, 100), NSWindow::titled);
    window.setContentViewController(controller);
    EXPECT_EQ(controller->view()->viewController(), controller.get());
    window.orderFront(nullptr);
    window.orderFront(nullptr);  // already shown: nothing more
    runtime.runUntilIdle();
    window.orderOut(nullptr);
    window.orderOut(nullptr);
    // Layout falls between the two appear callbacks. The repeated orderFront and orderOut add no
    // entries.
    EXPECT_EQ(events,
              (std::vector<std::string>{"willAppear", "didLayout", "didAppear", "willDisappear", "didDisappear"}));
    // A view that outlives its controller forgets it.
    const auto view = controller->view();
    window.setContentViewController(nullptr);
    controller.reset();
    EXPECT_EQ(view->viewController(), nullptr);
}

TEST_F(ControlsTest, APopUpButtonIsAsWideAsItsWidestTitleWhicheverWayTheTitlesChange) {
    NSPopUpButton popUp;
    popUp.addItem("Short");
    // Measured with one title as the baseline. The repeated read below would show a measurement
    // that changes the result of the next one.
    const CGFloat one = popUp.intrinsicContentSize().width;
    EXPECT_EQ(popUp.intrinsicContentSize().width, one) << "measured again, the same";
    popUp.addItem("A much longer title than the first");
    const CGFloat two = popUp.intrinsicContentSize().width;
    EXPECT_GT(two, one);
    // A title edited in the menu itself, and another font, count as well.
    popUp.menu()->items()[1]->title = "Mid";
    const CGFloat edited = popUp.intrinsicContentSize().width;
    EXPECT_LT(edited, two);
    popUp.setFont(NSFont::systemFont(20));
    EXPECT_GT(popUp.intrinsicContentSize().width, edited);
    popUp.removeAllItems();
    // With no items left, not even the first title's width may remain.
    EXPECT_LT(popUp.intrinsicContentSize().width, one);
}

}  // namespace
}  // namespace quillet
