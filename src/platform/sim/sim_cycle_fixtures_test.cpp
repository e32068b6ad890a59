// The fixtures' promises as the accessibility interface shows them.
#include "platform/sim/sim_cycle_fixtures.h"

#include <gtest/gtest.h>

#include "platform/accessibility/ax_calls.h"
#include "platform/accessibility/ax_names.h"
#include "platform/events/key_codes.h"
#include "platform/events/modifier_flags.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_test.h"
#include "platform/sim/sim_text_model.h"

namespace quillet::sim {
namespace {

// Asks through the public accessibility calls and keeps the error codes, since most checks here
// are about which read fails and how.
class SimCycleFixturesTest : public SimTest {
protected:
    static AXError read(const SimElement& element, const char* attribute) {
        CFType out;
        return AXUIElementCopyAttributeValue(element.element(), attribute, out);
    }
    // Asks for the first character, so the field must hold at least one for the range to lie
    // within its text.
    static AXError bounds(const SimElement& element) {
        CFType out;
        return AXUIElementCopyParameterizedAttributeValue(element.element(),
                                                          NSAccessibilityBoundsForRangeParameterizedAttribute,
                                                          CFType(AXValue(CFRange{0, 1})), out);
    }
    // Falls back to an empty element when the answer holds none, so the caller's comparison fails
    // instead of the access.
    AXUIElement focusedElement() {
        CFType out;
        EXPECT_EQ(
            AXUIElementCopyAttributeValue(AXUIElementCreateSystemWide(), NSAccessibilityFocusedUIElementAttribute, out),
            kAXErrorSuccess);
        return out.element().value_or(AXUIElement());
    }
};

// The three fields are opened one after another on the same desktop, so each also has to take the
// focus from the one before.
TEST_F(SimCycleFixturesTest, EachFieldIsFocusedAndFailsOnlyWhereItSays) {
    const DocsPageWithoutWindow docs = openDocsPageWithoutWindow(sim.desktop(), "com.google.Chrome", {});
    runtime.runUntilIdle();
    EXPECT_TRUE(CFEqual(focusedElement(), docs.page.field->element()));
    EXPECT_EQ(read(*docs.page.field, NSAccessibilityWindowAttribute), kAXErrorNoValue);
    EXPECT_EQ(read(*docs.page.parent, NSAccessibilityWindowAttribute), kAXErrorSuccess) << "only the field";

    const FixtureField blind = openFieldWithoutCaretRect(sim.desktop(), "com.example.canvas", "Hello");
    runtime.runUntilIdle();
    EXPECT_TRUE(CFEqual(focusedElement(), blind.field->element()));
    EXPECT_EQ(bounds(*blind.field), kAXErrorParameterizedAttributeUnsupported);
    EXPECT_EQ(read(*blind.field, NSAccessibilityValueAttribute), kAXErrorSuccess) << "its text still reads";

    const FixtureField password = openPasswordField(sim.desktop(), "com.example.bank", "hunter2");
    runtime.runUntilIdle();
    EXPECT_TRUE(CFEqual(focusedElement(), password.field->element()));
    // Any error will do here; what matters is that the value cannot be read.
    EXPECT_NE(read(*password.field, NSAccessibilityValueAttribute), kAXErrorSuccess);
    // Nor do its text markers give the text away.
    CFType range;
    // The marker range itself can still be had, so the loop below tests the refusal of the text
    // and not a missing range.
    ASSERT_EQ(AXUIElementCopyParameterizedAttributeValue(password.field->element(),
                                                         kAXTextMarkerRangeForUIElementParameterizedAttribute,
                                                         CFType(password.field->element()), range),
              kAXErrorSuccess);
    for (const char* attribute : {kAXStringForTextMarkerRangeParameterizedAttribute,
                                  kAXAttributedStringForTextMarkerRangeParameterizedAttribute}) {
        CFType text;
        EXPECT_EQ(AXUIElementCopyParameterizedAttributeValue(password.field->element(), attribute, range, text),
                  kAXErrorNoValue)
            << attribute;
    }
}

TEST_F(SimCycleFixturesTest, TheSmartInsertEditorSpacesAPasteAfterAWord) {
    const FixtureField editor = openSmartInsertEditor(sim.desktop(), "com.example.writer", "Hello");
    editor.app->copy("world");
    // Lets the copy and the focus change settle before the shortcut is pressed.
    runtime.runUntilIdle();
    sim.desktop().keyboard().press(kVK_ANSI_V, ModifierFlags::command);
    runtime.runUntilIdle();
    // "Hello" ends in a letter and the caret stands after it, so the paste of "world" gets one
    // space in front.
    EXPECT_EQ(editor.field->text()->text(), "Hello world");
}

}  // namespace
}  // namespace quillet::sim
