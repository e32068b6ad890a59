/*
 * Checks a drawn keyboard: where its caps stand, which legends they carry, how caps and halo are
 * coloured, and how the highlight pulses. The fixture builds a view from a padding and a row table
 * and reads its caps back as rows. Keyboard layout, keyboard type and dark mode are set on the
 * simulated desktop, the legend detail on a shared observer. Animations move only when a test
 * advances the simulated runtime, so values can be compared at exact moments.
 */
#include "onboarding/media/keyboard_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "onboarding/media/window_backdrop_test_support.h"
#include "platform/appkit/ca_layer.h"
#include "platform/appkit/cg_context.h"
#include "platform/appkit/ns_appearance.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/appkit/ns_window.h"
#include "platform/concurrency/clock.h"
#include "platform/events/keyboard_type.h"
#include "platform/sim/sim_test.h"
#include "platform/sim/sim_window_render_test_support.h"
#include "preferences/preference_keys.h"

namespace quillet {
namespace {

using Mode = KeyboardView::HighlightMode;

class KeyboardViewTest : public sim::SimTest {
protected:
    // The legend detail lives in an observer that outlasts the test; left at none, it would blank
    // the next test's character keys. A destructor runs even when a failed ASSERT has ended the
    // test body early.
    ~KeyboardViewTest() override { onboardingKeyboardLegendDetailObserver().reset(); }

