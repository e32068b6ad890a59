// NSTextField and NSTextFieldCell: a line or block of text in this program's windows: labels,
// wrapping labels and editable fields. The field is flipped, like the text container it draws
// through. Its cell places and draws the text; a replaced cell may place it elsewhere through
// titleRect(forBounds:). Intrinsic size: the text's used size inside the cell's insets; a
// wrapping label's height is asked for the width the layout gives it. An editable, enabled
// field edits while it is its window's first responder, through the one field editor: typed
// text goes in at the caret, Delete and Forward Delete remove a character, the arrows move the
// caret, Return sends the action and Tab moves to the next editable field. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/appkit/ns_attributed_string.h"
#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_control.h"

namespace quillet {

class NSTextField;

// Told of the edits a person makes in a field (not of values set in code).
class NSTextFieldDelegate {
public:
    virtual ~NSTextFieldDelegate() = default;
    virtual void controlTextDidChange(NSTextField& field) { (void)field; }
    virtual void controlTextDidEndEditing(NSTextField& field) { (void)field; }
};

class NSTextFieldCell {
public:
    virtual ~NSTextFieldCell() = default;

    // Where the text goes within the bounds: the drawing rectangle by default.
    virtual CGRect titleRect(const CGRect& bounds) const;
    // The bounds less the bezel or border (none for a label).
    virtual CGRect drawingRect(const CGRect& bounds) const;
    // Draws the field's text into its title rectangle in the current (flipped) context.
    virtual void drawInterior(const CGRect& cellFrame, NSTextField& controlView);
    // What drawing shows of the field's value: the value itself.
    virtual NSAttributedString displayedText(const NSTextField& field) const;

    // The field editor takes the given rectangle for editing (from a key press) or selecting
    // (from a click); a cell that places its text elsewhere passes its own rectangle on, so
    // the text stays where it was drawn.
    virtual void editWithFrame(const CGRect& frame, NSView& controlView);
    virtual void selectWithFrame(const CGRect& frame, NSView& controlView, std::int64_t start, std::int64_t length);
    // The rectangle the field editor was last given (none before any).
    const std::optional<CGRect>& fieldEditorFrame() const { return fieldEditorFrame_; }
    // Fills the shape the focus ring follows into the current context: the frame itself.
    virtual void drawFocusRingMask(const CGRect& cellFrame, NSView& controlView);

    // Space on either side of each line, as the text container keeps it.
    static constexpr CGFloat kLinePadding = 2;

protected:
    friend class NSTextField;
    // The field the cell belongs to (set when it is given the cell).
    NSTextField* controlView_ = nullptr;

private:
    std::optional<CGRect> fieldEditorFrame_;
};

// Shows one bullet per character of the value, never the value.
class NSSecureTextFieldCell : public NSTextFieldCell {
public:
    NSAttributedString displayedText(const NSTextField& field) const override;
};

class NSTextField : public NSControl {
public:
    explicit NSTextField(CGRect frame = CGRect::zero());
    // A one-line label: not editable, selectable or bezeled, no background, clipped.
    static std::shared_ptr<NSTextField> labelWithString(std::string text);
    static std::shared_ptr<NSTextField> labelWithAttributedString(NSAttributedString text);
    // A label that wraps at its width, selectable; it gives way horizontally (compression
    // resistance 250) so that it wraps instead of pushing its neighbours.
    static std::shared_ptr<NSTextField> wrappingLabelWithString(std::string text);
    // An editable, bezeled field with a background.
    static std::shared_ptr<NSTextField> textFieldWithString(std::string text);

    bool isFlipped() const override { return true; }

    std::string stringValue() const override;
    void setStringValue(std::string value) override;
    // The set one, else the string value in the field's font, colour and alignment.
    NSAttributedString attributedStringValue() const;
    void setAttributedStringValue(NSAttributedString value);
    const std::string& placeholderString() const { return placeholder_; }
    void setPlaceholderString(std::string placeholder);

