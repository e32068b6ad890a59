/*
 * Tests the form page's error handling in a simulated desktop, and the text field cells that
 * centre their text. The fixture puts a form of two fields into a real window, because
 * showValidationError ignores a field without one. Tests then show or clear an error, switch the
 * desktop between light and dark, and run the runtime until idle so that the queued style refresh
 * has happened before colours are compared. Expected colours are resolved separately for each
 * appearance.
 */
#include "onboarding/elements/stacked_form_elements_view_controller.h"

#include <gtest/gtest.h>

#include <cmath>

#include "onboarding/elements/centered_text_field_cell.h"
#include "onboarding/elements/stacked_element_kinds.h"
#include "platform/appkit/ca_layer.h"
#include "platform/appkit/ns_window.h"
#include "platform/sim/sim_test.h"
#include "platform/sim/sim_window_render_test_support.h"

namespace quillet {
namespace {

// A form of two fields, each 300 × 44 in its own element.
class TwoFieldForm final : public StackedFormElementsViewController {
public:
    TwoFieldForm() : TwoFieldForm(field(), field()) {}
    std::vector<std::shared_ptr<NSTextField>> formTextFields() const override { return {first, second}; }

    const std::shared_ptr<NSTextField> first;
    const std::shared_ptr<NSTextField> second;

private:
    // The base class is initialised before first and second, so the elements are built from the
    // parameters; reading the members there would use them before they exist.
    TwoFieldForm(std::shared_ptr<NSTextField> a, std::shared_ptr<NSTextField> b)
        : StackedFormElementsViewController(elementsFor(a, b), false), first(a), second(b) {}

    static std::shared_ptr<NSTextField> field() {
        auto made = NSTextField::textFieldWithString("");
        made->setTranslatesAutoresizingMaskIntoConstraints(false);
        made->widthAnchor().constraintEqualToConstant(300)->setActive(true);
        made->heightAnchor().constraintEqualToConstant(44)->setActive(true);
        return made;
    }
    static StackedElements elementsFor(const std::shared_ptr<NSTextField>& a, const std::shared_ptr<NSTextField>& b) {
        return {std::make_shared<const CustomViewElement>(a, StackedElementSharedProperties{},
                                                          NSStackView::Gravity::top, false),
                std::make_shared<const CustomViewElement>(b, StackedElementSharedProperties{}, std::nullopt, false)};
    }
};

// What a style's colours resolve to in an appearance.
struct Resolved {
    CGColor border;
    CGColor background;
};
// Resolves the expected colours in a named appearance, independent of any field. It looks the
// colours up by name instead of through Appearance::colors as applyStyle does, so a wrong mapping
// there shows up as a mismatch.
Resolved expected(StackedFormElementsViewController::FieldStyle style, bool dark) {
    const bool error = style == StackedFormElementsViewController::FieldStyle::error;
    std::optional<Resolved> out;
    NSAppearance::named(dark ? NSAppearanceNameDarkAqua : NSAppearanceNameAqua)->performAsCurrentDrawingAppearance([&] {
        out = Resolved{
            (error ? *NSColor::system("systemRed") : *NSColor::named("onboarding_text_field_border")).cgColor(),
            (error ? *NSColor::named("onboarding_text_field_error_background")
                   : *NSColor::named("onboarding_text_field_background"))
                .cgColor()};
    });
    // Relies on the block having run before performAsCurrentDrawingAppearance returned; otherwise
    // the optional would be empty.
    return *out;
}

class StackedFormTest : public sim::SimTest {
protected:
    // Tests that need a shown popover call this first. The final run drains work queued while the
    // window came up, so it cannot repaint the fields in the middle of a test.
    void host() {
        const auto& root = form.view();
        root->setFrame(CGRect(0, 0, 500, 400));
        window.setContentView(root);
        window.orderFront(nullptr);
        window.layoutIfNeeded();
        runtime.runUntilIdle();
    }
    void expectStyle(const NSTextField& field, StackedFormElementsViewController::FieldStyle style, bool dark,
                     const char* what) {
        const Resolved want = expected(style, dark);
        // Stops this helper before the null layer is dereferenced below; the calling test itself
        // goes on.
        ASSERT_TRUE(field.layer()) << what;
        EXPECT_EQ(field.layer()->borderColor(), want.border) << what;
        EXPECT_EQ(field.layer()->backgroundColor(), want.background) << what;
    }