    // The expected numbers rest on this 740 × 345 frame: a key unit is 740 / 14.5 = 51.03 points
    // without padding and 700 / 14.5 = 48.28 with a padding of 40. The caps can be read at once,
    // without a layout pass.
    static std::shared_ptr<KeyboardView> keyboard(CGFloat halo = 0, std::string_view type = "ANSI") {
        auto view = std::make_shared<KeyboardView>(CGRect(0, 0, 740, 345), KeyboardView::makeRowTable(type));
        view->setHaloPadding(halo);
        return view;
    }
    // The caps by row, top row first, each left to right.
    static std::vector<std::vector<std::shared_ptr<KeyCap>>> rows(const KeyboardView& view) {
        // Descending, because y grows upward and the top row has the largest minY. Caps fall into
        // one row only when their minY values are exactly equal.
        std::map<CGFloat, std::vector<std::shared_ptr<KeyCap>>, std::greater<>> byY;
        for (const auto& subview : view.subviews()) {
            auto cap = std::dynamic_pointer_cast<KeyCap>(subview);
            // Nothing sorts by x: left to right is simply the order in which the view lists its
            // subviews.
            if (cap) byY[cap->frame().minY()].push_back(cap);
        }
        std::vector<std::vector<std::shared_ptr<KeyCap>>> out;
        for (auto& [y, caps] : byY) out.push_back(std::move(caps));
        return out;
    }
};

TEST_F(KeyboardViewTest, KeysAreLaidOutInKeyUnitsFromTheHaloPadding) {
    const auto plain = keyboard(0);
    const auto r = rows(*plain);
    ASSERT_EQ(r.size(), 6u);
    const CGFloat u = 740 / 14.5;
    EXPECT_NEAR(u, 51.03, 0.01);
    EXPECT_EQ(r[0][0]->frame().height(), 28) << "round(28.17)";
    for (std::size_t i = 1; i < 6; ++i) EXPECT_EQ(r[i][0]->frame().height(), 47) << "round(46.95), row " << i;
    EXPECT_EQ(r[0][0]->frame().maxY(), 345) << "the top row starts at the top edge";

    const auto padded = keyboard(40);
    const auto p = rows(*padded);
    ASSERT_EQ(p.size(), 6u);
    // The padding is taken off the top too: this row ends at 278 + 27 = 305, which is 345 − 40.
    // The next ends at 229 + 44 = 273, five points lower, the gap being 0.11 × 48.28 = 5.3.
    EXPECT_EQ(p[0][0]->frame().minY(), 278);
    EXPECT_EQ(p[0][0]->frame().height(), 27);
    EXPECT_EQ(p[1][0]->frame().minY(), 229);
    EXPECT_EQ(p[1][0]->frame().height(), 44);
    ASSERT_TRUE(padded->tabKey());
    // The width is 1.5 units less the gap: 1.39 × 48.28 = 67.1.
    EXPECT_EQ(padded->tabKey()->frame(), CGRect(40, 179, 67, 44));
    EXPECT_EQ(padded->aboveTabKey(), p[1][0]) << "the first key of the number row";
    EXPECT_EQ(p[2][0], padded->tabKey());
}

// A row is 14.5 units long and ends in a gap of 0.11 units. With a padding of 40 the last cap
// therefore stops near 740 − 5.31 = 734.69; the padding shrinks the unit but is not repeated on
// the right.
TEST_F(KeyboardViewTest, EveryRowSpansFromThePaddingToOneGapBeforeTheRightEdge) {
    for (const CGFloat halo : {0.0, 40.0, 13.0}) {
        const auto view = keyboard(halo);
        const CGFloat u = (740 - halo) / 14.5;
        const auto r = rows(*view);
        ASSERT_EQ(r.size(), 6u);
        const std::size_t counts[] = {14, 14, 14, 13, 12, 8};
        for (std::size_t i = 0; i < r.size(); ++i) {
            EXPECT_EQ(r[i].size(), counts[i]) << "row " << i;
            EXPECT_EQ(r[i].front()->frame().minX(), std::round(halo)) << "row " << i;
            // Each edge is rounded on its own: within a point of the exact end.
            EXPECT_NEAR(r[i].back()->frame().maxX(), 740 - u * 0.11, 1.0) << "row " << i << ", halo " << halo;
        }
    }
}

// The split keeps the row's length, as 1.25 + 1 = 2.25 units. Unpadded, the wide key is
// round(109.2) = 109 points, the two ISO keys round(58.2) = 58 and round(45.4) = 45.
TEST_F(KeyboardViewTest, IsoKeyboardsSplitTheLeftShiftKey) {
    const auto ansi = rows(*keyboard(0, "ANSI"));
    const auto iso = rows(*keyboard(0, "ISO"));
    const auto jis = rows(*keyboard(0, "JIS"));
    EXPECT_EQ(ansi[4].size(), 12u);
    EXPECT_EQ(jis[4].size(), 12u) << "any answer but ISO takes the wide shift key";
    ASSERT_EQ(iso[4].size(), 13u);
    const CGFloat u = 740 / 14.5;
    EXPECT_EQ(ansi[4][0]->frame().width(), std::round(u * 2.25 - u * 0.11));
    EXPECT_EQ(iso[4][0]->frame().width(), std::round(u * 1.25 - u * 0.11));
    EXPECT_EQ(iso[4][1]->frame().width(), std::round(u - u * 0.11));
}

TEST_F(KeyboardViewTest, TheSharedRowTableKeepsTheKeyboardTypeOfItsFirstBuild) {
    const auto first = KeyboardView::sharedRowTable();
    sim.desktop().keyboard().setKeyboardType(kKeyboardTypeISO);
    EXPECT_EQ(KeyboardView::sharedRowTable(), first);
    // A keyboard made without a table takes the shared one.
    const auto view = std::make_shared<KeyboardView>(CGRect(0, 0, 740, 345));
    const auto made = rows(*view);
    const auto expected = rows(*std::make_shared<KeyboardView>(CGRect(0, 0, 740, 345), first));
    // Compared with a view built from the same table rather than with 12 or 13, so the check holds
    // whichever keyboard type the table was first built for.
    EXPECT_EQ(made[4].size(), expected[4].size());
}

// An unknown symbol draws nothing: the cap looks as a blank one does.
TEST_F(KeyboardViewTest, AnUnknownSymbolLeavesTheKeyBlank) {
    // Draws one cap into a bitmap of its own size and returns the pixels. The appearance is fixed,
    // so only the legend can make two results differ.
    const auto draw = [](KeyCap::Legend legend) {
        const auto cap = std::make_shared<KeyCap>(CGRect(0, 0, 48, 44));
        cap->setAppearance(NSAppearance::named(NSAppearanceNameAqua));
        cap->setLegend(std::move(legend));
        auto context = CGContext::bitmap(48, 44, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
        cap->displayHierarchy(*context);
        return context->makeImage()->pixelData();
    };
    const auto blank = draw(KeyCap::NoLegend{});
    EXPECT_EQ(draw(KeyCap::Symbol{"no.such.symbol"}), blank);
    // Without these two checks, a cap that never drew any legend would pass the one above.
    EXPECT_NE(draw(KeyCap::Symbol{"globe"}), blank);
    EXPECT_NE(draw(KeyCap::Character{"Q"}), blank);
}

// Pointer identity stands for a rebuild, since rebuilding makes new caps. One point of height, 345
// to 346, is enough to cause it.
TEST_F(KeyboardViewTest, ALayoutPassRebuildsOnlyWhenTheSizeChanges) {
    const auto view = keyboard(40);
    view->layoutSubtreeIfNeeded();
    const auto tab = view->tabKey();
    EXPECT_EQ(view->lastKnownSize(), (CGSize{740, 345}));
    view->setNeedsLayout(true);
    view->layoutSubtreeIfNeeded();
    EXPECT_EQ(view->tabKey(), tab) << "same size: the same caps";
    view->setFrameSize(CGSize{740, 346});
    view->layoutSubtreeIfNeeded();
    EXPECT_NE(view->tabKey(), tab);
    EXPECT_EQ(view->lastKnownSize(), (CGSize{740, 346}));
}

// The legends of a few keys through the desktop's layouts and keyboard types.
struct LegendCase {
    const char* layout;
    // Set on the desktop only; the view's row table is the ANSI one in every case.
    std::uint8_t keyboardType;
    OnboardingKeyboardLegendDetail detail;
    KeyCap::Legend one;       // key code 18
    KeyCap::Legend q;         // key code 12
    KeyCap::Legend aboveTab;  // the number row's first key
};

// Only the key above Tab varies with the keyboard type: the US layout gives it ` on ANSI, § on ISO
// and nothing on JIS. A Dual holds the shifted character first. With the detail at base it becomes
// a Character with the unshifted one, while Q is a single capital either way.
TEST_F(KeyboardViewTest, CharacterLegendsFollowTheLayoutTheKeyboardTypeAndTheDetail) {
    using D = OnboardingKeyboardLegendDetail;
    using C = KeyCap::Character;
    using Two = KeyCap::Dual;
    const KeyCap::Legend blank = KeyCap::NoLegend{};
    const LegendCase cases[] = {
        {"com.apple.keylayout.US", kKeyboardTypeANSI, D::baseAndShifted, Two{"!", "1"}, C{"Q"}, Two{"~", "`"}},
        {"com.apple.keylayout.US", kKeyboardTypeANSI, D::base, C{"1"}, C{"Q"}, C{"`"}},
        {"com.apple.keylayout.US", kKeyboardTypeANSI, D::none, blank, blank, blank},
        {"com.apple.keylayout.US", kKeyboardTypeISO, D::baseAndShifted, Two{"!", "1"}, C{"Q"}, Two{"±", "§"}},
        {"com.apple.keylayout.US", kKeyboardTypeJIS, D::baseAndShifted, Two{"!", "1"}, C{"Q"}, blank},
        {"com.apple.keylayout.British", kKeyboardTypeISO, D::baseAndShifted, Two{"!", "1"}, C{"Q"}, Two{"±", "§"}},
        {"com.apple.keylayout.British", kKeyboardTypeISO, D::none, blank, blank, blank},
        {"com.apple.keylayout.German", kKeyboardTypeISO, D::baseAndShifted, Two{"!", "1"}, C{"Q"}, Two{"°", "^"}},
        {"com.apple.keylayout.German", kKeyboardTypeANSI, D::base, C{"1"}, C{"Q"}, C{"<"}},
        {"com.apple.keylayout.ABC", kKeyboardTypeANSI, D::baseAndShifted, Two{"!", "1"}, C{"Q"}, Two{"~", "`"}},
        {"com.apple.keylayout.ABC", kKeyboardTypeJIS, D::base, C{"1"}, C{"Q"}, blank},
        // An unknown keyboard type is treated like JIS: nothing above Tab.
        {"com.apple.keylayout.ABC", 0xEE, D::base, C{"1"}, C{"Q"}, blank},
    };
    for (const LegendCase& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " type " + std::to_string(c.keyboardType));
        // All three settings come before the view is made, so the case does not rely on an
        // existing view following a change.
        sim.desktop().keyboard().setLayout(c.layout);
        sim.desktop().keyboard().setKeyboardType(c.keyboardType);
        onboardingKeyboardLegendDetailObserver().setValue(c.detail);
        const auto view = keyboard(0);
        const auto r = rows(*view);
        // Index 0 in these two rows is the key above Tab and Tab itself, so 1 is the first key
        // after them.
        EXPECT_EQ(r[1][1]->legend(), c.one) << "key code 18";
        EXPECT_EQ(r[2][1]->legend(), c.q) << "key code 12";
        EXPECT_EQ(view->aboveTabKey()->legend(), c.aboveTab);
        EXPECT_EQ(view->tabKey()->legend(), KeyCap::Legend(KeyCap::Glyph{"⇥"})) << "fixed legends stay";
    }
}

TEST_F(KeyboardViewTest, WithoutALayoutOrWithAStoredDetailThatNamesNoCaseTheKeysFallBack) {
    // A stored text that is no case reads as the default.
    MainAppPreferences::sharedInstance().setValue(std::string("everything"),
                                                  PreferenceKeys::onboardingKeyboardLegendDetail);
    // The text went straight into the preferences, so the observer must read it again; otherwise
    // the next check would only see the value it already held.
    onboardingKeyboardLegendDetailObserver().reload();
    EXPECT_EQ(onboardingKeyboardLegendDetailObserver().value(), OnboardingKeyboardLegendDetail::baseAndShifted);
    EXPECT_EQ(rows(*keyboard(0))[1][1]->legend(), KeyCap::Legend(KeyCap::Dual{"!", "1"}));

    // No layout at all: no characters, so every character key is blank.
    sim.desktop().keyboard().removeLayout();
    const auto view = keyboard(0);
    for (const auto& row : rows(*view)) {
        for (const auto& cap : row) {
            EXPECT_FALSE(std::holds_alternative<KeyCap::Character>(cap->legend()));
            EXPECT_FALSE(std::holds_alternative<KeyCap::Dual>(cap->legend()));
        }
    }
    // Symbol legends do not come from the layout, so they outlive it.
    EXPECT_EQ(rows(*view)[0][1]->legend(), KeyCap::Legend(KeyCap::Symbol{"sun.min.fill"}));
}

// Colour components under the cap's appearance.
std::array<CGFloat, 4> components(const NSColor& colour, const NSView& view) {
    std::array<CGFloat, 4> out{};
    // A dynamic colour has no fixed components until an appearance is current. Converted outside
    // this block, it would follow whichever appearance happened to be in force.
    view.effectiveAppearance()->performAsCurrentDrawingAppearance([&] {
        const CGColor c = colour.cgColor();
        out = {c.rgbComponents()[0], c.rgbComponents()[1], c.rgbComponents()[2], c.alpha()};
    });
    return out;
}

TEST_F(KeyboardViewTest, CapsTakeTheLightDarkOrAccentPalette) {
    const auto cap = std::make_shared<KeyCap>(CGRect(0, 0, 50, 44));
    const auto near = [&](const NSColor& colour, std::array<CGFloat, 4> expected) {
        const auto got = components(colour, *cap);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], expected[i], 0.002) << "component " << i;
    };
    cap->setAppearance(NSAppearance::named(NSAppearanceNameAqua));
    auto p = cap->palette();
    near(p.faceTop, {0.98, 0.984, 0.988, 1});
    near(p.legend, {0.42, 0.439, 0.459, 1});
    near(p.contactShadow, {0, 0, 0, 0.12});
    EXPECT_EQ(p.glossAlpha, 0);

