// The overlay manager's text mirror and smart-insert warning on the simulated desktop: the
// mirror made and filled in its first update, placed above or below the field on the field's
// screen, hidden for unusable rectangles; the warning aimed at the frontmost editor, whose
// "Disable Automatically" switches the editor's menu item off.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "analytics/analytics_test_support.h"
#include "overlays/completion_overlay_manager.h"
#include "overlays/overlay_window_texts.h"
#include "overlays/overlays_test_support.h"
#include "overlays/smart_insert_warning_view_controller.h"
#include "overlays/text_mirror_attributed_string.h"
#include "overlays/text_mirror_overlay_window.h"
#include "platform/accessibility/ax_calls.h"
#include "platform/accessibility/ax_names.h"
#include "platform/sim/sim_test.h"
#include "preferences/preference_observer.h"

namespace quillet {
namespace {

// Works on two screens: the left one spans x 0 to 1000 and is 800 high, the right one spans x 1000
// to 1800 and is only 600 high, so a field's position decides where its mirror is cut.
class OverlayManagerWindowsTest : public sim::SimTest {
protected:
    OverlayManagerWindowsTest() {
        // Two screens side by side; the right one has no menu bar.
        sim.desktop().setScreens(
            {{.frame = {0, 0, 1000, 800}, .visibleFrame = CGRect{0, 0, 1000, 776}}, {.frame = {1000, 0, 800, 600}}});
    }
    ~OverlayManagerWindowsTest() override {
        // Closing also ends the mirror's blink timer, so it is gone before the settings are put
        // back.
        overlays.closeAllWindows();
        testing::resetOverlaySettings();
    }
    // Goes through the text builder and not straight to showTextMirror, so one call makes the
    // window if needed, fills in the text and places it. The shown text is `before` followed by "
    // and more".
    void update(const std::string& before, const CGRect& field, std::optional<CGRect> clip = std::nullopt) {
        CursorAttributes attributes;
        attributes.textUpToCursorSanitized = before;
        makeTextMirrorAttributedString(overlays, attributes, std::string(" and more"), std::nullopt, std::nullopt,
                                       field, clip);
    }
    // Valid only after a first update, since the window doesn't exist until then.
    TextMirrorOverlayWindow& mirror() { return *overlays.textMirrorWindow; }

