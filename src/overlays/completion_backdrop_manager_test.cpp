/*
 * Checks how the backdrop behind a completion is chosen, placed and taken away, on a simulated
 * desktop. The fixture owns one overlay window; apply() passes a box, with optional bands for its
 * first and last lines, to that window's backdrop manager, and the tests read back what is shown,
 * where and in which tint. Boxes use the root view's coordinates, where y grows downwards, while
 * window server panels are checked in AppKit screen coordinates, where y grows upwards. Overlay
 * settings outlive a single test, so the fixture's destructor has to put them back.
 */
#include "overlays/completion_backdrop_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "overlays/overlay_preference_keys.h"
#include "overlays/overlays_test_support.h"
#include "overlays/single_completion_overlay.h"
#include "platform/appkit/ca_layer.h"
#include "platform/appkit/cgs_window.h"
#include "platform/sim/sim_test.h"
#include "preferences/preferences_holder.h"

namespace quillet {
namespace {

using Style = CompletionBackdropStyle;

// update() derives the box from the string it is given, so the string carries its own font.
NSAttributedString text(const std::string& string) {
    return NSAttributedString(string, {{NSAttributedString::NSFontAttributeName, NSFont::systemFont(13)}});
}

// Members are destroyed in reverse order, the window before the background behind it. The
// destructor's body runs ahead of both, while the manager it reaches through the window still
// exists.
class CompletionBackdropManagerTest : public sim::SimTest {
protected:
    CompletionBackdropManagerTest() {
        // At scale 1 a captured pixel is one point, so image sizes can be compared with box sizes
        // directly: a box 120 wide gives an image 120 pixels wide.
        sim.desktop().setScreens({{.frame = {0, 0, 800, 600}, .backingScaleFactor = 1}});
        // The window's top edge is at 400 + 60 = 460, so a point 18 down in the root view is at
        // 442 on the screen. The panel frames expected further on are derived from this.
        window.setFrame(CGRect(100, 400, 300, 60), false);
        window.orderFrontRegardless();
        root = window.overlayViewController->view();
    }
    ~CompletionBackdropManagerTest() override {
        // The backdrop goes first because its blur panels are windows of their own, separate from
        // the overlay.
        manager().hide();
        window.orderOut(nullptr);
        testing::resetOverlaySettings();
    }

    CompletionBackdropManager& manager() { return *window.overlayViewController->backdropManager; }
    // Which of the four views is shown; "" for none.
    std::string shownView() {
        // Names of views shown together are joined, as in "effect+solid", so comparing with a
        // single name also proves that the other three are hidden. A view that was never made
        // counts as hidden.
        std::string shown;
        const auto add = [&](const std::shared_ptr<NSView>& view, const char* name) {
            if (view && !view->isHidden()) shown += shown.empty() ? name : std::string("+") + name;
        };
        add(manager().backdropEffectView(), "effect");
        add(manager().backdropGlassEffectView(), "glass");
        add(manager().solidBackdropView(), "solid");
        add(manager().blurredBackdropView(), "blurred");
        return shown;
    }
    std::size_t visiblePanels() {
        std::size_t n = 0;
        // Panels stay in the pool after they are ordered out, so the pool's size does not tell how
        // many are on screen.
        for (const auto& panel : manager().cgsBlurPanels()) n += panel.window->isVisible();
        return n;
    }
    // Without arguments beyond the box, the call stands for a completion with no bands, no outline
    // and no known text colour. The first band's height is also passed on by itself, and only when
    // there is such a band.
    void apply(const CGRect& box, std::optional<BackdropBand> firstBand = std::nullopt,
               std::optional<BackdropBand> lastBand = std::nullopt, bool coversFirstLine = true,
               std::optional<CGPath> path = std::nullopt, std::optional<NSColor> textColor = std::nullopt) {
        manager().applyStyle(textColor, *root, path, firstBand, lastBand, false,
                             firstBand ? std::optional<CGFloat>(firstBand->height) : std::nullopt, coversFirstLine,
                             box);
    }