    cap->setAppearance(NSAppearance::named(NSAppearanceNameDarkAqua));
    p = cap->palette();
    near(p.side, {0.085, 0.085, 0.1, 1});
    near(p.legend, {1, 1, 1, 0.62});
    near(p.outerStroke, {0, 0, 0, 0.55});
    EXPECT_EQ(p.glossAlpha, 0.06);

    cap->setPulsating(true);
    // The accent blends resolve under the appearance being drawn, as when the cap draws.
    cap->effectiveAppearance()->performAsCurrentDrawingAppearance([&] { p = cap->palette(); });
    const auto accent = components(NSColor::controlAccentColor(), *cap);
    // The side is the accent darkened by 55 %.
    const auto side = components(p.side, *cap);
    // Darkening by 55 % leaves 45 %: an accent component of 0.8 gives 0.36. Alpha is not compared.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(side[i], accent[i] * 0.45, 0.002);
    near(p.legend, {1, 1, 1, 1});
    near(p.outerStroke, {0, 0, 0, 0.55});
    near(p.contactShadow, {0, 0, 0, 0.4});
    EXPECT_EQ(p.glossAlpha, 0.12);
    // The cap is still pulsating, so this is the accent palette in the light.
    cap->setAppearance(NSAppearance::named(NSAppearanceNameAqua));
    near(cap->palette().outerStroke, {0, 0, 0, 0.25});  // lighter when light
}

