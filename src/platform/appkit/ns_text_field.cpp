/*
 * Lays out, measures, draws and edits the text of a field. The value is a plain string or, when
 * set, an attributed one that takes precedence; the cell decides the title rectangle and the text
 * shown, and a TextLayout built on the spot does the measuring and drawing. Editing state lives in
 * one shared field editor, so one field edits at a time. Becoming first responder claims it, keys
 * change it through replaceSelection(), and endEditing() releases it and tells the delegate.
 * Stored offsets are bytes and are turned into UTF-16 at the public edge.
 */
#include "platform/appkit/ns_text_field.h"

#include <algorithm>
#include <cmath>

#include "foundation/text/unicode.h"
#include "platform/appkit/cg_context.h"
#include "platform/appkit/editing_keys.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/appkit/ns_layout_manager.h"
#include "platform/appkit/ns_window.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/events/key_codes.h"
#include "platform/events/modifier_flags.h"
#include "platform/events/ns_event.h"

namespace quillet {

namespace {

// A container this tall leaves the number of lines to the text and the line limit, not to the
// height.
constexpr CGFloat kUnbounded = 1e7;

// The text laid out in a container of that width (0: every paragraph on one line).
struct TextLayout {
    std::shared_ptr<NSTextStorage> storage;
    std::shared_ptr<NSLayoutManager> manager;
    std::shared_ptr<NSTextContainer> container;