    testing::BehindWindow behind{sim.desktop()};
    SingleCompletionOverlayWindow window{CGRect::zero(), NSWindow::borderless, false};
    std::shared_ptr<NSView> root;
};

TEST_F(CompletionBackdropManagerTest, TextColorTones) {
    struct Case {
        NSColor color;
        TextColorTone tone;
    };
    // Orange spreads 0.9 between its largest and smallest channels and counts as chromatic. The
    // brownish colour spreads only 0.45 - 0.35 = 0.1, so its brightness decides and it is dark.
    const Case cases[] = {
        {NSColor::white(1, 1), TextColorTone::light},
        {NSColor::white(0.2, 1), TextColorTone::dark},
        {NSColor::srgbRed(1, 0.6, 0.1, 1), TextColorTone::chromatic},
        {NSColor::srgbRed(0.45, 0.4, 0.35, 1), TextColorTone::dark},  // a spread of 0.1 is grey
        // Not convertible: read as it is.
        {NSColor(0.9, 0.9, 0.9, 1, "NSDeviceCMYKColorSpace"), TextColorTone::light},
    };
    for (const Case& c : cases) EXPECT_EQ(classifyTextColor(c.color), c.tone);
}

TEST_F(CompletionBackdropManagerTest, WindowServerTints) {
    struct Case {
        std::optional<NSColor> textColor;
        bool darkAppearance;
        CGFloat white;
    };
    // The first two cases pair the text with the appearance that would give the opposite tint by
    // itself: light text under a light appearance still gets black. This shows that a light or
    // dark text colour outranks the appearance, which decides only for chromatic or absent
    // colours.
    const Case cases[] = {
        {NSColor::white(1, 1), false, 0},             // light text: black
        {NSColor::white(0.1, 1), true, 1},            // dark text: white
        {NSColor::srgbRed(1, 0.6, 0.1, 1), true, 0},  // chromatic: by the appearance
        {NSColor::srgbRed(1, 0.6, 0.1, 1), false, 1},
        {std::nullopt, true, 0},
        {std::nullopt, false, 1},
    };
    for (const Case& c : cases) {
        // The appearance is set again for each case because the view is shared, and the previous
        // case's value would otherwise carry over.
        root->setAppearance(NSAppearance::named(c.darkAppearance ? NSAppearanceNameDarkAqua : NSAppearanceNameAqua));
        EXPECT_EQ(windowServerBlurTint(c.textColor, *root), NSColor::white(c.white, 0.5));
    }
}

TEST_F(CompletionBackdropManagerTest, SolidFillsContrastWithTheTextColour) {
    OverlaySettings::backdropStyle().setValue(Style::solidColor);
    struct Case {
        std::optional<NSColor> textColor;
        NSColor fill;
    };
    // Light and dark text get the opposite extreme at 0.85. Chromatic and unknown colours have no
    // clear opposite and share the text background colour at 0.9.
    const Case cases[] = {
        {NSColor::white(1, 1), NSColor::white(0, 0.85)},
        {NSColor::white(0.1, 1), NSColor::white(1, 0.85)},
        {NSColor::srgbRed(1, 0.6, 0.1, 1), NSColor::textBackgroundColor().withAlphaComponent(0.9)},
        {std::nullopt, NSColor::textBackgroundColor().withAlphaComponent(0.9)},
    };
    const CGPath outline = notchedOutline(120, 36, BackdropNotch{20, 18}, std::nullopt, false);
    for (const Case& c : cases) {
        // The first line is declared uncovered here, which for the blurred style would cut 18
        // points off the top. The solid fill keeps the full 36 points and leaves the cutting to
        // the outline.
        apply(CGRect(10, 5, 120, 36), BackdropBand{20, 18, false}, std::nullopt, false, outline, c.textColor);
        EXPECT_EQ(shownView(), "solid");
        EXPECT_EQ(manager().solidBackdropView()->fillColor(), c.fill);
        // The whole box, whatever the bands.
        EXPECT_EQ(manager().solidBackdropView()->frame(), CGRect(10, 5, 120, 36));
        EXPECT_EQ(manager().solidBackdropView()->clipPath(), outline);
    }
}

TEST_F(CompletionBackdropManagerTest, AnUnknownStyleBehavesAsCustomBlur) {
    // The string is written straight to the preferences, past the typed setting, so the setting
    // has to be reloaded before it sees the value.
    MainAppPreferences::sharedInstance().setValue<std::string>("frosted", OverlayPreferenceKeys::backdropStyle);
    OverlaySettings::backdropStyle().reload();
    EXPECT_EQ(OverlaySettings::backdropStyle().value(), Style::customBlur);
    apply(CGRect(10, 5, 120, 18));
    EXPECT_EQ(shownView(), "blurred");
    // The reference is used again after the second apply(), so the test also relies on the manager
    // reusing its view instead of making a new one.
    const auto& blurred = *manager().blurredBackdropView();
    ASSERT_TRUE(blurred.image());
    EXPECT_EQ(blurred.image()->width(), 120u);
    EXPECT_EQ(blurred.frame(), CGRect(10, 5, 120, 18));
    ASSERT_TRUE(blurred.tintColor());
    EXPECT_NEAR(blurred.tintColor()->alphaComponent(), 0.5, 1e-9);
    // A tint alpha of 0 takes the tint away.
    OverlaySettings::backdropTintAlpha().setValue(0);
    apply(CGRect(10, 5, 120, 18));
    EXPECT_FALSE(blurred.tintColor());
}

TEST_F(CompletionBackdropManagerTest, TheCaretsLineLeftOut) {
    // A box one line high has nothing left below the caret's line.
    apply(CGRect(0, 0, 200, 18), BackdropBand{30, 18, false}, std::nullopt, false);
    // The band takes 18 of the box's 18 points, which leaves a height of 0.
    EXPECT_EQ(shownView(), "");
    // Two lines: the second is backed, from below the first band.
    apply(CGRect(0, 0, 200, 36), BackdropBand{30, 18, false}, std::nullopt, false);
    EXPECT_EQ(shownView(), "blurred");
    EXPECT_EQ(manager().blurredBackdropView()->frame(), CGRect(0, 18, 200, 18));
    // Only the last line left: shortened to its text.
    apply(CGRect(0, 0, 200, 36), BackdropBand{30, 18, false}, BackdropBand{50, 18, false}, false);
    // The last band's first value is the free space at the line's end: 200 - 50 = 150. With a
    // single line left, a narrower frame is enough and no clip path is needed.
    EXPECT_EQ(manager().blurredBackdropView()->frame(), CGRect(0, 18, 150, 18));
    EXPECT_FALSE(manager().blurredBackdropView()->clipPath());
    // More than the last line left: a bottom notch.
    apply(CGRect(0, 0, 200, 54), BackdropBand{30, 18, false}, BackdropBand{50, 18, false}, false);
    EXPECT_EQ(manager().blurredBackdropView()->frame(), CGRect(0, 18, 200, 36));
    ASSERT_TRUE(manager().blurredBackdropView()->clipPath());
    // The frame is 200 by 36 and its last line ends at x = 150, so the notch spans x from 150 to
    // 200 and y from 18 to 36. The point (190, 30) lies inside it.
    EXPECT_FALSE(manager().blurredBackdropView()->clipPath()->contains({190, 30}));
    // Over a plain background the remainder needs no backdrop.
    behind.set(testing::Behind::plain);
    apply(CGRect(0, 0, 200, 36), BackdropBand{30, 18, false}, std::nullopt, false);
    EXPECT_EQ(shownView(), "");
}

TEST_F(CompletionBackdropManagerTest, APlainCaretLineIsLeftOutOfTheCapture) {
    // Over white the caret's line is left out: only the capture below it is blurred.
    behind.set(testing::Behind::plain);
    // Here the first line is meant to be covered, and the rows below it are still blurred over a
    // plain background. When the caller leaves the first line out, as in the test before, the same
    // plain background gives no backdrop at all.
    apply(CGRect(10, 0, 200, 36), BackdropBand{40, 18, false}, std::nullopt, true);
    EXPECT_EQ(shownView(), "blurred");
    EXPECT_EQ(manager().blurredBackdropView()->frame(), CGRect(10, 18, 200, 18));
    // The image shrinks together with the frame: 36 - 18 = 18 rows at scale 1. An image of the
    // full height would be squeezed into half its space.
    EXPECT_EQ(manager().blurredBackdropView()->image()->height(), 18u);
    // A box one line high leaves nothing once its line is left out.
    apply(CGRect(10, 0, 200, 18), BackdropBand{40, 18, false}, std::nullopt, true);
    EXPECT_EQ(shownView(), "");
    // Over a busy picture the whole box is backed.
    behind.set(testing::Behind::busy);
    apply(CGRect(10, 0, 200, 36), BackdropBand{40, 18, false}, std::nullopt, true);
    EXPECT_EQ(shownView(), "blurred");
    EXPECT_EQ(manager().blurredBackdropView()->frame(), CGRect(10, 0, 200, 36));
    EXPECT_EQ(manager().blurredBackdropView()->image()->height(), 36u);
    // The tint follows the brightness under the caret's line: the picture is mostly light.
    EXPECT_EQ(manager().blurredBackdropView()->tintColor()->redComponent(), 1);
    behind.set(testing::Behind::dark);
    apply(CGRect(10, 0, 200, 36), BackdropBand{40, 18, false}, std::nullopt, true);
    // A red component of 0 means a black tint over the dark background, against the white one over
    // the light picture. No text colour is passed, so the background alone makes the difference.
    EXPECT_EQ(manager().blurredBackdropView()->tintColor()->redComponent(), 0);
}

TEST_F(CompletionBackdropManagerTest, WithoutCaptureTheMaterialIsShown) {
    // Each setting is put back before the next is switched off, so each case shows that one cause
    // is enough to fall back from the blur to the material.
    TextFieldContextCapture::screenshotContextEnabled().setValue(false);
    apply(CGRect(10, 5, 120, 18));
    EXPECT_EQ(shownView(), "effect");
    EXPECT_EQ(manager().backdropEffectView()->frame(), CGRect(10, 5, 120, 18));
    TextFieldContextCapture::screenshotContextEnabled().reset();
    CursorLineAlignment::Settings::useScreenshotsForAppearance().setValue(false);
    apply(CGRect(10, 5, 120, 18));
    EXPECT_EQ(shownView(), "effect");
    CursorLineAlignment::Settings::useScreenshotsForAppearance().reset();
    // A frontmost application on the exclusion list.
    sim.desktop().activate(sim.desktop().launch({.bundleIdentifier = "com.1password.1password", .name = "1Password"}));
    // The launched application stays frontmost until the test ends, so a case added after this one
    // would run under the exclusion too.
    apply(CGRect(10, 5, 120, 18));
    EXPECT_EQ(shownView(), "effect");
}

TEST_F(CompletionBackdropManagerTest, TheMaterialIsGlassFrom26UnlessTheRegionHasAnOutline) {
    OverlaySettings::backdropStyle().setValue(Style::visualEffect);
    // The bottom notch takes the last 30 points of the second line: x from 90 to 120 and y from 18
    // to 36, counted downwards.
    const CGPath outline = notchedOutline(120, 36, std::nullopt, BackdropNotch{30, 18}, false);
    apply(CGRect(10, 5, 120, 36), std::nullopt, std::nullopt, true, outline);
    EXPECT_EQ(shownView(), "effect");
    // The outline, flipped into the layer's upward y, masks the effect view.
    const auto& layer = manager().backdropEffectView()->layer();
    ASSERT_TRUE(layer->mask());
    EXPECT_EQ(layer->cornerRadius(), 0);
    EXPECT_FALSE(layer->masksToBounds());
    const auto* shape = dynamic_cast<const CAShapeLayer*>(layer->mask().get());
    ASSERT_TRUE(shape);
    // In the layer's upward y the notch lies between 0 and 18. The point (110, 5) corresponds to
    // (110, 31) in the outline as it was passed in, which is inside the notch.
    EXPECT_FALSE(shape->path().contains({110, 5}));  // the bottom notch, seen from below
    // Without an outline the mask has to go and the rounded corners return; a mask left over from
    // the previous call would cut a notch into a plain box.
    apply(CGRect(10, 5, 120, 18));
    EXPECT_FALSE(layer->mask());
    EXPECT_EQ(layer->cornerRadius(), 4);

    sim.system().setOperatingSystemVersion({26, 0, 0});
    // The fixture's window was made before the version changed, so a new one is built under
    // version 26. apply() always addresses the fixture's manager, hence the direct calls to
    // applyStyle() below.
    SingleCompletionOverlayWindow glassy(CGRect::zero(), NSWindow::borderless, false);
    glassy.overlayViewController->view();
    auto& glassManager = *glassy.overlayViewController->backdropManager;
    NSView& glassRoot = *glassy.overlayViewController->view();
    glassManager.applyStyle(std::nullopt, glassRoot, std::nullopt, std::nullopt, std::nullopt, false, std::nullopt,
                            true, CGRect(10, 5, 120, 18));
    EXPECT_FALSE(glassManager.backdropGlassEffectView()->isHidden());
    EXPECT_TRUE(glassManager.backdropEffectView()->isHidden());
    EXPECT_EQ(glassManager.backdropGlassEffectView()->frame(), CGRect(10, 5, 120, 18));
    // The same manager switches from glass to the effect view once an outline is given, and the
    // view used before must be hidden or both would show.
    glassManager.applyStyle(std::nullopt, glassRoot, outline, std::nullopt, std::nullopt, false, std::nullopt, true,
                            CGRect(10, 5, 120, 36));
    EXPECT_TRUE(glassManager.backdropGlassEffectView()->isHidden());
    EXPECT_FALSE(glassManager.backdropEffectView()->isHidden());
}

TEST_F(CompletionBackdropManagerTest, WindowServerPanelsArePooledAndAtMostTwo) {
    OverlaySettings::backdropStyle().setValue(Style::windowServerBlur);
    // The fraction is dropped, not rounded: 2.7 becomes 2, where rounding would give 3.
    OverlaySettings::backdropBlurRadius().setValue(2.7);
    // The caret's line and the rest: two panels, below the overlay, radius 2.
    apply(CGRect(0, 0, 200, 36), BackdropBand{30, 18, false}, std::nullopt, true);
    EXPECT_EQ(shownView(), "");
    ASSERT_EQ(manager().cgsBlurPanels().size(), 2u);
    EXPECT_EQ(visiblePanels(), 2u);
    // The reference is read again after the style changes, so the test depends on the panel's
    // window staying in the pool while it is hidden.
    const auto& first = *manager().cgsBlurPanels()[0].window;
    // The overlay's top-left is (100, 460) in AppKit coordinates: the first line starts 30 in.
    EXPECT_EQ(first.frame(), CGRect(130, 442, 170, 18));
    // The second line spans the box's full width, and its lower edge is at 460 - 36 = 424.
    EXPECT_EQ(manager().cgsBlurPanels()[1].window->frame(), CGRect(100, 424, 200, 18));
    EXPECT_EQ(CGSWindowBackgroundBlurRadius(first.windowNumber()), 2);
    EXPECT_EQ(first.level(), window.level());
    EXPECT_EQ(first.collectionBehavior(), window.collectionBehavior());
    EXPECT_TRUE(first.ignoresMouseEvents());
    // The panels share the overlay's level, so only the order within that level keeps them from
    // covering the text. At least three windows are expected: the overlay and its two panels.
    const auto order = NSWindow::orderedWindowsFrontToBack();
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], &window);
    ASSERT_TRUE(manager().cgsBlurPanels()[0].tintView->fillColor());
    EXPECT_NEAR(manager().cgsBlurPanels()[0].tintView->fillColor()->alphaComponent(), 0.5, 1e-9);
    // One rectangle: the other panel stops blurring and goes.
    apply(CGRect(0, 0, 200, 18));
    EXPECT_EQ(manager().cgsBlurPanels().size(), 2u);
    EXPECT_EQ(visiblePanels(), 1u);
    // Ordering a panel out is not enough by itself; its blur radius is set back to 0 as well, so
    // that a pooled window does not keep the old blur.
    EXPECT_EQ(CGSWindowBackgroundBlurRadius(manager().cgsBlurPanels()[1].window->windowNumber()), 0);
    // A tint alpha of 0 leaves a faint grey for the window server to blur.
    OverlaySettings::backdropTintAlpha().setValue(0);
    apply(CGRect(0, 0, 200, 18));
    EXPECT_EQ(manager().cgsBlurPanels()[0].tintView->fillColor(), NSColor::system("gray")->withAlphaComponent(0.005));
    // Another style hides the panels and resets their blur.
    OverlaySettings::backdropStyle().setValue(Style::solidColor);
    apply(CGRect(0, 0, 200, 18));
    EXPECT_EQ(visiblePanels(), 0u);
    EXPECT_EQ(CGSWindowBackgroundBlurRadius(first.windowNumber()), 0);
    // Without a window on screen nothing is shown.
    OverlaySettings::backdropStyle().setValue(Style::windowServerBlur);
    CompletionBackdropManager loose;
    // The container belongs to no window, so there is no screen position, level or order to give a
    // panel. The pool stays empty, which means that no panel is even made.
    auto container = std::make_shared<NSView>(CGRect(0, 0, 100, 40));
    loose.applyStyle(std::nullopt, *container, std::nullopt, std::nullopt, std::nullopt, false, std::nullopt, true,
                     CGRect(0, 0, 50, 18));
    EXPECT_TRUE(loose.cgsBlurPanels().empty());
}