    // Declared before the form, so it is destroyed after it: the form's destructor closes an open
    // popover while the window still exists.
    NSWindow window{CGRect(100, 100, 500, 400), NSWindow::titled};
    TwoFieldForm form;
};

TEST_F(StackedFormTest, AnErrorKeepsItsLookAcrossAnAppearanceSwitchAndClearingRestoresTheNormalOne) {
    using Style = StackedFormElementsViewController::FieldStyle;
    host();
    // showValidationError styles only the field it is given, so this call is what puts the normal
    // look on the first field for the check below.
    form.clearValidationError();
    form.showValidationError(form.second, "That address does not look right.");
    ASSERT_TRUE(form.errorPopover());
    EXPECT_TRUE(form.errorPopover()->isShown());
    EXPECT_EQ(form.errorField(), form.second);
    expectStyle(*form.first, Style::normal, false, "the other field, light");
    expectStyle(*form.second, Style::error, false, "the field in error, light");

    // Goes to dark and back, so the refresh is checked in both directions. The error is not shown
    // again in between: the red look has to come from the remembered errorField_.
    for (const bool dark : {true, false}) {
        sim.desktop().setDarkMode(dark);
        runtime.runUntilIdle();
        expectStyle(*form.first, Style::normal, dark, dark ? "normal after dark" : "normal after light");
        expectStyle(*form.second, Style::error, dark, dark ? "error after dark" : "error after light");
    }

    // A copy, not a reference: clearValidationError resets the member that errorPopover() refers
    // to, and the closed popover still has to be asked whether it is shown.
    const auto popover = form.errorPopover();
    form.clearValidationError();
    EXPECT_FALSE(popover->isShown());
    EXPECT_FALSE(form.errorPopover());
    EXPECT_FALSE(form.errorField());
    expectStyle(*form.second, Style::normal, false, "cleared");
    // Clearing with nothing open only re-applies the normal look.
    form.second->layer()->setBorderColor(CGColor::gray(0, 1));
    // The line above painted the border black, so the next check passes only if this call really
    // repaints the field with no popover open.
    form.clearValidationError();
    expectStyle(*form.second, Style::normal, false, "cleared twice");
}

TEST_F(StackedFormTest, ThePopoverSitsAtTheFieldsTrailingEdgeWithTheMessageAndDoesNotAnimateByDefault) {
    host();
    form.showValidationError(form.first, "Please enter your email address.");
    const auto& popover = form.errorPopover();
    ASSERT_TRUE(popover && popover->isShown());
    EXPECT_FALSE(popover->animates()) << "the preference is unset";
    EXPECT_EQ(popover->behavior(), NSPopover::Behavior::applicationDefined);
    const auto content = std::dynamic_pointer_cast<ValidationErrorViewController>(popover->contentViewController());
    ASSERT_TRUE(content);
    EXPECT_EQ(content->label()->stringValue(), "Please enter your email address.");
    // Converting to a null view gives window coordinates, and the window then maps them to the
    // screen, where the popover's own window frame can be compared with them.
    const CGRect fieldOnScreen = window.convertRectToScreen(form.first->convertTo(form.first->bounds(), nullptr));
    const CGRect popoverOnScreen = popover->popoverWindow()->frame();
    EXPECT_GE(popoverOnScreen.minX(), fieldOnScreen.maxX()) << "to the right of the field";
    // Allows one point of difference, since rounding window positions can move the centre
    // slightly.
    EXPECT_LE(std::abs(popoverOnScreen.midY() - fieldOnScreen.midY()), 1) << "centred on the field";
}

TEST_F(StackedFormTest, AFieldOutsideAnyWindowGetsNeitherTheErrorLookNorAPopover) {
    // Never hosted: the fields are in no window.
    form.showValidationError(form.first, "Please enter your email address.");
    EXPECT_FALSE(form.errorPopover());
    EXPECT_FALSE(form.errorField());
    // Passes both when the field never got a layer and when it has one without a border colour;
    // either way applyStyle has not painted it.
    EXPECT_FALSE(form.first->layer() && form.first->layer()->borderColor());
}

// Both cells centre the same way; the secure one shows bullets only.
template <class Cell>
void expectCentredOneRectangle(const char* kind) {
    struct Case {
        CGFloat height;
        CGFloat fontSize;
        CGFloat inset;
    };
    // Field height, font size and inset vary together, and the second case has no inset, so a cell
    // that hard-codes one of them fails on another case.
    for (const Case& c : {Case{44, 17, 12}, Case{24, 13, 0}, Case{60, 20, 8}}) {
        auto field = NSTextField::textFieldWithString("someone@example.com");
        field->setBezeled(false);
        field->setFrame(CGRect(0, 0, 300, c.height));
        const NSFont font = NSFont::systemFont(c.fontSize);
        field->setFont(font);
        auto cell = std::make_shared<Cell>();
        EXPECT_EQ(cell->horizontalInset(), 0) << kind;
        cell->setHorizontalInset(c.inset);
        field->setCell(cell);

        // Half of the height left over by the font's box, rounded down to whole points. If the box
        // rounds up to 21 in the 44-point field, 23 points are left, half is 11.5, and the text
        // starts 11 points in.
        const CGFloat dy = std::floor((c.height - std::ceil(font.boundingRectForFont().size.height)) * 0.5);
        const CGRect want = field->bounds().insetBy(c.inset, dy);
        EXPECT_EQ(cell->drawingRect(field->bounds()), want) << kind << " " << c.height;
        EXPECT_EQ(cell->titleRect(field->bounds()), want) << kind << ": the text is drawn there";
        // Editing and selecting each place the field editor. Both have to match the drawing
        // rectangle, or the text would jump when the field gains focus.
        cell->editWithFrame(field->bounds(), *field);
        EXPECT_EQ(cell->fieldEditorFrame(), want) << kind << " editing: " << c.height;
        cell->selectWithFrame(field->bounds(), *field, 0, 4);
        EXPECT_EQ(cell->fieldEditorFrame(), want) << kind << " selecting: " << c.height;
    }
}

TEST_F(StackedFormTest, TheCenteredCellsUseOneRectangleForDrawingEditingAndSelecting) {
    expectCentredOneRectangle<CenteredTextFieldCell>("plain");
    expectCentredOneRectangle<SecureCenteredTextFieldCell>("secure");
    auto field = NSTextField::textFieldWithString("pässword");
    SecureCenteredTextFieldCell secure;
    // The ä takes two bytes in UTF-8, so the string has nine bytes but eight characters. Eight
    // bullets show that characters are counted, not bytes.
    EXPECT_EQ(secure.displayedText(*field).string(), "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022")
        << "one bullet per character, never the text";
}

// Shown in light, the error popover turns dark with the desktop, as rendered too.
TEST_F(StackedFormTest, TheErrorPopoverTurnsDarkWithTheAppearanceWhileItIsShown) {
    sim.desktop().setDarkMode(false);
    host();
    form.showValidationError(form.second, "That address does not look right.");
    ASSERT_TRUE(form.errorPopover() && form.errorPopover()->isShown());
    NSWindow& shown = *form.errorPopover()->popoverWindow();
    // Switches while the popover is open and without showing the error again, so the content can
    // turn dark only by following the appearance it inherits.
    sim.desktop().setDarkMode(true);
    runtime.runUntilIdle();
    const auto content =
        std::dynamic_pointer_cast<ValidationErrorViewController>(form.errorPopover()->contentViewController());
    ASSERT_TRUE(content);
    EXPECT_TRUE(content->view()->effectiveAppearance()->isDark());
    EXPECT_TRUE(content->label()->effectiveAppearance()->isDark());
    const auto renders = sim::renderInBothAppearances(sim.desktop(), shown, "onboarding", "newsletter-error-popover");
    ASSERT_TRUE(renders.light && renders.dark);
    // Reads the first colour component of one pixel, halfway across and at nine tenths of the
    // height: for an image 120 pixels high, 120 - 6 * 120 / 60 gives row 108. Scaling by the
    // height keeps the spot in the same relative place at any render scale.
    const auto shade = [](const CGImage& image) {
        // Beside the message, inside the rounded body.
        return sim::pixelAt(image, image.width() / 2, image.height() - 6 * image.height() / 60)[0];
    };
    // Wide limits: they tell a light background from a dark one without fixing the exact shade.
    EXPECT_GT(shade(*renders.light), 200);
    EXPECT_LT(shade(*renders.dark), 80);
}

}  // namespace
}  // namespace quillet