    // The container gets its padding, break mode and line limit before it is joined to the manager
    // and the storage. As in AppKit, a line count of 0 sets no limit.
    TextLayout(const NSAttributedString& text, CGFloat width, NSLineBreakMode mode, std::int64_t lines)
        : storage(std::make_shared<NSTextStorage>(text)),
          manager(std::make_shared<NSLayoutManager>()),
          container(std::make_shared<NSTextContainer>(CGSize{width, kUnbounded})) {
        container->setLineFragmentPadding(NSTextFieldCell::kLinePadding);
        container->setLineBreakMode(mode);
        container->setMaximumNumberOfLines(lines);
        manager->addTextContainer(container);
        storage->addLayoutManager(manager);
    }
};

// The one field editor: the field that edits and its selection, as byte offsets into the
// field's string value at character boundaries (the caret is where typing goes; the anchor
// the other end of the selection). Main thread only.
struct FieldEditor {
    // Not owned: the field's destructor clears it.
    NSTextField* field = nullptr;
    std::size_t anchor = 0;
    std::size_t caret = 0;
};

FieldEditor& fieldEditor() {
    static FieldEditor editor;
    return editor;
}

// Walks depth first, a view before its subviews, which gives the Tab order. A hidden view takes
// its whole subtree out of it.
void collectFields(NSView& view, std::vector<NSTextField*>& out) {
    if (view.isHidden()) return;
    if (auto* field = dynamic_cast<NSTextField*>(&view); field && field->acceptsFirstResponder()) out.push_back(field);
    for (const auto& subview : view.subviews()) collectFields(*subview, out);
}

// The bounds' insets a cell's title rectangle keeps, read from a large rectangle.
NSEdgeInsets titleInsets(const NSTextFieldCell& cell) {
    // Asking the cell keeps measuring in step with drawing. A bezelled field insets by 1 and 3, so
    // the rectangle runs from (1, 3) to (999, 997), which gives 3 at top and bottom and 1 at left
    // and right.
    const CGRect big(0, 0, 1000, 1000);
    const CGRect r = cell.titleRect(big);
    return NSEdgeInsets{r.minY(), r.minX(), big.maxY() - r.maxY(), big.maxX() - r.maxX()};
}

}  // namespace

CGRect NSTextFieldCell::drawingRect(const CGRect& bounds) const {
    if (!controlView_) return bounds;
    // The bezel is tested first, so a field with both flags gets the bezel's insets: 100 by 22
    // leaves 98 by 16, where a border alone would leave 98 by 18.
    if (controlView_->isBezeled()) return bounds.insetBy(1, 3);
    if (controlView_->isBordered()) return bounds.insetBy(1, 2);
    return bounds;
}

CGRect NSTextFieldCell::titleRect(const CGRect& bounds) const { return drawingRect(bounds); }

// Only the rectangle is noted here; the typing itself is handled in the field's keyDown().
void NSTextFieldCell::editWithFrame(const CGRect& frame, NSView&) { fieldEditorFrame_ = frame; }

// The range goes unused, as becomeFirstResponder() has already put the selection into the field
// editor.
void NSTextFieldCell::selectWithFrame(const CGRect& frame, NSView&, std::int64_t, std::int64_t) {
    fieldEditorFrame_ = frame;
}

void NSTextFieldCell::drawFocusRingMask(const CGRect& cellFrame, NSView&) {
    const auto graphics = NSGraphicsContext::current();
    if (!graphics) return;
    // No colour is set, so the fill uses the context's current one.
    graphics->cgContext().fill(cellFrame);
}

NSAttributedString NSTextFieldCell::displayedText(const NSTextField& field) const {
    return field.attributedStringValue();
}

// The value itself stays out of the drawn text. For "é1", stored as three bytes, the result is two
// bullets; caretRect() counts the same way, which keeps the caret after the right bullet.
NSAttributedString NSSecureTextFieldCell::displayedText(const NSTextField& field) const {
    const std::string value = field.stringValue();
    std::string bullets;
    for (const char c : value) {
        // One per code point: every byte but the continuation bytes starts one.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) bullets += "\u2022";
    }
    return NSAttributedString(bullets, {{NSAttributedString::NSFontAttributeName, field.font()},
                                        {NSAttributedString::NSForegroundColorAttributeName, field.textColor()}});
}

void NSTextFieldCell::drawInterior(const CGRect& cellFrame, NSTextField& field) {
    const auto graphics = NSGraphicsContext::current();
    if (!graphics) return;
    const CGRect rect = titleRect(cellFrame);
    // A field smaller than its insets has no room for text.
    if (rect.isEmpty()) return;
    NSAttributedString text = displayedText(field);
    // The dimming comes before the placeholder is chosen, so a placeholder keeps its secondary
    // colour in a disabled field too.
    if (!field.isEnabled() && text.length() > 0) {
        text.addAttribute(NSAttributedString::NSForegroundColorAttributeName, *NSColor::system("tertiaryLabel"),
                          NSRange{0, static_cast<std::int64_t>(text.length())});
    }
    if (text.length() == 0 && !field.placeholderString().empty()) {
        text =
            NSAttributedString(field.placeholderString(),
                               {{NSAttributedString::NSFontAttributeName, field.font()},
                                {NSAttributedString::NSForegroundColorAttributeName, NSColor::secondaryLabelColor()}});
    }
    if (text.length() == 0) return;
    const NSLineBreakMode mode = field.lineBreakMode();
    const bool wraps = mode == NSLineBreakMode::byWordWrapping || mode == NSLineBreakMode::byCharWrapping;
    // A truncating mode cuts the line at the field's width, with "…"; only clipping lays it
    // out unbounded.
    const bool truncates = mode == NSLineBreakMode::byTruncatingHead || mode == NSLineBreakMode::byTruncatingTail ||
                           mode == NSLineBreakMode::byTruncatingMiddle;
    TextLayout layout(text, wraps || truncates ? rect.width() : 0, mode, field.maximumNumberOfLines());
    CGContext& context = graphics->cgContext();
    // The clip cuts off text that runs past the field. It is undone afterwards because draw()
    // paints the caret in the same context.
    context.saveGState();
    context.clip(rect);
    const NSRange glyphs = layout.manager->glyphRange(*layout.container);
    layout.manager->drawBackground(glyphs, rect.origin);
    layout.manager->drawGlyphs(glyphs, rect.origin);
    context.restoreGState();
}

NSTextField::NSTextField(CGRect frame) : NSControl(frame), cell_(std::make_shared<NSTextFieldCell>()) {
    // The cell points back without owning, and needs the pointer to learn the field's bezel and
    // border.
    cell_->controlView_ = this;
}

std::shared_ptr<NSTextField> NSTextField::labelWithString(std::string text) {
    auto field = std::make_shared<NSTextField>();
    // The flags are written directly because setStringValue() at the end invalidates size and
    // drawing once for all of them.
    field->editable_ = false;
    field->selectable_ = false;
    field->bezeled_ = false;
    field->bordered_ = false;
    field->drawsBackground_ = false;
    field->setStringValue(std::move(text));
    return field;
}

std::shared_ptr<NSTextField> NSTextField::labelWithAttributedString(NSAttributedString text) {
    auto field = labelWithString(std::string());
    field->setAttributedStringValue(std::move(text));
    return field;
}

std::shared_ptr<NSTextField> NSTextField::wrappingLabelWithString(std::string text) {
    auto field = labelWithString(std::move(text));
    field->selectable_ = true;
    // Wrapping with no line limit, and a low resistance to being squeezed, let layout narrow the
    // label and have it grow in height instead.
    field->lineBreakMode_ = NSLineBreakMode::byWordWrapping;
    field->maximumNumberOfLines_ = 0;
    field->setContentCompressionResistancePriority(NSLayoutConstraint::Priority::defaultLow,
                                                   NSLayoutConstraint::Orientation::horizontal);
    return field;
}

std::shared_ptr<NSTextField> NSTextField::textFieldWithString(std::string text) {
    auto field = std::make_shared<NSTextField>();
    field->setStringValue(std::move(text));
    return field;
}

std::string NSTextField::stringValue() const {
    // While an attributed value is set, the plain string kept by NSControl is hidden by it.
    return attributedValue_ ? attributedValue_->string() : NSControl::stringValue();
}

void NSTextField::setStringValue(std::string value) {
    // Dropped first, or stringValue() would go on returning the old attributed text.
    attributedValue_.reset();
    NSControl::setStringValue(std::move(value));
    if (isEditing()) {
        // A value set in code while editing: the caret goes to its end.
        FieldEditor& editor = fieldEditor();
        // Also keeps the offsets valid when the new value is shorter. replaceSelection() puts its
        // own caret in place afterwards.
        editor.anchor = editor.caret = NSControl::stringValue().size();
    }
    textChanged();
}

NSAttributedString NSTextField::attributedStringValue() const {
    // Returned as it is: the field's font, colour and alignment apply to plain values only.
    if (attributedValue_) return *attributedValue_;
    NSAttributedString::Attributes attributes{{NSAttributedString::NSFontAttributeName, font()},
                                              {NSAttributedString::NSForegroundColorAttributeName, textColor_}};
    // Natural alignment and word wrapping are what a paragraph style starts with, so text that
    // uses both goes without one.
    if (alignment() != NSTextAlignment::natural || lineBreakMode_ != NSLineBreakMode::byWordWrapping) {
        NSParagraphStyle style;
        style.alignment = alignment();
        style.lineBreakMode = lineBreakMode_;
        attributes.emplace(NSAttributedString::NSParagraphStyleAttributeName, style);
    }
    return NSAttributedString(NSControl::stringValue(), std::move(attributes));
}

void NSTextField::setAttributedStringValue(NSAttributedString value) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // The plain string underneath is left alone and shows again only through a new
    // setStringValue().
    attributedValue_ = std::move(value);
    textChanged();
}

