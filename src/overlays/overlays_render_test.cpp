// Renders of the single completion for a person to look at (build/renders/overlays/), light
// and dark, at scales 1 and 2: ghost text continuing a simulated field's line, wrapped and
// right-to-left text, each backdrop over plain, dark and busy windows, autocorrections in both
// forms, and the classic and the version-26 looks. Each render also checks what must hold.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "overlays/overlays_test_support.h"
#include "overlays/single_completion_overlay.h"
#include "platform/appkit/ns_screen.h"
#include "platform/sim/sim_test.h"
#include "support/test_env.h"

namespace quillet {
namespace {

using Completion = SingleCompletionOverlayViewController::Completion;

// The whole text goes in as the bytes of a single token, so a test can write a plain string.
// Multi-byte characters, such as the Hebrew below, are never split between tokens.
TZS tokens(const std::string& text) {
    TZS result;
    result.tokens.push_back({1, Bytes(text.begin(), text.end()), {}, {}});
    return result;
}

// One run of the suite: appearance and screen scale. Both enter the file name, so
// "ghost-text-over-field" becomes "ghost-text-over-field@2x-dark" on a dark screen at scale 2.
struct Look {
    bool dark;
    CGFloat scale;
    const char* suffix() const { return dark ? "-dark" : "-light"; }
    std::string name(const std::string& base) const { return base + (scale > 1 ? "@2x" : "@1x") + suffix(); }
};

// Each test describes a completion, hands it to showAt() and inspects what render() returns.
// Checks are made on the composed screen, so they cover the window's position as well as its text.
class OverlaysRenderTest : public sim::SimTest, public ::testing::WithParamInterface<Look> {
protected:
    // The screen is set before any window exists. At scale 2 its 800 by 600 points give 1600 by
    // 1200 pixels, and pixel checks below multiply by the scale for that reason.
    OverlaysRenderTest() {
        sim.desktop().setScreens({{.frame = {0, 0, 800, 600}, .backingScaleFactor = GetParam().scale}});
        sim.desktop().setDarkMode(GetParam().dark);
    }
    // The overlay is still empty if a test stopped before its first showAt(). Otherwise the
    // backdrop is hidden first, since it can have panels with windows of their own, which ordering
    // out this window is not relied on to remove.
    ~OverlaysRenderTest() override {
        if (overlay) {
            overlay->overlayViewController->backdropManager->hide();
            overlay->orderOut(nullptr);
        }
        testing::resetOverlaySettings();
    }
    bool dark() const { return GetParam().dark; }
    // Near white on dark and near black on light. The same colour is given to the completion, as
    // if it had been read from the field.
    NSColor fieldColour() const { return dark() ? NSColor::white(0.92, 1) : NSColor::white(0.08, 1); }

    // The overlay window over a top-left rectangle of the screen, showing the completion.
    void showAt(const CGRect& topLeft, Completion completion) {
        // Made at the first call and reused by later ones, so a second completion in a test also
        // exercises the change from the one before. A test that needs a new window resets the
        // pointer.
        if (!overlay) overlay = std::make_unique<SingleCompletionOverlayWindow>(CGRect::zero(), 0, false);
        // The window's frame is in screen coordinates and must be flipped, while the view's frame
        // is relative to the window and so starts at zero. Both are set before the completion is
        // shown, so it meets its final size.
        overlay->setFrame(NSScreen::flipped(topLeft), false);
        overlay->overlayViewController->view()->setFrame(CGRect(CGPoint::zero(), topLeft.size));
        overlay->orderFrontRegardless();
        overlay->overlayViewController->showCompletion(completion);
    }
    // The screen's pixels inside a top-left rectangle (points), written under the name.
    CGImage render(const CGRect& topLeft, const std::string& name) {
        // Renders the whole screen, with the windows behind the overlay, and then cuts out the
        // part. The rectangle is in points and the image in pixels: at scale 2, (90, 120, 620, 70)
        // cuts (180, 240, 1240, 140).
        const auto screen = sim.desktop().windowServer().renderScreen(0);
        EXPECT_TRUE(screen);
        const CGFloat s = GetParam().scale;
        const auto part = screen->cropping(
            CGRect(topLeft.origin.x * s, topLeft.origin.y * s, topLeft.size.width * s, topLeft.size.height * s));
        EXPECT_TRUE(part);
        EXPECT_TRUE(part->writePNG(testing::renderPath("overlays", GetParam().name(name))));
        return *part;
    }
    // Finds drawn text by its exact string, leading spaces included, and gives the first match, or
    // null when there is none. Text broken over lines may not be found under its full string.
    static const CGImage::TextAnnotation* annotation(const CGImage& image, const std::string& text) {
        for (const auto& a : image.textAnnotations()) {
            if (a.string == text) return &a;
        }
        return nullptr;
    }
    // The mean grey of the pixels in a pixel rectangle.
    static double meanGrey(const CGImage& image, const CGRect& rect) {
        // The edges are cut to whole pixels and the far ones left out: x from 10.6 to 13.2 reads
        // columns 10, 11 and 12. They must not be negative, as they become unsigned. A rectangle
        // that covers no pixel gives 0.
        double sum = 0;
        int n = 0;
        for (auto y = static_cast<std::size_t>(rect.minY()); y < static_cast<std::size_t>(rect.maxY()); ++y) {
            for (auto x = static_cast<std::size_t>(rect.minX()); x < static_cast<std::size_t>(rect.maxX()); ++x) {
                const auto p = testing::pixelAt(image, x, y);
                sum += (p.r + p.g + p.b) / 3.0;
                ++n;
            }
        }
        return n ? sum / n : 0;
    }

