// NSTextView: an editor of plain text in this program's windows, usually the document view of
// a scroll view. The view is flipped; its text is laid out in its text container, inset by the
// container inset. A container that tracks the view's width follows the view's width less the
// insets; a vertically resizable view grows and shrinks to its text's height, and inside a
// clip view it is never shorter than the clip view. While it is its window's first responder
// it edits as a field does (one editor at a time): typed text goes in at the caret, Delete
// and Forward Delete remove a character, the arrows move the caret (up and down by line),
// Return starts a new line and Tab types a tab, as the platform's text views do; an edit or
// a caret moved by a key scrolls the caret into view. With undo
// allowed, Command-Z undoes (one step per run of typing) and Command-Shift-Z redoes; Command-V
// pastes the pasteboard's plain text over the selection.
// Main thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/ns_attributed_string.h"
#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_font.h"
#include "platform/appkit/ns_layout_manager.h"
#include "platform/appkit/ns_view.h"

namespace quillet {

class NSTextView;

// Told of the edits a person makes (not of text set in code).
class NSTextViewDelegate {
public:
    virtual ~NSTextViewDelegate() = default;
    virtual void textDidChange(NSTextView& view) { (void)view; }
    virtual void textDidEndEditing(NSTextView& view) { (void)view; }
};

class NSTextView : public NSView {
public:
    // A container as wide as the frame (less the insets) that tracks the width, as the
    // platform's initialiser makes it.
    explicit NSTextView(CGRect frame = CGRect::zero());
    ~NSTextView() override;

    bool isFlipped() const override { return true; }

    const std::string& string() const { return text_; }
    // Replaces the text (the caret goes to its end); clears the undo history. No delegate call.
    void setString(std::string text);

    bool isEditable() const { return editable_; }
    // Not editable and not selectable ends editing.
    void setEditable(bool editable);
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool selectable);
    bool allowsUndo() const { return allowsUndo_; }
    void setAllowsUndo(bool allows);
    // The stand-in keeps plain text only: the flag is recorded.
    bool isRichText() const { return richText_; }
    void setRichText(bool rich) { richText_ = rich; }

    // The system font of the system size unless set.
    NSFont font() const;
    void setFont(std::optional<NSFont> font);
    // textColor unless set.
    NSColor textColor() const { return textColor_; }
    void setTextColor(NSColor color);
    NSColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(NSColor color);
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool draws);

    // Space between the view's edges and its container, each side.
    CGSize textContainerInset() const { return textContainerInset_; }
    void setTextContainerInset(CGSize inset);
    // The container's size; 0 height lays out without a bound. The tracked sides follow the view.
    CGSize containerSize() const { return containerSize_; }
    void setContainerSize(CGSize size);
    bool widthTracksTextView() const { return widthTracks_; }
    void setWidthTracksTextView(bool tracks);
    bool heightTracksTextView() const { return heightTracks_; }
    void setHeightTracksTextView(bool tracks);
    // The container as laid out now: its width tracked from the current frame.
    const NSTextContainer& textContainer();
    // The text as laid out: the storage is brought up to date with the text first.
    NSLayoutManager& layoutManager();

    bool isHorizontallyResizable() const { return horizontallyResizable_; }
    void setHorizontallyResizable(bool resizable) { horizontallyResizable_ = resizable; }
    bool isVerticallyResizable() const { return verticallyResizable_; }
    void setVerticallyResizable(bool resizable);
    CGSize minSize() const { return minSize_; }
    void setMinSize(CGSize size);
    // Unlimited (a very large size) unless set.
    CGSize maxSize() const { return maxSize_; }
    void setMaxSize(CGSize size);
    static constexpr CGFloat kUnlimited = 1e7;

    // The height the text takes with the insets at the current width.
    CGFloat usedHeight();
    // A vertically resizable view takes its text's height within the minimum and maximum (and
    // at least its clip view's height).
    void sizeToFit();

    // ---- Editing ----
    std::shared_ptr<NSTextViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<NSTextViewDelegate> delegate) { delegate_ = std::move(delegate); }
    // The selection in UTF-16 units; empty at the caret.
    NSRange selectedRange() const;
    // Kept within the text, moved to character boundaries.
    void setSelectedRange(NSRange range);
    // Replaces the selection as typing does: undoable, the delegate is told.
    void insertText(std::string_view text);
    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    void undo();
    void redo();
    // True while this view is its window's first responder.
    bool isEditing() const;
    // Where the caret is drawn in the view's coordinates; none when not editing.
    std::optional<CGRect> caretRect();

    bool acceptsFirstResponder() const override { return selectable_ || editable_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void keyDown(const NSEvent& event) override;
    // Return and Enter without modifiers start a new line while the view edits, before any
    // button with Return as its key equivalent takes them.
    bool performKeyEquivalent(const NSEvent& event) override;
    // A click makes the view the first responder with the caret at the end.
    void mouseDown(const NSEvent& event) override;
    void mouseUp(const NSEvent& event) override { (void)event; }

    void layout() override;
    void draw(const CGRect& dirtyRect) override;

private:
    struct Snapshot {
        std::string text;
        std::size_t anchor = 0;
        std::size_t caret = 0;
    };
    enum class Edit { none, typing, other };

    void textChanged();
    // Records the state before an edit for undo; a run of typing is one step.
    void noteUndo(Edit kind);
    // Replaces the selection with the text, caret after it; tells the delegate.
    void replaceSelection(std::string_view text, Edit kind);
    void replaceRange(std::size_t lo, std::size_t hi, std::string_view text, Edit kind);
    void restore(const Snapshot& snapshot);
    void moveCaret(std::size_t to, bool extend);
    // The caret's byte offset one line up or down at the same column (logical lines).
    std::size_t verticalMove(bool down) const;
    // Scrolls the enclosing clip view so the caret shows.
    void scrollCaretToVisible();
    void ensureLayout();

    std::string text_;
    std::size_t anchor_ = 0;
    std::size_t caret_ = 0;
    bool editable_ = true;
    bool selectable_ = true;
    bool allowsUndo_ = false;
    bool richText_ = true;
    std::optional<NSFont> font_;
    NSColor textColor_ = NSColor::textColor();
    NSColor backgroundColor_ = NSColor::textBackgroundColor();
    bool drawsBackground_ = true;
    CGSize textContainerInset_{0, 0};
    CGSize containerSize_{0, 0};
    bool widthTracks_ = true;
    bool heightTracks_ = false;
    bool horizontallyResizable_ = false;
    bool verticallyResizable_ = true;
    CGSize minSize_{0, 0};
    CGSize maxSize_{kUnlimited, kUnlimited};

    std::shared_ptr<NSTextStorage> storage_;
    std::shared_ptr<NSLayoutManager> manager_;
    std::shared_ptr<NSTextContainer> container_;
    bool storageStale_ = true;

    std::vector<Snapshot> undo_;
    std::vector<Snapshot> redo_;
    Edit lastEdit_ = Edit::none;
    std::weak_ptr<NSTextViewDelegate> delegate_;
};

}  // namespace quillet