void NSTextField::setPlaceholderString(std::string placeholder) {
    placeholder_ = std::move(placeholder);
    textChanged();
}

// For changes that can alter the measured size, such as text, insets, break mode or line limit.
// Setters that only touch colour or background ask for a redraw alone.
void NSTextField::textChanged() {
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

void NSTextField::setBezeled(bool bezeled) {
    bezeled_ = bezeled;
    textChanged();
}

void NSTextField::setBordered(bool bordered) {
    bordered_ = bordered;
    textChanged();
}

void NSTextField::setDrawsBackground(bool draws) {
    drawsBackground_ = draws;
    setNeedsDisplay(true);
}

void NSTextField::setBackgroundColor(NSColor color) {
    backgroundColor_ = std::move(color);
    setNeedsDisplay(true);
}

void NSTextField::setTextColor(NSColor color) {
    textColor_ = std::move(color);
    setNeedsDisplay(true);
}

void NSTextField::setLineBreakMode(NSLineBreakMode mode) {
    lineBreakMode_ = mode;
    textChanged();
}

void NSTextField::setMaximumNumberOfLines(std::int64_t lines) {
    // A negative count becomes 0, which is no limit.
    maximumNumberOfLines_ = std::max<std::int64_t>(lines, 0);
    textChanged();
}

void NSTextField::setPreferredMaxLayoutWidth(CGFloat width) {
    // NaN, infinity and negative widths become 0, which intrinsicContentSize() takes as no
    // preferred width.
    preferredMaxLayoutWidth_ = std::isfinite(width) ? std::max<CGFloat>(width, 0) : 0;
    textChanged();
}

void NSTextField::setCell(std::shared_ptr<NSTextFieldCell> cell) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // The old cell is released before the new one is tied in, which also works when both are the
    // same cell. Null gives a plain cell, so the methods here can use cell_ without a check.
    if (cell_) cell_->controlView_ = nullptr;
    cell_ = cell ? std::move(cell) : std::make_shared<NSTextFieldCell>();
    cell_->controlView_ = this;
    textChanged();
}