    // Kept by the fixture rather than by each test, so the destructor can take it down even when a
    // test ends early.
    std::unique_ptr<SingleCompletionOverlayWindow> overlay;
};

TEST_P(OverlaysRenderTest, GhostTextContinuesTheTypedLine) {
    const NSFont font = *NSFont::fontWithName("DejaVu Sans", 15);
    sim::SimApp& app = sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
    sim::SimWindow& window = app.addWindow({.title = "Notes", .frame = {80, 80, 640, 220}});
    sim::SimElement& field = window.addTextField({.frame = CGRect(100, 140, 600, 28),
                                                  .text = "The quick brown fox jumps",
                                                  .font = sim::SimFont{"DejaVu Sans", 15}});
    sim.desktop().activate(app);
    app.focus(field);
    // Taken from the simulated field after it has the focus, so the overlay is placed by the same
    // geometry that drew the typed text.
    const CGRect caret = field.text()->caretRect();
    // A fatal check, because the caret's height becomes the height of the overlay below.
    ASSERT_GT(caret.size.height, 0);

    Completion completion;
    completion.tokens = tokens(" over the lazy dog");
    completion.font = font;
    completion.textColor = fieldColour();
    completion.isDarkBackground = dark();
    // Starts at the caret's right edge with the caret's top and height, which is what puts both
    // texts on one line.
    showAt(CGRect(caret.maxX(), caret.minY(), 300, caret.size.height), completion);
    const CGImage image = render(CGRect(90, 120, 620, 70), "ghost-text-over-field");

    const auto* typed = annotation(image, "The quick brown fox jumps");
    const auto* ghost = annotation(image, " over the lazy dog");
    ASSERT_TRUE(typed);
    ASSERT_TRUE(ghost);
    // The annotations are in pixels of the cropped image, which starts at x 90. The caret's place
    // there is therefore its distance from 90 times the scale, and the tolerance of 1.5 points is
    // 3 pixels at scale 2.
    const CGFloat s = GetParam().scale;
    // It starts at the caret and sits on the typed line.
    EXPECT_NEAR(ghost->rect.minX(), (caret.maxX() - 90) * s, 1.5 * s);
    // Both heights come from the same image, so no offset has to be taken off.
    EXPECT_NEAR(ghost->rect.midY(), typed->rect.midY(), 1.0 * s);
    // And it is fainter than the typed text: nearer to the field's background.
    const double background = meanGrey(image, CGRect(2 * s, 2 * s, 4 * s, 4 * s));
    // Ink is the distance from the background's grey, taken without sign so that it works for dark
    // text on light and the reverse. The background sample starts at screen point (92, 122), left
    // of the field, which begins at x 100.
    const double typedInk = std::abs(meanGrey(image, typed->rect) - background);
    const double ghostInk = std::abs(meanGrey(image, ghost->rect) - background);
    // Needed beside the next check: a ghost text that was not visible at all would also be fainter
    // than the typed one.
    EXPECT_GT(ghostInk, 0);
    EXPECT_LT(ghostInk, typedInk);
}

TEST_P(OverlaysRenderTest, WrappedAndRightToLeftText) {
    // Gives the overlay something known to lie on, in place of an application's window.
    testing::BehindWindow behind(sim.desktop());
    behind.set(dark() ? testing::Behind::dark : testing::Behind::plain);
    Completion wrapped;
    wrapped.tokens = tokens("a suggestion long enough to run onto a second line and then a third one");
    wrapped.font = NSFont::systemFont(14);
    wrapped.textColor = fieldColour();
    wrapped.isDarkBackground = dark();
    // The first line starts 60 points in, as if after typed text, which leaves it 200 of the 260
    // points. Later lines start at 4, so a mix-up of the two indents is easy to see.
    wrapped.firstLineHeadIndent = 60;
    wrapped.headIndent = 4;
    showAt(CGRect(100, 100, 260, 70), wrapped);
    const CGImage left = render(CGRect(90, 90, 280, 90), "wrapped-left-to-right");
    // Counts pieces of drawn text, expecting at least one for each of three lines.
    EXPECT_GE(left.textAnnotations().size(), 3u);

    Completion rtl;
    rtl.tokens = tokens(
        "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD \u05D5\u05E2\u05D5\u05D3 \u05DE\u05E9\u05E4\u05D8 "
        "\u05D0\u05E8\u05D5\u05DA \u05E9\u05DE\u05DE\u05E9\u05D9\u05DA \u05DC\u05E9\u05D5\u05E8\u05D4 "
        "\u05E9\u05E0\u05D9\u05D9\u05D4");
    rtl.font = NSFont::systemFont(14);
    rtl.textColor = fieldColour();
    rtl.isDarkBackground = dark();
    rtl.isRTL = true;
    // The same window, moved and narrowed, now takes the right-to-left text, so nothing of the
    // first layout may remain.
    showAt(CGRect(100, 100, 220, 60), rtl);
    const CGImage right = render(CGRect(90, 90, 240, 80), "wrapped-right-to-left");
    // Right-to-left lines end at the trailing (right) edge: the first line's ink reaches it.
    const CGFloat s = GetParam().scale;
    // The image starts 10 points outside the overlay on each side, so its corner shows the
    // background alone.
    const double background = meanGrey(right, CGRect(0, 0, 4 * s, 4 * s));
    std::size_t rightmost = 0;
    // Scans the image one pixel column at a time, over the 18 points from the overlay's top, and
    // keeps the last column whose mean differs from the background by more than 8. The threshold
    // passes over slight variations that are not text.
    for (std::size_t x = 0; x < right.width(); ++x) {
        if (std::abs(meanGrey(right, CGRect(static_cast<CGFloat>(x), 10 * s, 1, 18 * s)) - background) > 8)
            rightmost = x;
    }
    // The overlay ends at 100 + 220 = 320 and the image starts at 90, so the ink should end near
    // 230 points, or pixel 460 at scale 2, give or take 3 points.
    EXPECT_NEAR(static_cast<double>(rightmost), (320 - 90) * s, 3 * s);
}

// Walks through 2 system versions, 4 styles, 3 backgrounds and 2 lengths: 48 images for each look.
TEST_P(OverlaysRenderTest, EachBackdropOverPlainDarkAndBusyWindows) {
    testing::BehindWindow behind(sim.desktop());
    const std::pair<CompletionBackdropStyle, const char*> styles[] = {
        {CompletionBackdropStyle::solidColor, "solidColor"},
        {CompletionBackdropStyle::visualEffect, "visualEffect"},
        {CompletionBackdropStyle::customBlur, "customBlur"},
        {CompletionBackdropStyle::windowServerBlur, "windowServerBlur"},
    };
    const std::pair<testing::Behind, const char*> backgrounds[] = {
        {testing::Behind::plain, "plain"}, {testing::Behind::dark, "dark"}, {testing::Behind::busy, "busy"}};
    // Both flags are set, so the placement itself never rules a backdrop out. Where none appears,
    // the style decided it.
    BackdropPlacement placement;
    placement.coversAllLines = true;
    placement.coversFirstLine = true;
    for (const bool glass : {false, true}) {
        sim.system().setOperatingSystemVersion(glass ? OperatingSystemVersion{26, 0, 0}
                                                     : OperatingSystemVersion{15, 5, 0});
        // Drops the window made under the previous version, so the next showAt() builds one after
        // the version has changed. Without this the second round would go on using the views of
        // the first.
        overlay.reset();
        for (const auto& [style, styleName] : styles) {
            // The setting is read at each use, so the existing window can follow it and is not
            // rebuilt for each style.
            OverlaySettings::backdropStyle().setValue(style);
            for (const auto& [background, backgroundName] : backgrounds) {
                for (const bool oneLine : {false, true}) {
                    behind.set(background);
                    Completion completion;
                    completion.tokens = tokens(oneLine ? "ghost text on one line"
                                                       : "ghost text on a backdrop that wraps onto two lines");
                    completion.font = NSFont::systemFont(15);
                    // Over the busy picture no colour is given, which also covers a completion
                    // that arrives without one.
                    completion.textColor = background == testing::Behind::plain  ? NSColor::white(0.1, 1)
                                           : background == testing::Behind::dark ? NSColor::white(0.9, 1)
                                                                                 : std::optional<NSColor>();
                    // The busy picture is mostly light, as the caret-line alignment would see it.
                    completion.isDarkBackground = background == testing::Behind::dark;
                    completion.firstLineHeadIndent = 40;
                    completion.yOffset = 4;
                    completion.backdropConfiguration = placement;
                    showAt(CGRect(200, 200, 260, 50), completion);
                    // A name such as "backdrop-customBlur-busy-26-one-line", to which render()
                    // adds the scale and appearance.
                    const std::string name = std::string("backdrop-") + styleName + "-" + backgroundName +
                                             (glass ? "-26" : "-15") + (oneLine ? "-one-line" : "");
                    const CGImage image = render(CGRect(190, 190, 280, 70), name);
                    EXPECT_FALSE(image.textAnnotations().empty()) << name;
                    // Something is drawn behind the text in every style, but for one case.
                    auto& manager = *overlay->overlayViewController->backdropManager;
                    // Each visible panel adds one, as true counts for 1. Panels that exist but are
                    // hidden, perhaps left from an earlier style, don't count.
                    std::size_t panels = 0;
                    for (const auto& p : manager.cgsBlurPanels()) panels += p.window->isVisible();
                    // One visible view or panel is enough, whichever style is set. The glass view
                    // is tested for null first, as the manager may have none.
                    const bool shown =
                        !manager.backdropEffectView()->isHidden() ||
                        (manager.backdropGlassEffectView() && !manager.backdropGlassEffectView()->isHidden()) ||
                        !manager.solidBackdropView()->isHidden() || !manager.blurredBackdropView()->isHidden() ||
                        panels > 0;
                    // The custom blur leaves a caret line over a plain background alone.
                    const bool plainLine =
                        style == CompletionBackdropStyle::customBlur && oneLine && background != testing::Behind::busy;
                    // An equality, so a backdrop that should be absent fails too. "Plain" here
                    // takes in the dark window: custom blur with one line expects nothing over
                    // plain or dark, but a backdrop over busy, and two lines expect one
                    // everywhere.
                    EXPECT_EQ(shown, !plainLine) << name;
                    EXPECT_LE(panels, 2u);
                }
            }
        }
    }
}

TEST_P(OverlaysRenderTest, AutocorrectionsInBothForms) {
    const NSFont font = *NSFont::fontWithName("DejaVu Sans", 15);
    sim::SimApp& app = sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
    sim::SimWindow& window = app.addWindow({.title = "Notes", .frame = {80, 80, 640, 220}});
    sim::SimElement& field = window.addTextField(
        {.frame = CGRect(100, 140, 600, 28), .text = "I saw teh", .font = sim::SimFont{"DejaVu Sans", 15}});
    sim.desktop().activate(app);
    app.focus(field);
    const CGRect caret = field.text()->caretRect();
    // The mistyped "teh" lies just before the caret.
    const CGRect first = field.text()->characterBox(6);
    const CGRect last = field.text()->characterBox(8);
    for (const ARM mode : {ARM::strikethrough, ARM::backdrop}) {
        // Made anew for each mode, so nothing set for the strikethrough form carries over to the
        // backdrop form.
        Completion completion;
        completion.font = font;
        completion.textColor = fieldColour();
        completion.isDarkBackground = dark();
        ADI correction;
        // The correction brings its own leading space, because it is drawn after the typed word
        // and not over it: the line reads "teh the cat".
        correction.strikethroughText = "teh";
        correction.correctionText = " the";
        correction.continuationText = " cat";
        correction.renderingMode = mode;
        // The window starts at the word; the correction follows the caret.
        correction.headIndent = 0;
        // From the left of the "t" to the right of the "h", measured in the field itself, so the
        // line matches the word as the field drew it.
        correction.strikethroughWidth = last.maxX() - first.minX();
        completion.autocorrect = correction;
        // The window's left edge is the word's, so the text must be pushed in by the distance from
        // there to the caret. With an indent of 0 it would cover the typed word.
        completion.firstLineHeadIndent = caret.maxX() - first.minX();
        showAt(CGRect(first.minX(), caret.minY(), 300, caret.size.height), completion);
        const CGImage image =
            render(CGRect(90, 120, 620, 70), std::string("autocorrect-") + std::string(rawValue(mode)));
        // The correction and its continuation may be drawn as one piece or as two, and either is
        // accepted.
        EXPECT_TRUE(annotation(image, " the cat") || annotation(image, " the")) << rawValue(mode);
    }
}

// Test names may hold only letters, digits and underscores, so they are spelled like "DarkRetina"
// and can't reuse the "@2x-dark" of the file names. They must also differ from one another.
INSTANTIATE_TEST_SUITE_P(Looks, OverlaysRenderTest,
                         ::testing::Values(Look{false, 1}, Look{true, 1}, Look{false, 2}, Look{true, 2}),
                         [](const ::testing::TestParamInfo<Look>& look) {
                             return std::string(look.param.dark ? "Dark" : "Light") +
                                    (look.param.scale > 1 ? "Retina" : "Standard");
                         });

}  // namespace
}  // namespace quillet