    bool isEditable() const { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool selectable) { selectable_ = selectable; }
    bool isBezeled() const { return bezeled_; }
    void setBezeled(bool bezeled);
    bool isBordered() const { return bordered_; }
    void setBordered(bool bordered);
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool draws);
    NSColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(NSColor color);
    // labelColor unless set.
    NSColor textColor() const { return textColor_; }
    void setTextColor(NSColor color);
    NSLineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(NSLineBreakMode mode);
    // 0: no limit.
    std::int64_t maximumNumberOfLines() const { return maximumNumberOfLines_; }
    void setMaximumNumberOfLines(std::int64_t lines);
    // The width a wrapping label wraps at when the layout gives none narrower (0: its own).
    CGFloat preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
    void setPreferredMaxLayoutWidth(CGFloat width);
    bool allowsDefaultTighteningForTruncation() const { return allowsTightening_; }
    void setAllowsDefaultTighteningForTruncation(bool allows) { allowsTightening_ = allows; }
    // Clickable links in the text.
    bool allowsEditingTextAttributes() const { return allowsEditingTextAttributes_; }
    void setAllowsEditingTextAttributes(bool allows) { allowsEditingTextAttributes_ = allows; }

    // Expansion tool tips: while the one line of text is cut off in the field, its whole text
    // is the tool tip a pointer resting on it shows. None when it fits or when they are off
    // (the default).
    bool allowsExpansionToolTips() const { return allowsExpansionToolTips_; }
    void setAllowsExpansionToolTips(bool allows) { allowsExpansionToolTips_ = allows; }
    std::optional<std::string> expansionToolTip() const;

    const std::shared_ptr<NSTextFieldCell>& cell() const { return cell_; }

    // ---- Editing ----
    std::shared_ptr<NSTextFieldDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<NSTextFieldDelegate> delegate) { delegate_ = std::move(delegate); }
    // True while the field editor edits this field.
    bool isEditing() const;
    // The editor's selection while editing (UTF-16 units, as the platform counts); none otherwise.
    std::optional<NSRange> selectedRange() const;
    // Where the caret is drawn, in the field's coordinates; none when not editing.
    std::optional<CGRect> caretRect() const;
    // The next editable field after this one in its window's view order, wrapping; none alone.
    NSTextField* nextEditableField(bool backwards) const;

    bool acceptsFirstResponder() const override { return isEditable() && isEnabled(); }
    // Starts editing with the whole text selected, the rectangle the cell gives the editor.
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void keyDown(const NSEvent& event) override;
    // A click on an editable field makes it the first responder, the caret at the end.
    void mouseDown(const NSEvent& event) override;
    void mouseUp(const NSEvent& event) override;
    // A field disabled while it edits stops editing (its window keeps no first responder).
    void setEnabled(bool enabled) override;
    ~NSTextField() override;
    // None puts a plain cell back.
    void setCell(std::shared_ptr<NSTextFieldCell> cell);

    // The text laid out in a width, unbroken when 0: its used size, each line with its padding.
    CGSize textSize(CGFloat width) const;

    CGSize intrinsicContentSize() const override;
    CGFloat intrinsicHeight(CGFloat forWidth) const override;
    CGFloat firstBaselineOffsetFromTop() const override;
    CGFloat lastBaselineOffsetFromBottom() const override;
    void draw(const CGRect& dirtyRect) override;

private:
    bool wraps() const;
    void textChanged();
    void endEditing();
    // Replaces the editor's selection with the text, caret after it, and tells the delegate.
    void replaceSelection(std::string_view text);

    std::optional<NSAttributedString> attributedValue_;
    std::string placeholder_;
    bool editable_ = true;
    bool selectable_ = true;
    bool bezeled_ = true;
    bool bordered_ = false;
    bool drawsBackground_ = true;
    NSColor backgroundColor_ = NSColor::textBackgroundColor();
    NSColor textColor_ = NSColor::labelColor();
    NSLineBreakMode lineBreakMode_ = NSLineBreakMode::byClipping;
    std::int64_t maximumNumberOfLines_ = 1;
    CGFloat preferredMaxLayoutWidth_ = 0;
    bool allowsTightening_ = false;
    bool allowsEditingTextAttributes_ = false;
    bool allowsExpansionToolTips_ = false;
    std::shared_ptr<NSTextFieldCell> cell_;
    std::weak_ptr<NSTextFieldDelegate> delegate_;
};

}  // namespace quillet