bool NSTextField::wraps() const {
    return lineBreakMode_ == NSLineBreakMode::byWordWrapping || lineBreakMode_ == NSLineBreakMode::byCharWrapping;
}

// The result includes the line padding on both sides but not the cell's insets. The width counts
// only for a wrapping field; 0 measures each paragraph on one line.
CGSize NSTextField::textSize(CGFloat width) const {
    NSAttributedString text = attributedStringValue();
    if (text.length() == 0) {
        // An empty field is one line of its font high.
        const NSFont f = font();
        // The descender is negative, so subtracting it adds: an ascender of 12, a descender of -3
        // and no leading make 15.
        const CGFloat line = f.ascender() - f.descender() + f.leading();
        return CGSize{2 * NSTextFieldCell::kLinePadding, std::ceil(line)};
    }
    TextLayout layout(text, wraps() ? std::max<CGFloat>(width, 0) : 0, lineBreakMode_, maximumNumberOfLines_);
    const CGRect used = layout.manager->usedRect(*layout.container);
    // Rounded up, so a frame of this size doesn't cut a fraction off the text.
    return CGSize{std::ceil(used.width()), std::ceil(used.height())};
}

std::optional<std::string> NSTextField::expansionToolTip() const {
    if (!allowsExpansionToolTips_ || attributedStringValue().length() == 0) return std::nullopt;
    // A line cut off at the field's width; a wrapping label's lines are not measured here.
    if (wraps() || textSize(0).width <= cell_->titleRect(bounds()).width()) return std::nullopt;
    return attributedStringValue().string();
}

CGSize NSTextField::intrinsicContentSize() const {
    const NSEdgeInsets in = titleInsets(*cell_);
    const CGSize unbroken = textSize(0);
    CGFloat width = unbroken.width;
    // The preferred width includes the insets. With 200 preferred, insets of 1 on each side and
    // text 320 wide, the text is measured again at 198 and the field reports 200; text that
    // already fits keeps its own width.
    if (wraps() && preferredMaxLayoutWidth_ > 0) width = std::min(width, preferredMaxLayoutWidth_ - in.left - in.right);
    // At its own width the text keeps its one line a paragraph.
    const CGFloat height = width < unbroken.width ? textSize(width).height : unbroken.height;
    return CGSize{width + in.left + in.right, height + in.top + in.bottom};
}

CGFloat NSTextField::intrinsicHeight(CGFloat forWidth) const {
    // Written as a negated comparison so that NaN falls back to the intrinsic height along with
    // zero and negative widths.
    if (!wraps() || !(forWidth > 0)) return intrinsicContentSize().height;
    const NSEdgeInsets in = titleInsets(*cell_);
    return textSize(forWidth - in.left - in.right).height + in.top + in.bottom;
}

CGFloat NSTextField::firstBaselineOffsetFromTop() const {
    return titleInsets(*cell_).top + std::ceil(font().ascender());
}

CGFloat NSTextField::lastBaselineOffsetFromBottom() const {
    // The sign is turned because the descender lies below the baseline and is negative.
    return titleInsets(*cell_).bottom + std::ceil(-font().descender());
}

NSTextField::~NSTextField() {
    // The shared editor would otherwise point at a destroyed field. The delegate is not told.
    if (isEditing()) fieldEditor().field = nullptr;
}

bool NSTextField::isEditing() const { return fieldEditor().field == this; }

std::optional<NSRange> NSTextField::selectedRange() const {
    if (!isEditing()) return std::nullopt;
    const FieldEditor& editor = fieldEditor();
    const std::string value = stringValue();
    // The anchor lies after the caret when the selection was made backwards, so the ends are
    // sorted first.
    const std::size_t lo = std::min(editor.anchor, editor.caret), hi = std::max(editor.anchor, editor.caret);
    const auto start = static_cast<std::int64_t>(unicode::utf16OffsetFromByteOffset(value, lo));
    // With the "a" of "éa" selected, the bytes 2 to 3 become location 1, length 1.
    return NSRange{start, static_cast<std::int64_t>(unicode::utf16OffsetFromByteOffset(value, hi)) - start};
}

