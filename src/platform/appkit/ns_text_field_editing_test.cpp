// Editing in our own windows' text fields, through the desktop's keyboard and mouse.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_screen.h"
#include "platform/appkit/ns_text_field.h"
#include "platform/appkit/ns_window.h"
#include "platform/events/key_codes.h"
#include "platform/events/modifier_flags.h"
#include "platform/ns_error.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

// Drives text fields in a real window through the simulated desktop's keyboard and mouse, then
// checks the value, selection, first responder and delegate calls that result. The fixture lays
// five fields in one key window, and its helpers post input and run the event loop until idle, so
// the assertions that follow see the finished edit. The delegate attached to the first field
// records its text at each callback, which lets a test check both how often it was told and what
// the field held then. The last test uses a field only as the place an error is presented from.
class Edits final : public NSTextFieldDelegate {
public:
    void controlTextDidChange(NSTextField& field) override { changes.push_back(field.stringValue()); }
    void controlTextDidEndEditing(NSTextField& field) override { ended.push_back(field.stringValue()); }
    std::vector<std::string> changes;
    std::vector<std::string> ended;
};

// A key window of three editable fields with a label and a disabled field between them.
class TextFieldEditingTest : public sim::SimTest {
protected:
    TextFieldEditingTest() {
        NSApplication::shared().activate(true);
        CGFloat y = 10;
        // The order here matters as well as the positions: Tab follows the window's view order, so
        // the label and the disabled field must sit between first and second for the tests to show
        // them being passed over.
        for (const auto& view : std::vector<std::shared_ptr<NSTextField>>{first, label, disabled, second, third}) {
            view->setFrame(CGRect(10, y, 200, 24));
            window.contentView()->addSubview(view);
            y += 30;
        }
        // This field stays editable, so it refuses first responder only for being disabled, while
        // the label refuses for not being editable. The two cover both halves of
        // acceptsFirstResponder.
        disabled->setEnabled(false);
        first->setDelegate(edits);
        first->setPlaceholderString("Your name");
        window.makeKeyAndOrderFront(nullptr);
    }
    void press(CGKeyCode key, std::uint64_t flags = 0) {
        sim.desktop().keyboard().press(key, flags);
        // Without this the assertions could run before the key press has been delivered.
        runtime.runUntilIdle();
    }
    void type(std::string_view text) {
        // The whole string arrives as a single key event, so "ab+c" counts as one change, not
        // four.
        sim.desktop().keyboard().typeAsOneEvent(text);
        runtime.runUntilIdle();
    }
    static NSRange range(std::int64_t location, std::int64_t length) { return NSRange{location, length}; }

    NSWindow window{CGRect(100, 100, 300, 200), NSWindow::titled};
    std::shared_ptr<NSTextField> first = NSTextField::textFieldWithString("");
    std::shared_ptr<NSTextField> label = NSTextField::labelWithString("Not editable");
    std::shared_ptr<NSTextField> disabled = NSTextField::textFieldWithString("off");
    std::shared_ptr<NSTextField> second = NSTextField::textFieldWithString("two");
    std::shared_ptr<NSTextField> third = NSTextField::textFieldWithString("three");
    // The field holds its delegate weakly, so the fixture has to own it for the callbacks to keep
    // arriving.
    std::shared_ptr<Edits> edits = std::make_shared<Edits>();
};