// The keyboard's own drawing (the halo, without the caps over it) on a clear bitmap: the
// alpha at a point (origin bottom left).
int haloAlpha(KeyboardView& view, CGPoint at) {
    auto context = CGContext::bitmap(740, 345, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    // The view draws into the current graphics context, so the bitmap takes that place for the
    // call and the previous one is put back.
    const auto previous = NSGraphicsContext::current();
    NSGraphicsContext::setCurrent(NSGraphicsContext::graphicsContext(*context, false));
    view.effectiveAppearance()->performAsCurrentDrawingAppearance([&] { view.draw(view.bounds()); });
    NSGraphicsContext::setCurrent(previous);
    const auto image = context->makeImage();
    // Image rows count down from the top, so y is turned over: with a padding of 40, Tab's centre
    // (73.5, 201) is read at column 73, row 344 − 201 = 143. Index 3 is alpha, 0 to 255.
    return sim::pixelAt(*image, static_cast<std::size_t>(at.x), static_cast<std::size_t>(344 - at.y))[3];
}

CGPoint centre(const NSView& view) { return CGPoint{view.frame().midX(), view.frame().midY()}; }

TEST_F(KeyboardViewTest, TheHaloDoublesInTheDarkAndFollowsTheHighlight) {
    const auto view = keyboard(40);
    const CGPoint tab = centre(*view->tabKey()), above = centre(*view->aboveTabKey());
    EXPECT_EQ(haloAlpha(*view, tab), 0) << "no highlight, no halo";
    view->setHighlightMode(Mode::tabKey);
    view->setAppearance(NSAppearance::named(NSAppearanceNameAqua));
    EXPECT_NEAR(haloAlpha(*view, tab), 0.16 * 255, 1.5);
    // At 0.45 of the radius (1.15 key widths) the alpha has fallen to 0.19 of the centre's.
    const CGFloat r = view->tabKey()->frame().width() * 1.15;
    // Tab is 67 points wide, so the radius is 77.05 and this point lies 34.7 left of the centre.
    // The expected alpha is 0.16 × 0.19 × 255 = 7.75, against 40.8 at the centre.
    EXPECT_NEAR(haloAlpha(*view, CGPoint{tab.x - 0.45 * r, tab.y}), 0.16 * 0.19 * 255, 1.5);
    EXPECT_EQ(haloAlpha(*view, CGPoint{tab.x - r - 2, tab.y}), 0) << "nothing past the radius";
    view->setAppearance(NSAppearance::named(NSAppearanceNameDarkAqua));
    EXPECT_NEAR(haloAlpha(*view, tab), 0.32 * 255, 1.5);
    view->setHighlightMode(Mode::aboveTabKey);
    EXPECT_NEAR(haloAlpha(*view, above), 0.32 * 255, 3) << "the halo moved to the key above Tab";
    // Tab's centre is 50 points below the new one (251 − 201). Staying under 15.5 shows that the
    // old halo went away and was not merely joined by a second.
    EXPECT_LT(haloAlpha(*view, tab), 0.32 * 0.19 * 255);
}

// Gives the value on screen at the simulated moment, running animations included, not the layer's
// own property. The key path must name a double, or std::get throws.
double shown(const KeyCap& cap, std::string_view keyPath) {
    return std::get<double>(*cap.layer()->presentationValue(keyPath));
}

// The loop takes 0.7 seconds up and 0.7 back: shadow opacity between 0.4 and 0.9, scale between 1
// and 1.05. The shadow radius grows from 0 to 12 just once, in an animation of its own.
TEST_F(KeyboardViewTest, AHighlightedCapPulsesAndAReleasedOneRunsBack) {
    const auto view = keyboard(40);
    view->setHighlightMode(Mode::tabKey);
    const auto tab = view->tabKey();
    const auto above = view->aboveTabKey();
    ASSERT_TRUE(tab->isPulsating());
    EXPECT_FALSE(above->isPulsating());
    const auto layer = tab->layer();
    EXPECT_TRUE(layer->animationGroupForKey("glowAndScaleAnimation"));
    EXPECT_TRUE(layer->animationForKey("shadowRadiusAnimation"));
    // The glow is a layer shadow, which masking to the bounds would cut off.
    EXPECT_FALSE(layer->masksToBounds());

    // Half way up: the curve is symmetric, so ease-in-ease-out is at one half.
    runtime.advance(fromSeconds(0.35));
    EXPECT_NEAR(shown(*tab, "shadowOpacity"), 0.65, 1e-6);
    EXPECT_NEAR(shown(*tab, "transform.scale"), 1.025, 1e-6);
    EXPECT_NEAR(shown(*tab, "shadowRadius"), 6, 1e-6);
    runtime.advance(fromSeconds(0.35));
    EXPECT_NEAR(shown(*tab, "shadowOpacity"), 0.9, 1e-6);
    EXPECT_NEAR(shown(*tab, "transform.scale"), 1.05, 1e-6);
    // With its animation gone, 12 must come from the layer's own value; otherwise the glow would
    // snap back.
    EXPECT_EQ(shown(*tab, "shadowRadius"), 12) << "the radius animation is over";
    EXPECT_FALSE(layer->animationForKey("shadowRadiusAnimation"));
    runtime.advance(fromSeconds(0.35));
    EXPECT_NEAR(shown(*tab, "shadowOpacity"), 0.65, 1e-6) << "on the way back";
    // From 1.05 seconds this moves on by 7.35 to 8.4, six whole cycles of 1.4, where the opacity
    // is at its low again.
    runtime.advance(fromSeconds(0.35 + 0.7 * 10));
    EXPECT_NEAR(shown(*tab, "shadowOpacity"), 0.4, 1e-6) << "it goes on for ever";

    // Moving the highlight: the Tab cap runs back from where it stands, the other starts.
    runtime.advance(fromSeconds(0.35));
    // At 8.75 seconds the loop is half way up, at opacity 0.65 and scale 1.025, and the run back
    // starts from there.
    view->setHighlightMode(Mode::aboveTabKey);
    EXPECT_FALSE(tab->isPulsating());
    EXPECT_TRUE(above->isPulsating());
    EXPECT_TRUE(above->layer()->animationGroupForKey("glowAndScaleAnimation"));
    EXPECT_EQ(layer->animationKeys(), std::vector<std::string>{"reverseAnimation"});
    // The layer's own values are at rest at once, hidden by the reverse animation while it runs.
    // When it is removed, the rest state is already there and nothing jumps.
    EXPECT_EQ(layer->shadowOpacity(), 0);
    EXPECT_TRUE(layer->transform().isIdentity());
    EXPECT_NEAR(shown(*tab, "shadowOpacity"), 0.65, 1e-6) << "starts where the loop stood";
    runtime.advance(fromSeconds(0.35));
    // Half of the 0.7 seconds back: 0.65 / 2 = 0.325 and 1 + 0.025 / 2 = 1.0125.
    EXPECT_NEAR(shown(*tab, "shadowOpacity"), 0.325, 1e-6);
    EXPECT_NEAR(shown(*tab, "transform.scale"), 1.0125, 1e-6);
    runtime.advance(fromSeconds(0.35));
    EXPECT_EQ(shown(*tab, "shadowOpacity"), 0);
    EXPECT_EQ(shown(*tab, "transform.scale"), 1);
    EXPECT_TRUE(layer->animationKeys().empty());
}

TEST_F(KeyboardViewTest, DarkModeRecoloursTheCapsWithoutARebuild) {
    // In a window and without an appearance of its own, the view inherits the desktop's, so the
    // switch below reaches it.
    NSWindow window(CGRect(0, 0, 740, 345), NSWindow::borderless);
    const auto view = keyboard(40);
    window.setContentView(view);
    window.layoutIfNeeded();
    const auto tab = view->tabKey();
    const auto light = components(tab->palette().faceTop, *tab);
    // Cleared, so that the flag found set below comes from the switch to dark and not from the
    // first display.
    tab->setNeedsDisplay(false);
    sim.desktop().setDarkMode(true);
    runtime.runUntilIdle();
    window.layoutIfNeeded();
    EXPECT_EQ(view->tabKey(), tab);
    EXPECT_TRUE(tab->needsDisplay());
    EXPECT_NE(components(tab->palette().faceTop, *tab), light);
    sim.desktop().setDarkMode(false);
}

TEST_F(KeyboardViewTest, RendersTheAnsiAndIsoKeyboards) {
    for (const bool iso : {false, true}) {
        NSWindow window(CGRect(100, 100, 740, 345), NSWindow::borderless);
        // The desktop's type decides the legend above Tab, the row table's type the left shift
        // key; both must agree to give one consistent keyboard.
        sim.desktop().keyboard().setKeyboardType(iso ? kKeyboardTypeISO : kKeyboardTypeANSI);
        const auto view = keyboard(40, iso ? "ISO" : "ANSI");
        view->setHighlightMode(Mode::tabKey);
        auto backdrop = std::make_shared<testing::WindowBackdropView>(CGRect(0, 0, 740, 345));
        backdrop->addSubview(view);
        window.setContentView(backdrop);
        window.orderFront(nullptr);
        // The top of the pulse: the Tab cap is at scale 1.05 with its full glow.
        runtime.advance(fromSeconds(0.7));
        const auto renders =
            sim::renderInBothAppearances(sim.desktop(), window, "onboarding", iso ? "keyboard-iso" : "keyboard-ansi");
        ASSERT_TRUE(renders.light && renders.dark);
        // This corner lies clear of caps and halo, so it shows the backdrop.
        EXPECT_NE(sim::pixelAt(*renders.light, 2, 2), sim::pixelAt(*renders.dark, 2, 2)) << "the page follows";
    }
}

}  // namespace
}  // namespace quillet