TEST_F(CompletionBackdropManagerTest, TheLastLineGetsItsOwnPanel) {
    OverlaySettings::backdropStyle().setValue(Style::windowServerBlur);
    // The box's three lines split into a block of two, 36 high with its lower edge at 460 - 36 =
    // 424, and the last line at 460 - 54 = 406. The last line loses the 60 points at its end: 200
    // - 60 = 140.
    apply(CGRect(0, 0, 200, 54), std::nullopt, BackdropBand{60, 18, false}, true);
    ASSERT_EQ(visiblePanels(), 2u);
    EXPECT_EQ(manager().cgsBlurPanels()[0].window->frame(), CGRect(100, 424, 200, 36));
    EXPECT_EQ(manager().cgsBlurPanels()[1].window->frame(), CGRect(100, 406, 140, 18));
}

TEST_F(CompletionBackdropManagerTest, UpdateHidesWhenThereIsNothingToBack) {
    BackdropPlacement all;
    all.coversAllLines = true;
    OverlaySettings::backdropStyle().setValue(Style::solidColor);
    // The width matters for the right-to-left case below, where the box has to end at the
    // container's trailing edge, x = 300.
    root->setFrameSize({300, 60});
    // A fractional position of 4.3 is snapped to 4, so the backdrop starts on the same whole point
    // as the text.
    manager().update(text("hello"), std::nullopt, all, *root, 4.3);
    EXPECT_EQ(shownView(), "solid");
    const CGRect box = manager().solidBackdropView()->frame();
    EXPECT_EQ(box.origin.y, 4);  // the text's snapped origin
    EXPECT_EQ(box.origin.x, 0);
    EXPECT_GT(box.size.width, 3);
    // Right to left the line ends at the trailing edge and the padding is on the left.
    BackdropPlacement rtl = all;
    rtl.isRightToLeft = true;
    manager().update(text("\u05E9\u05DC\u05D5\u05DD"), std::nullopt, rtl, *root, 4);
    const CGRect mirrored = manager().solidBackdropView()->frame();
    EXPECT_NEAR(mirrored.maxX(), 300, 0.5);
    EXPECT_GT(mirrored.size.width, 3);
    // No placement means that nothing is to be backed, and the solid view left from the previous
    // call has to be hidden.
    manager().update(text("hello"), std::nullopt, std::nullopt, *root, 4);
    EXPECT_EQ(shownView(), "");
    // Empty text, a position that is not a number and a container without width all end the same
    // way, with no view shown, instead of reaching a view with an unusable frame.
    manager().update(text(""), std::nullopt, all, *root, 4);
    EXPECT_EQ(shownView(), "");
    manager().update(text("hello"), std::nullopt, all, *root, NAN);
    EXPECT_EQ(shownView(), "");
    auto narrow = std::make_shared<NSView>(CGRect(0, 0, 0, 40));
    manager().update(text("hello"), std::nullopt, all, *narrow, 4);
    EXPECT_EQ(shownView(), "");
}