std::optional<CGRect> NSTextField::caretRect() const {
    if (!isEditing()) return std::nullopt;
    const std::string prefix = stringValue().substr(0, fieldEditor().caret);
    std::string shown = prefix;
    if (dynamic_cast<const NSSecureTextFieldCell*>(cell_.get())) {
        shown.clear();
        // Measured as bullets, since those are what the secure cell draws.
        for (std::size_t i = unicode::scalarCount(prefix); i > 0; --i) shown += "\u2022";
    }
    const NSFont f = font();
    CGFloat width = 0;
    if (!shown.empty()) {
        TextLayout layout(NSAttributedString(shown, {{NSAttributedString::NSFontAttributeName, f}}), 0,
                          NSLineBreakMode::byClipping, 1);
        // The used width includes the padding on both sides. Both are taken off here and the
        // leading one is added back below, so an empty prefix puts the caret where the text
        // starts.
        width = layout.manager->usedRect(*layout.container).width() - 2 * NSTextFieldCell::kLinePadding;
    }
    const CGRect r = cell_->titleRect(bounds());
    return CGRect(r.minX() + NSTextFieldCell::kLinePadding + width, r.minY(), 1,
                  std::ceil(f.ascender() - f.descender()));
}

NSTextField* NSTextField::nextEditableField(bool backwards) const {
    NSWindow* w = window();
    if (!w || !w->contentView()) return nullptr;
    std::vector<NSTextField*> fields;
    collectFields(*w->contentView(), fields);
    const auto it = std::find(fields.begin(), fields.end(), this);
    // With no second field, or with this one hidden and so not collected, there is nowhere to go.
    if (fields.size() < 2 || it == fields.end()) return nullptr;
    const std::size_t at = static_cast<std::size_t>(it - fields.begin());
    // Going back adds size - 1 instead of subtracting 1, which keeps the unsigned index from
    // dropping below zero: of three fields, index 0 goes back to (0 + 2) % 3 = 2, and index 2 goes
    // forward to 0.
    return fields[(at + (backwards ? fields.size() - 1 : 1)) % fields.size()];
}

bool NSTextField::becomeFirstResponder() {
    if (!acceptsFirstResponder()) return false;
    FieldEditor& editor = fieldEditor();
    // Must come before the editor is claimed, because endEditing() does nothing for a field that
    // is no longer the editor's.
    if (editor.field && editor.field != this) editor.field->endEditing();
    editor.field = this;
    const std::string value = stringValue();
    // The whole value starts out selected, so typing replaces it.
    editor.anchor = 0;
    editor.caret = value.size();
    cell_->selectWithFrame(bounds(), *this, 0, static_cast<std::int64_t>(unicode::utf16Length(value)));
    setNeedsDisplay(true);
    return true;
}

bool NSTextField::resignFirstResponder() {
    endEditing();
    return true;
}

void NSTextField::endEditing() {
    if (!isEditing()) return;
    // Cleared before the delegate is told, so the delegate sees a field that no longer edits, and
    // a second call returns early instead of reporting the end twice.
    fieldEditor().field = nullptr;
    setNeedsDisplay(true);
    if (const auto told = delegate()) told->controlTextDidEndEditing(*this);
}

void NSTextField::setEnabled(bool enabled) {
    NSControl::setEnabled(enabled);
    if (enabled || !isEditing()) return;
    // Going through the window keeps its first responder in step with the field editor; a field
    // that edits without being first responder ends by itself.
    if (NSWindow* w = window(); w && w->firstResponder() == this) {
        w->makeFirstResponder(nullptr);
    } else {
        endEditing();
    }
}

void NSTextField::mouseDown(const NSEvent& event) {
    // A label, or a field outside a window, leaves the click to NSControl.
    if (!acceptsFirstResponder() || !window()) {
        NSControl::mouseDown(event);
        return;
    }
    if (!window()->makeFirstResponder(this)) return;
    FieldEditor& editor = fieldEditor();
    // Replaces the full selection made on becoming first responder with a caret at the end. The
    // position of the click is not used.
    editor.anchor = editor.caret = stringValue().size();
    setNeedsDisplay(true);
}

void NSTextField::mouseUp(const NSEvent& event) {
    // A field that takes typing keeps the release to itself, as it did the press.
    if (!acceptsFirstResponder()) NSControl::mouseUp(event);
}

