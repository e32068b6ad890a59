// The plain-text view: editing through the desktop's keyboard, undo, one editor shared with
// the text fields, and the size it takes inside a scroll view.
#include "platform/appkit/ns_text_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_scroll_view.h"
#include "platform/appkit/ns_text_field.h"
#include "platform/appkit/ns_window.h"
#include "platform/events/key_codes.h"
#include "platform/events/modifier_flags.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

// Stores the whole text at each call, so a test can check the order and content of the
// notifications as well as their number.
class Edits final : public NSTextViewDelegate {
public:
    void textDidChange(NSTextView& view) override { changes.push_back(view.string()); }
    void textDidEndEditing(NSTextView& view) override { ended.push_back(view.string()); }
    std::vector<std::string> changes;
    std::vector<std::string> ended;
};

class FieldEdits final : public NSTextFieldDelegate {
public:
    void controlTextDidEndEditing(NSTextField&) override { ++ended; }
    int ended = 0;
};

// A key window holding a field and a scroll view whose document is the text view, set up as
// an editor of a few lines usually is.
class TextViewTest : public sim::SimTest {
protected:
    // Builds the window but makes nothing in particular first responder; tests do that through
    // edit or makeFirstResponder. Clip and text view are both 200 by 100, and the inset of 8
    // leaves 200 - 16 = 184 for the container.
    TextViewTest() {
        NSApplication::shared().activate(true);
        field->setFrame(CGRect(10, 160, 200, 24));
        window.contentView()->addSubview(field);
        scroll->setHasVerticalScroller(true);
        window.contentView()->addSubview(scroll);
        text->setTextContainerInset(CGSize{8, 8});
        text->setAutoresizingMask(NSView::widthSizable);
        text->setAllowsUndo(true);
        text->setRichText(false);
        text->setDelegate(edits);
        scroll->setDocumentView(text);
        window.makeKeyAndOrderFront(nullptr);
        runtime.runUntilIdle();
    }
    // Runs the loop until idle so that the key has taken effect before the next expectation.
    void press(CGKeyCode key, std::uint64_t flags = 0) {
        sim.desktop().keyboard().press(key, flags);
        runtime.runUntilIdle();
    }
    // Sends the string as a single event, so several characters make one edit and one
    // textDidChange.
    void type(std::string_view typed) {
        sim.desktop().keyboard().typeAsOneEvent(typed);
        runtime.runUntilIdle();
    }
    // Sets the text first, so editing starts with the caret at its end and no undo history. A
    // failed ASSERT_TRUE leaves this helper, not the test that called it.
    void edit(const std::string& initial) {
        text->setString(initial);
        ASSERT_TRUE(window.makeFirstResponder(text.get()));
    }
    static NSRange range(std::int64_t location, std::int64_t length) { return NSRange{location, length}; }

    NSWindow window{CGRect(100, 100, 300, 200), NSWindow::titled};
    std::shared_ptr<NSTextField> field = NSTextField::textFieldWithString("field");
    std::shared_ptr<NSScrollView> scroll = std::make_shared<NSScrollView>(CGRect(10, 10, 200, 100));
    std::shared_ptr<NSTextView> text = std::make_shared<NSTextView>(CGRect(0, 0, 200, 100));
    // The text view holds its delegate weakly, so this member is what keeps it alive during the
    // test.
    std::shared_ptr<Edits> edits = std::make_shared<Edits>();
};

TEST_F(TextViewTest, KeysEditAtTheCaretAcrossLines) {
    edit("ab");
    EXPECT_EQ(text->selectedRange(), range(2, 0)) << "the caret after text set in code";
    press(kVK_Return);
    type("cd");
    press(kVK_Tab);
    type("é");
    EXPECT_EQ(text->string(), "ab\ncd\té") << "Return starts a line and Tab types a tab, in a text view";
    // The caret is after "é" in column 4, and the line above has two characters, so it stops at
    // offset 2, before the newline.
    press(kVK_UpArrow);
    EXPECT_EQ(text->selectedRange(), range(2, 0)) << "up keeps the column, held at the shorter line's end";
    press(kVK_LeftArrow);
    // Left went to offset 1, so this removes the "a" and leaves the caret in column 0. Down then
    // lands on offset 2, where the second line of "b\ncd\té" starts.
    press(kVK_Delete);  // the a
    press(kVK_DownArrow);
    EXPECT_EQ(text->selectedRange(), range(2, 0)) << "down to the same column, the first";
    press(kVK_RightArrow);
    press(kVK_ForwardDelete);  // the d
    EXPECT_EQ(text->string(), "b\nc\té");
    press(kVK_Home);
    // From column 0, down extends to the start of the second line, so the selection is "b" and its
    // newline; typing over it joins the two lines.
    press(kVK_DownArrow, ModifierFlags::shift);
    EXPECT_EQ(text->selectedRange(), range(0, 2));
    type("X");
    EXPECT_EQ(text->string(), "Xc\té") << "typing replaces the selection";
    press(kVK_ANSI_B, ModifierFlags::control);
    EXPECT_EQ(text->string(), "Xc\té") << "a shortcut is not text";

    EXPECT_EQ(edits->changes,
              (std::vector<std::string>{"ab\n", "ab\ncd", "ab\ncd\t", "ab\ncd\té", "b\ncd\té", "b\nc\té", "Xc\té"}))
        << "once per edit; keys that change nothing tell nothing";
    text->setString("set in code");
    EXPECT_EQ(edits->changes.size(), 7u) << "text set in code is no edit";
}