TEST_F(TextFieldEditingTest, TypingDeletingAndTheArrowsEditAtTheCaretCharacterByCharacter) {
    ASSERT_TRUE(window.makeFirstResponder(first.get()));
    EXPECT_TRUE(first->isEditing());
    EXPECT_EQ(first->cell()->fieldEditorFrame(), first->bounds()) << "the cell gave the editor its rectangle";
    type("ab+c");
    // The caret goes from 4 to 2, between the b and the +, so Delete and Forward Delete each have
    // a different character to remove.
    press(kVK_LeftArrow);
    press(kVK_LeftArrow);
    press(kVK_Delete);         // the b
    press(kVK_ForwardDelete);  // the +
    type("é👍🏽");
    EXPECT_EQ(first->stringValue(), "aé👍🏽c");
    press(kVK_Delete);  // the whole thumb with its skin tone
    press(kVK_RightArrow);
    press(kVK_ForwardDelete);  // nothing after the end
    EXPECT_EQ(first->stringValue(), "aéc");
    // Ranges count UTF-16 units: the thumb with its skin tone takes four, so the caret stood at 6
    // after typing, fell to 2 when one Delete removed it, and moved to 3 past the c.
    EXPECT_EQ(first->selectedRange(), range(3, 0));
    EXPECT_EQ(edits->changes, (std::vector<std::string>{"ab+c", "a+c", "ac", "aé👍🏽c", "aéc"}))
        << "once per edit; keys that change nothing tell nothing";

    press(kVK_Home);
    press(kVK_RightArrow, ModifierFlags::shift);
    EXPECT_EQ(first->selectedRange(), range(0, 1));
    type("A");
    EXPECT_EQ(first->stringValue(), "Aéc") << "typing replaces the selection";
    press(kVK_ANSI_A, ModifierFlags::command);
    EXPECT_EQ(first->stringValue(), "Aéc") << "a shortcut is not text";
    first->setStringValue("set in code");
    EXPECT_EQ(edits->changes.size(), 6u) << "values set in code are not edits";
    // Setting the value during editing leaves the caret after the new text, which is 11 units
    // long.
    EXPECT_EQ(first->selectedRange(), range(11, 0));
}

TEST_F(TextFieldEditingTest, TabWalksTheEditableFieldsAndReturnSendsTheAction) {
    int sent = 0;
    second->setAction([&](NSControl&) { ++sent; });
    window.makeFirstResponder(first.get());
    press(kVK_Tab);
    EXPECT_EQ(window.firstResponder(), second.get()) << "the label and the disabled field are passed";
    EXPECT_FALSE(first->isEditing());
    EXPECT_EQ(edits->ended.size(), 1u);
    EXPECT_EQ(second->selectedRange(), range(0, 3)) << "its whole text selected";
    press(kVK_Return);
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(window.firstResponder(), second.get());
    // The first Tab goes from second to third, and the next wraps round to first.
    press(kVK_Tab);
    press(kVK_Tab);
    EXPECT_EQ(window.firstResponder(), first.get()) << "round to the first";
    press(kVK_Tab, ModifierFlags::shift);
    EXPECT_EQ(window.firstResponder(), third.get()) << "and back";

    EXPECT_FALSE(window.makeFirstResponder(disabled.get()));
    EXPECT_FALSE(window.makeFirstResponder(label.get()));
    EXPECT_EQ(window.firstResponder(), third.get()) << "a refusal changes nothing";
    EXPECT_TRUE(third->isEditing());
    third->setEnabled(false);
    EXPECT_FALSE(third->isEditing()) << "disabled while editing";
    // With no field editing, the window itself is the first responder, so the X pressed next must
    // leave the field's text alone.
    EXPECT_EQ(window.firstResponder(), &window);
    press(kVK_ANSI_X);
    EXPECT_EQ(third->stringValue(), "three");
}

TEST_F(TextFieldEditingTest, AClickStartsEditingWithTheCaretAtTheEnd) {
    const CGRect inWindow = second->convertTo(second->bounds(), nullptr);
    const CGRect onScreen = window.convertRectToScreen(inWindow);
    const CGFloat primaryHeight = NSScreen::screens().front().frame().height();
    // Window rectangles measure y up from the bottom of the primary screen but the mouse measures
    // it down from the top, hence the subtraction.
    sim.desktop().mouse().click(CGPoint{onScreen.midX(), primaryHeight - onScreen.midY()});
    runtime.runUntilIdle();
    EXPECT_EQ(window.firstResponder(), second.get());
    // A click leaves an empty selection at the end, unlike Tab, which selects the whole text as
    // (0, 3). Typing therefore appends instead of replacing.
    EXPECT_EQ(second->selectedRange(), range(3, 0));
    type("!");
    EXPECT_EQ(second->stringValue(), "two!");
    ASSERT_TRUE(second->caretRect());
    EXPECT_GT(second->caretRect()->minX(), 10) << "after the text";
}

TEST_F(TextFieldEditingTest, PresentingAnErrorShowsItsDescriptionInAnAlert) {
    // The line break and the tags must reach the alert as plain characters.
    first->presentError(NSError("app.quillet.Quillet", 0, "Could not sign you up:\n<b>not markup</b>"));
    const auto shown = sim.modal().presented();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].messageText, "Could not sign you up:\n<b>not markup</b>");
    EXPECT_EQ(shown[0].buttons, std::vector<std::string>{"OK"});
}

}  // namespace
}  // namespace quillet