// Typing and deleting both end here; deleting passes empty text. With "hello", anchor 4 and caret
// 1, inserting "X" gives "hXo" and a caret at 2.
void NSTextField::replaceSelection(std::string_view text) {
    FieldEditor& editor = fieldEditor();
    const std::string value = stringValue();
    const std::size_t lo = std::min(editor.anchor, editor.caret), hi = std::max(editor.anchor, editor.caret);
    std::string edited = value.substr(0, lo);
    edited += text;
    edited += value.substr(hi);
    // An edit that changes nothing, such as deleting at an end, tells the delegate nothing.
    if (edited == value) return;
    // The first edit from a key gives the editor the cell's rectangle, as a key press does.
    cell_->editWithFrame(bounds(), *this);
    setStringValue(std::move(edited));
    // Comes after setStringValue(), which moves the caret to the end, and before the delegate is
    // told, so that a value the delegate sets keeps its own caret.
    editor.anchor = editor.caret = lo + text.size();
    if (const auto told = delegate()) told->controlTextDidChange(*this);
}

void NSTextField::keyDown(const NSEvent& event) {
    if (!isEditing() || !isEnabled()) {
        NSControl::keyDown(event);
        return;
    }
    FieldEditor& editor = fieldEditor();
    const std::string value = stringValue();
    const bool shift = (event.modifierFlags & ModifierFlags::shift) != 0;
    const auto move = [&](std::size_t to) {
        editor.caret = to;
        // Shift leaves the anchor in place, which stretches the selection; without it the
        // selection closes up at the new caret.
        if (!shift) editor.anchor = to;
        setNeedsDisplay(true);
    };
    switch (event.keyCode) {
        case kVK_Return:
        case kVK_ANSI_KeypadEnter:
            // The field goes on editing after the action.
            sendAction();
            return;
        case kVK_Tab:
            // Shift goes backwards. The key is used up even when there is no other field, so a tab
            // doesn't get into the text this way.
            if (NSTextField* next = nextEditableField(shift); next && window()) window()->makeFirstResponder(next);
            return;
        case kVK_Delete:
        case kVK_ForwardDelete: {
            const auto removal =
                editing_keys::deletion(value, editor.anchor, editor.caret, event.keyCode == kVK_ForwardDelete);
            // The range to delete becomes the selection, and replacing it with nothing removes it.
            editor.anchor = removal.lo;
            editor.caret = removal.hi;
            replaceSelection("");
            return;
        }
        case kVK_LeftArrow:
        case kVK_RightArrow:
            move(editing_keys::horizontalTarget(value, editor.anchor, editor.caret, event.keyCode == kVK_RightArrow,
                                                shift));
            return;
        case kVK_UpArrow:
        case kVK_Home:
            // Up and Home both go to the start of the value, and Down and End to its end, without
            // regard to lines.
            move(0);
            return;
        case kVK_DownArrow:
        case kVK_End:
            move(value.size());
            return;
        default:
            break;
    }
    // Shortcuts are not text.
    if ((event.modifierFlags & (ModifierFlags::command | ModifierFlags::control)) != 0 ||
        !editing_keys::isTypedText(event.characters)) {
        NSControl::keyDown(event);
        return;
    }
    // The characters are optional, and isTypedText() has to have accepted them before they are
    // read here.
    replaceSelection(*event.characters);
}

void NSTextField::draw(const CGRect&) {
    const auto graphics = NSGraphicsContext::current();
    if (!graphics) return;
    CGContext& context = graphics->cgContext();
    const CGRect b = bounds();
    if (drawsBackground_) {
        context.setFillColor(backgroundColor_.cgColor());
        context.fill(b);
    }
    if (bezeled_ || bordered_) {
        const bool dark = effectiveAppearance()->isDark();
        context.setStrokeColor(dark ? CGColor::srgb(1, 1, 1, 0.2) : CGColor::srgb(0, 0, 0, 0.25));
        context.setLineWidth(1);
        // Half a point in keeps the line one point wide within the bounds.
        context.stroke(b.insetBy(0.5, 0.5));
    }
    // Drawn over the background and border and before the caret, which goes on top.
    cell_->drawInterior(b, *this);
    // The caret of a field that edits in the key window, where nothing is selected.
    const FieldEditor& editor = fieldEditor();
    if (isEditing() && editor.anchor == editor.caret && window() && window()->isKeyWindow()) {
        if (const auto caret = caretRect()) {
            context.setFillColor(textColor_.cgColor());
            context.fill(*caret);
        }
    }
}

}  // namespace quillet