// Four steps are recorded, holding the text before each: "Hi", "Hi! there", "Hi! ther" and "Hi!
// the". The two typed pieces share the first, and the last typed character gets its own because a
// deletion came before it.
TEST_F(TextViewTest, UndoTakesBackARunOfTypingAsOneStepAndRedoPutsItBack) {
    edit("Hi");
    type("!");
    type(" there");
    press(kVK_Delete);
    press(kVK_Delete);
    type("!");
    EXPECT_EQ(text->string(), "Hi! the!");
    press(kVK_ANSI_Z, ModifierFlags::command);
    EXPECT_EQ(text->string(), "Hi! the") << "the typing after the deletions";
    press(kVK_ANSI_Z, ModifierFlags::command);
    press(kVK_ANSI_Z, ModifierFlags::command);
    EXPECT_EQ(text->string(), "Hi! there") << "each deletion";
    press(kVK_ANSI_Z, ModifierFlags::command);
    EXPECT_EQ(text->string(), "Hi") << "both typed pieces were one run";
    EXPECT_EQ(text->selectedRange(), range(2, 0)) << "the caret where it was";
    EXPECT_FALSE(text->canUndo());
    // With the history empty, undo returns at once and the text stays.
    press(kVK_ANSI_Z, ModifierFlags::command);
    EXPECT_EQ(text->string(), "Hi") << "nothing more to undo";

    press(kVK_ANSI_Z, ModifierFlags::command | ModifierFlags::shift);
    EXPECT_EQ(text->string(), "Hi! there");
    type("?");
    EXPECT_FALSE(text->canRedo()) << "a new edit forgets what was undone";
    // The typed "?" emptied the redo steps, so this key changes nothing.
    press(kVK_ANSI_Z, ModifierFlags::command | ModifierFlags::shift);
    EXPECT_EQ(text->string(), "Hi! there?");

    // A caret moved between typing splits the run.
    press(kVK_Home);
    type("A");
    press(kVK_ANSI_Z, ModifierFlags::command);
    EXPECT_EQ(text->string(), "Hi! there?");

    text->setString("fresh");
    EXPECT_FALSE(text->canUndo()) << "text set in code starts a new history";
    text->setAllowsUndo(false);
    type("x");
    press(kVK_ANSI_Z, ModifierFlags::command);
    EXPECT_EQ(text->string(), "freshx") << "without undo Command-Z changes nothing";
}

TEST_F(TextViewTest, ReadOnlyTextSelectsButNeverChanges) {
    edit("fixed");
    // Selectable is still true, so the view goes on accepting first responder status, and the
    // caret and selection keys keep working.
    text->setEditable(false);
    EXPECT_EQ(window.firstResponder(), text.get()) << "still selectable";
    press(kVK_Home);
    press(kVK_RightArrow, ModifierFlags::shift);
    EXPECT_EQ(text->selectedRange(), range(0, 1));
    // These keys still reach the view, but replaceRange returns before touching the text, the undo
    // history or the delegate.
    for (const CGKeyCode key : {kVK_Delete, kVK_ForwardDelete, kVK_Return, kVK_Tab}) press(key);
    type("x");
    EXPECT_EQ(text->string(), "fixed");
    EXPECT_TRUE(edits->changes.empty());

    // With both flags off, setSelectable itself gives up the responder, and becomeFirstResponder
    // refuses to take it back.
    text->setSelectable(false);
    EXPECT_NE(window.firstResponder(), text.get()) << "neither editable nor selectable: no longer the responder";
    EXPECT_FALSE(window.makeFirstResponder(text.get()));
}

// Passes focus from field to text view and back, checking that the one left stops editing and
// reports its end once, and that typing reaches the new responder alone.
TEST_F(TextViewTest, TheFieldAndTheTextViewNeverEditAtOnce) {
    auto fieldEdits = std::make_shared<FieldEdits>();
    field->setDelegate(fieldEdits);
    ASSERT_TRUE(window.makeFirstResponder(field.get()));
    ASSERT_TRUE(field->isEditing());
    ASSERT_TRUE(window.makeFirstResponder(text.get()));
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(fieldEdits->ended, 1);
    EXPECT_TRUE(text->isEditing());
    type("t");
    EXPECT_EQ(field->stringValue(), "field");
    ASSERT_TRUE(window.makeFirstResponder(field.get()));
    EXPECT_FALSE(text->isEditing());
    // The text started empty, so the record made on leaving holds just the typed "t".
    EXPECT_EQ(edits->ended, std::vector<std::string>{"t"});
    type("f");
    EXPECT_EQ(text->string(), "t");
    EXPECT_EQ(field->stringValue(), "f") << "the field's whole text was selected";
}