TEST_F(CompletionBackdropManagerTest, LeadingBandBrightness) {
    // Left half black, right half white, 4 × 2 pixels.
    auto context = CGContext::bitmap(4, 2, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    context->setFillColor(CGColor::srgb(1, 1, 1, 1));
    // The halves do not overlap, so the order of the two fills does not matter: white covers
    // columns 2 and 3, black columns 0 and 1.
    context->fill(CGRect(2, 0, 2, 2));
    context->setFillColor(CGColor::srgb(0, 0, 0, 1));
    context->fill(CGRect(0, 0, 2, 2));
    const CGImage image = *context->makeImage();
    // The flag chooses the side that is read. With false it is the left end, which is black and
    // gives 0; with true it is the right end, which is white and gives 1.
    EXPECT_NEAR(*leadingBandBrightness(image, false, CGRect(0, 0, 4, 2), 1), 0, 0.01);
    EXPECT_NEAR(*leadingBandBrightness(image, true, CGRect(0, 0, 4, 2), 1), 1, 0.01);
    // A rectangle or a band without height has no pixels to average, so the answer is no value,
    // which a caller can tell apart from a brightness of 0.
    EXPECT_FALSE(leadingBandBrightness(image, false, CGRect(0, 0, 4, 0), 1));
    EXPECT_FALSE(leadingBandBrightness(image, false, CGRect(0, 0, 4, 2), 0));
    // A single column of pixels is too narrow for a reading, although it does hold pixels.
    const CGImage thin = *image.cropping(CGRect(0, 0, 1, 2));
    EXPECT_FALSE(leadingBandBrightness(thin, false, CGRect(0, 0, 1, 2), 1));
    // A band taller than the rectangle takes every row.
    EXPECT_TRUE(leadingBandBrightness(image, false, CGRect(0, 0, 4, 2), 50));
}

}  // namespace
}  // namespace quillet