    CompletionOverlayManager overlays;
};

TEST_F(OverlayManagerWindowsTest, TheFirstUpdateMakesFillsAndShowsTheMirrorAboveTheField) {
    update("Hello there", CGRect{{100, 300}, {400, 40}});
    ASSERT_TRUE(overlays.textMirrorWindow);
    EXPECT_TRUE(mirror().isVisible());
    EXPECT_EQ(mirror().mirrorViewController()->mirrorView()->attributedText().string(), "Hello there and more")
        << "shown in the same update that made the window";
    const CGRect frame = mirror().frame();
    EXPECT_EQ(frame.minX(), 100);
    EXPECT_EQ(frame.size.width, 400) << "as wide as the field";
    // The field's top is 300 + 40 = 340, and the gap adds 8.
    EXPECT_EQ(frame.minY(), 348) << "8 points above the field's top";
    EXPECT_GT(frame.size.height, 0);
    EXPECT_EQ(mirror().level(), NSWindow::Level{200});
    EXPECT_FALSE(mirror().ignoresMouseEvents()) << "the links are clickable";

    // A narrower field: the width follows; an unchanged one keeps the window as it is.
    update("Hello there", CGRect{{120, 200}, {300, 40}});
    EXPECT_EQ(mirror().frame().size.width, 300);
    // 200 + 40 + 8 = 248. The mirror was already visible, so this covers the path that only moves
    // the window.
    EXPECT_EQ(mirror().frame().origin, (CGPoint{120, 248}));
    const auto* window = overlays.textMirrorWindow.get();
    update("Hello there!", CGRect{{120, 200}, {300, 40}});
    EXPECT_EQ(overlays.textMirrorWindow.get(), window) << "made once";
}

TEST_F(OverlayManagerWindowsTest, TheMirrorSitsBelowTheFieldWhenSetAndStaysOnTheFieldsScreen) {
    // The last value, true, puts the mirror below the field. It stays set until it is replaced or
    // reset.
    OverlaySettings::setTextMirrorReadOnceForTesting(OverlaySettings::TextMirrorReadOnce{0.5, 1, true});
    update("Hello", CGRect{{100, 300}, {400, 40}});
    EXPECT_EQ(mirror().frame().maxY(), 292) << "its top 8 points below the field";

    // A field whose mirror would reach past the right screen's top is cut to that screen.
    OverlaySettings::setTextMirrorReadOnceForTesting(std::nullopt);
    // Needed for the height check below: showTextMirror applies the cut size only to a hidden
    // window, and a visible one would keep its full height.
    mirror().orderOut(nullptr);
    update("Hello", CGRect{{1100, 560}, {400, 30}});
    EXPECT_TRUE(mirror().isVisible());
    // The field's centre (1300, 575) is on the right screen. Its top is 590, so the mirror starts
    // at 598 and only 2 points are left below the screen's top at 600.
    EXPECT_EQ(mirror().frame().minY(), 598);
    EXPECT_EQ(mirror().frame().maxY(), 600) << "intersected with the screen's full frame";
}

TEST_F(OverlayManagerWindowsTest, UnusableRectanglesHideTheMirror) {
    update("Hello", CGRect{{100, 300}, {400, 40}});
    ASSERT_TRUE(mirror().isVisible());
    const CGFloat inf = std::numeric_limits<CGFloat>::infinity();
    // The infinite width is refused before layout. The other rows keep the width of 400, pass
    // layout and are refused for their x or y.
    const CGRect bad[] = {
        CGRect{{2'000'000'000, 300}, {400, 40}},
        CGRect{{100, -2'000'000'000}, {400, 40}},
        CGRect{{100, 300}, {inf, 40}},
        CGRect{{std::numeric_limits<CGFloat>::quiet_NaN(), 300}, {400, 40}},
    };
    for (const CGRect& field : bad) {
        // A good field first, so that each row starts from a visible mirror and really tests the
        // hiding.
        update("Hello", CGRect{{100, 300}, {400, 40}});
        ASSERT_TRUE(mirror().isVisible());
        // Called directly, so the hiding is down to the rectangle alone and no text is built.
        overlays.showTextMirror(field, std::nullopt);
        EXPECT_FALSE(mirror().isVisible()) << field.minX() << " " << field.minY() << " " << field.size.width;
        EXPECT_FALSE(mirror().mirrorViewController()->mirrorView()->cursorBlinkTimer()) << "the blink stops";
    }
}

TEST_F(OverlayManagerWindowsTest, ClosingOrdersTheMirrorOutAndKeepsItForReuse) {
    update("Hello", CGRect{{100, 300}, {400, 40}});
    overlays.closeAllWindows();
    // The manager still holds the window after closing, so mirror() can be used here.
    EXPECT_FALSE(mirror().isVisible());
    EXPECT_FALSE(mirror().mirrorViewController()->mirrorView()->cursorBlinkTimer());
    const auto* window = overlays.textMirrorWindow.get();
    update("Hello again", CGRect{{100, 300}, {400, 40}});
    EXPECT_EQ(overlays.textMirrorWindow.get(), window);
    EXPECT_TRUE(mirror().isVisible());
}

TEST_F(OverlayManagerWindowsTest, DisableAutomaticallySwitchesOffTheFrontmostEditorsMenuItem) {
    // Has to exist before the warning is shown, or the show event would not be recorded.
    testing::RecordedAnalytics analytics;
    sim::SimApp& editor = sim.desktop().launch({.bundleIdentifier = "com.example.editor", .name = "Editor"});
    // The item starts checked and sits two levels down, under Edit and then Substitutions, so the
    // click has to find it through the nested menu.
    sim::SimElement& item = editor.addMenuBar()
                                .addMenu("Edit")
                                .addMenuItem({.title = "Substitutions"})
                                .addMenu("Substitutions")
                                .addMenuItem({.title = "Smart Copy/Paste", .checked = true});
    // The warning reads the frontmost application at the moment it is shown, so the switch to the
    // editor has to be finished first.
    sim.desktop().activate(editor);
    runtime.runUntilIdle();

    overlays.showSmartInsertWarning(CGRect{{100, 300}, {100, 30}}, std::nullopt);
    ASSERT_TRUE(overlays.smartInsertWarningWindow);
    auto& warning = *overlays.smartInsertWarningWindow;
    EXPECT_TRUE(warning.isVisible());
    EXPECT_EQ(warning.frame().minX(), 100);
    // 300 + 30 + 8 = 338.
    EXPECT_EQ(warning.frame().minY(), 338) << "8 points above the field";
    // This reference stays good for the rest of the test, because showing the warning again reuses
    // the window and its controller.
    SmartInsertWarningViewController& controller = warning.contentViewController();
    EXPECT_EQ(controller.targetApplication()->processIdentifier(), editor.pid());
    // Checked before the second show, which logs another event.
    ASSERT_EQ(analytics.recorder().events().size(), 1u);
    EXPECT_EQ(analytics.recorder().events()[0].name, OverlayWindowTexts::smartInsertWarningShowEvent);

    // Shown again: the same window, still one button.
    overlays.showSmartInsertWarning(CGRect{{100, 300}, {100, 30}}, std::nullopt);
    EXPECT_EQ(controller.messageOverlayViewController()->buttonStackView()->arrangedSubviews().size(), 2u);

    controller.disableAutomaticallyButton()->performClick();
    CFType mark;
    // Reads the mark back from the editor's own menu item through the accessibility call, so it
    // proves the effect in the other application and not just in the controller.
    AXUIElementCopyAttributeValue(item.element(), NSAccessibilityMenuItemMarkCharAttribute, mark);
    EXPECT_NE(mark.string(), "\u2713") << "the item is switched off";
    EXPECT_FALSE(warning.isVisible());
    // No dialog came up, so the item was switched off without asking or telling the user anything
    // further.
    EXPECT_TRUE(sim.modal().presented().empty());
}

}  // namespace
}  // namespace quillet