TEST_F(TextViewTest, TheContainerTracksTheWidthAndTheViewTakesItsTextsHeight) {
    EXPECT_EQ(text->textContainer().size().width, 200 - 16);
    EXPECT_EQ(text->frame().height(), 100) << "never shorter than the clip view";
    const CGFloat oneLine = text->usedHeight();
    EXPECT_GT(oneLine, 16);

    std::string lines;
    for (int i = 0; i < 12; ++i) lines += "line\n";
    // Twelve lines and "last" make thirteen, more than the clip's 100 points hold, so the view's
    // height is now the text's own.
    edit(lines + "last");
    EXPECT_GT(text->frame().height(), 100);
    EXPECT_EQ(text->frame().height(), text->usedHeight());
    EXPECT_EQ(scroll->documentVisibleRect().minY(), 0) << "text set in code scrolls nothing";
    type("!");
    // The scroll adds the inset below the caret's line, so the visible part ends exactly at the
    // view's bottom edge.
    EXPECT_EQ(scroll->documentVisibleRect().maxY(), text->frame().height()) << "typing at the end scrolls down to it";
    press(kVK_Home);
    EXPECT_EQ(scroll->documentVisibleRect().minY(), 0) << "and the caret moved to the top scrolls up";

    // A narrower scroll view: the view follows its mask, the container its width, the lines wrap.
    text->setString("a long sentence that fits on one line at first");
    const CGFloat wide = text->usedHeight();
    // The width mask narrows the text view to 90, and the tracked container follows at 90 - 16 =
    // 74, which forces the sentence to wrap.
    scroll->setFrameSize(CGSize{90, 100});
    runtime.runUntilIdle();
    EXPECT_EQ(text->frame().width(), 90);
    EXPECT_EQ(text->textContainer().size().width, 90 - 16);
    EXPECT_GT(text->usedHeight(), wide) << "the text wraps at the new width";

    text->setString("");
    EXPECT_EQ(text->frame().height(), 100) << "shrinks back to the clip view";
    text->setVerticallyResizable(false);
    // Twice the lines would need far more than 100 points, but sizeToFit returns before measuring.
    text->setString(lines + lines);
    EXPECT_EQ(text->frame().height(), 100) << "not vertically resizable: the height stays";
}

// Starts from empty text, where the caret has no glyph to stand on and its place comes from the
// inset and the line padding alone.
TEST_F(TextViewTest, TheInsetAndPaddingPlaceTheCaret) {
    edit("");
    const auto caret = text->caretRect();
    ASSERT_TRUE(caret);
    EXPECT_EQ(caret->minX(), 8 + text->textContainer().lineFragmentPadding());
    EXPECT_EQ(caret->minY(), 8);
    EXPECT_GT(caret->height(), 10);
    text->setTextContainerInset(CGSize{20, 4});
    EXPECT_EQ(text->caretRect()->minX(), 20 + text->textContainer().lineFragmentPadding());
    // The new inset of 20 is taken from both sides: 200 - 40 = 160.
    EXPECT_EQ(text->textContainer().size().width, 200 - 40);
    type("abc");
    EXPECT_GT(text->caretRect()->minX(), 25) << "after the typed text";
    press(kVK_Return);
    EXPECT_GT(text->caretRect()->minY(), 4 + caret->height() - 1) << "on the new line";
    // Giving up the responder ends editing, and with it there is no caret rectangle.
    window.makeFirstResponder(nullptr);
    EXPECT_FALSE(text->caretRect());
}

// In UTF-16 units the text is "a" at 0, the thumb at 1, its tone at 3 and "b" at 5, 6 in all; the
// thumb and its tone form one character, so an end at 2, 3 or 4 falls back to 1.
TEST_F(TextViewTest, SelectionsSetInCodeStayOnCharacterBoundaries) {
    text->setString("a👍🏽b");  // the thumb with its tone is four UTF-16 units
    struct Case {
        NSRange set;
        NSRange read;
    };
    // {4, 99} starts inside the character and runs past the end: the start falls back to 1 and the
    // end is held at 6, which reads as {1, 5}. {-3, 1} has its location raised to 0 first and
    // keeps its length of 1.
    for (const Case& c : {Case{{1, 4}, {1, 4}}, Case{{2, 0}, {1, 0}}, Case{{1, 2}, {1, 0}}, Case{{-3, 1}, {0, 1}},
                          Case{{4, 99}, {1, 5}}, Case{{50, 0}, {6, 0}}}) {
        text->setSelectedRange(c.set);
        EXPECT_EQ(text->selectedRange(), c.read) << c.set.location << "+" << c.set.length;
    }
}

}  // namespace
}  // namespace quillet
