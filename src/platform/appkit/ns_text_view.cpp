/*
 * Keeps the text as one UTF-8 string with an anchor and a caret held as byte offsets, and turns
 * keys, clicks and calls from code into changes to those three. Edits meet in replaceRange, which
 * records an undo snapshot, changes the string, resizes the view, scrolls and then tells the
 * delegate. The text storage, layout manager and container are derived from the string: a change
 * marks the storage stale, and ensureLayout brings it and the container size up to date. Anything
 * that measures or draws has to go through ensureLayout first. UTF-16 offsets appear where
 * selections are exchanged with callers and where the layout manager is asked about characters.
 */
#include "platform/appkit/ns_text_view.h"

#include <algorithm>
#include <cmath>

#include "foundation/text/unicode.h"
#include "platform/appkit/cg_context.h"
#include "platform/appkit/editing_keys.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/appkit/ns_pasteboard.h"
#include "platform/appkit/ns_scroll_view.h"
#include "platform/appkit/ns_window.h"
#include "platform/appkit/pasteboard_types.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/events/key_codes.h"
#include "platform/events/modifier_flags.h"
#include "platform/events/ns_event.h"

namespace quillet {

namespace {

// The character boundary at or before the offset.
std::size_t boundaryAtOrBefore(const std::string& text, std::size_t offset) {
    if (offset >= text.size()) return text.size();
    std::size_t at = 0;
    // The loop relies on the boundaries coming in ascending order: it keeps the last one not past
    // the offset and stops at the first beyond it.
    for (const std::size_t boundary : unicode::graphemeBoundaries(text)) {
        if (boundary > offset) break;
        at = boundary;
    }
    return at;
}

// Searches from offset - 1 so that a newline at the offset itself counts as the end of this line.
// In "ab\ncd", offset 2 gives 0 and offset 4 gives 3. Offset 0 is handled apart because 0 - 1
// would wrap to npos and search the whole text.
std::size_t lineStart(const std::string& text, std::size_t offset) {
    const std::size_t newline = offset == 0 ? std::string::npos : text.rfind('\n', offset - 1);
    return newline == std::string::npos ? 0 : newline + 1;
}

// Returns the newline's own offset, not the one after it, so a caret placed there still stands on
// this line. In "ab\ncd", offset 1 gives 2 and offset 3 gives 5, the text's size.
std::size_t lineEnd(const std::string& text, std::size_t offset) {
    const std::size_t newline = text.find('\n', offset);
    return newline == std::string::npos ? text.size() : newline;
}

// The offset `count` characters after `from`, stopping at `limit`.
std::size_t advance(const std::string& text, std::size_t from, std::size_t count, std::size_t limit) {
    // The limit wins over the count, and a character reaching past the limit is cut to it: 5
    // characters from 0 in "ab\ncd" with limit 2 ends at 2.
    std::size_t at = from;
    while (count-- > 0 && at < limit) at = std::min(unicode::nextGraphemeBoundary(text, at), limit);
    return at;
}

// Counts grapheme clusters, not bytes, so a column means the same on lines with different
// characters: "é" takes two bytes in UTF-8 but adds one.
std::size_t charactersBetween(const std::string& text, std::size_t from, std::size_t to) {
    std::size_t count = 0;
    for (std::size_t at = from; at < to; at = unicode::nextGraphemeBoundary(text, at)) ++count;
    return count;
}

}  // namespace

NSTextView::NSTextView(CGRect frame)
    : NSView(frame),
      storage_(std::make_shared<NSTextStorage>()),
      manager_(std::make_shared<NSLayoutManager>()),
      container_(std::make_shared<NSTextContainer>(CGSize{frame.width(), 0})) {
    // The container starts with height 0, while the requested size keeps kUnlimited; ensureLayout
    // treats both as no bound, so the two agree at the first layout.
    containerSize_ = CGSize{frame.width(), kUnlimited};
    manager_->addTextContainer(container_);
    storage_->addLayoutManager(manager_);
}

NSTextView::~NSTextView() = default;

void NSTextView::setString(std::string text) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    text_ = std::move(text);
    anchor_ = caret_ = text_.size();
    undo_.clear();
    redo_.clear();
    // Without this reset, typing that follows a typing run would count as part of that run, and
    // noteUndo would record no snapshot in the history just emptied.
    lastEdit_ = Edit::none;
    textChanged();
}

void NSTextView::setEditable(bool editable) {
    editable_ = editable;
    // isEditing is true only with a window, so window() can be used here without a check. A view
    // that is still selectable stays first responder.
    if (!acceptsFirstResponder() && isEditing()) window()->makeFirstResponder(nullptr);
}

void NSTextView::setSelectable(bool selectable) {
    selectable_ = selectable;
    if (!acceptsFirstResponder() && isEditing()) window()->makeFirstResponder(nullptr);
}

void NSTextView::setAllowsUndo(bool allows) {
    allowsUndo_ = allows;
    if (!allows) {
        undo_.clear();
        redo_.clear();
        lastEdit_ = Edit::none;
    }
}

NSFont NSTextView::font() const { return font_ ? *font_ : NSFont::systemFont(NSFont::systemFontSize()); }

void NSTextView::setFont(std::optional<NSFont> font) {
    // An equal font changes nothing: laying the whole text out again would cost as much as a
    // new text.
    if (font_ == font) return;
    font_ = std::move(font);
    textChanged();
}

void NSTextView::setTextColor(NSColor color) {
    textColor_ = std::move(color);
    // A colour changes no measurements, so the storage is marked stale for the next layout but the
    // view is not resized, unlike in textChanged.
    storageStale_ = true;
    setNeedsDisplay(true);
}

void NSTextView::setBackgroundColor(NSColor color) {
    backgroundColor_ = std::move(color);
    setNeedsDisplay(true);
}

void NSTextView::setDrawsBackground(bool draws) {
    drawsBackground_ = draws;
    setNeedsDisplay(true);
}

void NSTextView::setTextContainerInset(CGSize inset) {
    // Negative, infinite and NaN insets become 0, since the inset is subtracted from the container
    // size and added to the view's height. For example, {-5, 8} is stored as {0, 8}.
    textContainerInset_ = CGSize{std::isfinite(inset.width) ? std::max<CGFloat>(inset.width, 0) : 0,
                                 std::isfinite(inset.height) ? std::max<CGFloat>(inset.height, 0) : 0};
    textChanged();
}

void NSTextView::setContainerSize(CGSize size) {
    containerSize_ = size;
    textChanged();
}

void NSTextView::setWidthTracksTextView(bool tracks) {
    widthTracks_ = tracks;
    textChanged();
}

void NSTextView::setHeightTracksTextView(bool tracks) {
    heightTracks_ = tracks;
    textChanged();
}

void NSTextView::setVerticallyResizable(bool resizable) {
    verticallyResizable_ = resizable;
    sizeToFit();
}

void NSTextView::setMinSize(CGSize size) {
    minSize_ = size;
    sizeToFit();
}

void NSTextView::setMaxSize(CGSize size) {
    maxSize_ = size;
    sizeToFit();
}

// Applies the container size first, then rebuilds the storage if it is stale. The layout manager
// reflects the current text and width only after this has run, so call it before asking manager_
// for anything.
void NSTextView::ensureLayout() {
    const CGRect b = bounds();
    CGSize size = containerSize_;
    // A view narrower than its two insets gets width 0 rather than a negative one: 30 wide with
    // insets of 20 would otherwise give -10.
    if (widthTracks_) size.width = std::max<CGFloat>(b.width() - 2 * textContainerInset_.width, 0);
    if (heightTracks_) size.height = std::max<CGFloat>(b.height() - 2 * textContainerInset_.height, 0);
    // The platform's unlimited height is no bound here.
    if (size.height >= kUnlimited) size.height = 0;
    if (size.width != container_->size().width || size.height != container_->size().height) {
        container_->setSize(size);
    }
    if (storageStale_) {
        storage_->setAttributedString(
            NSAttributedString(text_, {{NSAttributedString::NSFontAttributeName, font()},
                                       {NSAttributedString::NSForegroundColorAttributeName, textColor_}}));
        storageStale_ = false;
    }
}

const NSTextContainer& NSTextView::textContainer() {
    ensureLayout();
    return *container_;
}

NSLayoutManager& NSTextView::layoutManager() {
    ensureLayout();
    return *manager_;
}

// Measures the text and rounds up before adding the insets: 31.2 points of text with an inset of 8
// gives 32 + 16 = 48.
CGFloat NSTextView::usedHeight() {
    ensureLayout();
    CGFloat height = manager_->usedRect(*container_).height();
    if (text_.empty() || text_.back() == '\n') {
        // The empty line the caret stands on counts too.
        const CGRect extra = manager_->extraLineFragmentRect();
        height = std::max(height, extra.maxY());
        // With no height reported for the last empty line, one line of the font is the least the
        // view takes, so an empty view still has room for its caret.
        if (extra.height() <= 0) {
            const NSFont f = font();
            height = std::max(height, std::ceil(f.ascender() - f.descender() + f.leading()));
        }
    }
    return std::ceil(height) + 2 * textContainerInset_.height;
}

// Ends early when the height is unchanged, so a layout pass that calls this does not keep setting
// the frame.
void NSTextView::sizeToFit() {
    if (!verticallyResizable_) return;
    CGFloat height = usedHeight();
    if (const auto* clip = dynamic_cast<const NSClipView*>(superview())) {
        height = std::max(height, clip->bounds().height());
    }
    // std::clamp requires its upper bound not to be below the lower one, so the minimum wins over
    // a smaller maximum: minimum 50 and maximum 30 give 50.
    height = std::clamp<CGFloat>(height, minSize_.height, std::max(minSize_.height, maxSize_.height));
    const CGRect f = frame();
    if (height == f.height()) return;
    setFrameSize(CGSize{f.width(), height});
    // The clip view is told after the frame has its new height, so that it works from the new
    // size.
    if (auto* clip = dynamic_cast<NSClipView*>(superview())) clip->reflectDocument();
}

// The storage must be marked stale before sizeToFit, which would otherwise measure the previous
// text or font.
void NSTextView::textChanged() {
    storageStale_ = true;
    sizeToFit();
    setNeedsDisplay(true);
}

// A new width wraps the text differently, so a layout pass measures the height again.
void NSTextView::layout() { sizeToFit(); }

// The anchor may lie on either side of the caret, so the two are ordered first. Both ends are then
// converted from bytes: after a leading "é", byte offset 2 is UTF-16 offset 1.
NSRange NSTextView::selectedRange() const {
    const std::size_t lo = std::min(anchor_, caret_), hi = std::max(anchor_, caret_);
    const auto start = static_cast<std::int64_t>(unicode::utf16OffsetFromByteOffset(text_, lo));
    return NSRange{start, static_cast<std::int64_t>(unicode::utf16OffsetFromByteOffset(text_, hi)) - start};
}

void NSTextView::setSelectedRange(NSRange range) {
    const auto toByte = [&](std::int64_t utf16) {
        if (utf16 <= 0) return std::size_t{0};
        const auto units = static_cast<std::size_t>(utf16);
        if (units >= unicode::utf16Length(text_)) return text_.size();
        // Inside a surrogate pair or a character: that character's start.
        auto byte = unicode::byteOffsetFromUtf16Offset(text_, units);
        // An offset that does not convert is retried one unit earlier, where a surrogate pair
        // starts. In "a👍b", offset 2 falls inside the thumb, so offset 1 is used.
        if (!byte) byte = unicode::byteOffsetFromUtf16Offset(text_, units - 1);
        return boundaryAtOrBefore(text_, byte.value_or(0));
    };
    const std::int64_t location = std::max<std::int64_t>(range.location, 0);
    // The start becomes the anchor and the end the caret, so extending the selection with Shift
    // moves its end.
    anchor_ = toByte(location);
    caret_ = toByte(location + std::max<std::int64_t>(range.length, 0));
    lastEdit_ = Edit::none;
    setNeedsDisplay(true);
}

bool NSTextView::isEditing() const {
    NSWindow* w = window();
    return w && w->firstResponder() == this;
}

void NSTextView::noteUndo(Edit kind) {
    if (!allowsUndo_) return;
    // Cleared before the typing check below, so a keystroke that continues a run also drops the
    // redo steps; they hold whole texts and would overwrite the new typing.
    redo_.clear();
    // A run of typing at the caret is one step.
    if (kind == Edit::typing && lastEdit_ == Edit::typing && anchor_ == caret_) return;
    // Stores the whole text and selection as they are before the edit, so this must run before
    // text_ changes.
    undo_.push_back(Snapshot{text_, anchor_, caret_});
}

void NSTextView::replaceSelection(std::string_view text, Edit kind) {
    replaceRange(std::min(anchor_, caret_), std::max(anchor_, caret_), text, kind);
}

void NSTextView::replaceRange(std::size_t lo, std::size_t hi, std::string_view text, Edit kind) {
    if (!editable_) return;
    // Replacing nothing with nothing, such as pasting an empty string at the caret, leaves no undo
    // step and sends no delegate call.
    if (lo == hi && text.empty()) return;
    // Undo puts back the selection as it was, not the range the key removes.
    noteUndo(kind);
    text_.replace(lo, hi - lo, text);
    anchor_ = caret_ = lo + text.size();
    lastEdit_ = kind;
    textChanged();
    // Runs after textChanged because the scroll depends on the view's new height; the delegate
    // comes last, so it sees the finished text, caret and size.
    scrollCaretToVisible();
    if (const auto told = delegate()) told->textDidChange(*this);
}

void NSTextView::insertText(std::string_view text) { replaceSelection(text, Edit::typing); }

void NSTextView::restore(const Snapshot& snapshot) {
    text_ = snapshot.text;
    anchor_ = snapshot.anchor;
    caret_ = snapshot.caret;
    // Ends the typing run, so the next typed character records a snapshot of the restored text.
    lastEdit_ = Edit::none;
    textChanged();
    scrollCaretToVisible();
    if (const auto told = delegate()) told->textDidChange(*this);
}

void NSTextView::undo() {
    if (undo_.empty() || !editable_) return;
    redo_.push_back(Snapshot{text_, anchor_, caret_});
    // Moved into a local before the pop destroys the entry; restore calls the delegate, which may
    // itself change the stacks.
    const Snapshot before = std::move(undo_.back());
    undo_.pop_back();
    restore(before);
}

void NSTextView::redo() {
    if (redo_.empty() || !editable_) return;
    undo_.push_back(Snapshot{text_, anchor_, caret_});
    const Snapshot after = std::move(redo_.back());
    redo_.pop_back();
    restore(after);
}

void NSTextView::moveCaret(std::size_t to, bool extend) {
    caret_ = to;
    if (!extend) anchor_ = to;
    // A moved caret ends the typing run, so text typed before and after the move is undone in
    // separate steps.
    lastEdit_ = Edit::none;
    setNeedsDisplay(true);
    scrollCaretToVisible();
}

// The column is counted afresh from the current line's start on each move. In "ab\ncd\té" with the
// caret at the end the column is 4; moving up, the first line ends at 2, so the caret stops there.
// Down from the last line goes to the text's end, up from the first to its start.
std::size_t NSTextView::verticalMove(bool down) const {
    const std::size_t start = lineStart(text_, caret_);
    const std::size_t column = charactersBetween(text_, start, caret_);
    if (down) {
        const std::size_t end = lineEnd(text_, caret_);
        if (end == text_.size()) return text_.size();
        const std::size_t next = end + 1;
        return advance(text_, next, column, lineEnd(text_, next));
    }
    if (start == 0) return 0;
    const std::size_t previous = lineStart(text_, start - 1);
    return advance(text_, previous, column, start - 1);
}

std::optional<CGRect> NSTextView::caretRect() {
    if (!isEditing()) return std::nullopt;
    ensureLayout();
    const std::int64_t index = static_cast<std::int64_t>(unicode::utf16OffsetFromByteOffset(text_, caret_));
    // Takes the first rectangle reported for an empty glyph range at the caret. If there is none,
    // the caret stands at the container's top left, after the line padding.
    std::optional<CGRect> found;
    manager_->enumerateEnclosingRects(NSRange{manager_->glyphIndexForCharacter(index), 0}, *container_,
                                      [&](CGRect rect, bool& stop) {
                                          found = rect;
                                          stop = true;
                                      });
    const NSFont f = font();
    const CGFloat height = std::ceil(f.ascender() - f.descender());
    CGRect rect = found ? *found : CGRect(container_->lineFragmentPadding(), 0, 0, height);
    // Written as "not greater than 0" so that a NaN height is replaced by the font's height too.
    if (!(rect.height() > 0)) rect = CGRect(rect.minX(), rect.minY(), 0, height);
    return CGRect(rect.minX() + textContainerInset_.width, rect.minY() + textContainerInset_.height, 1, rect.height());
}

void NSTextView::scrollCaretToVisible() {
    auto* clip = dynamic_cast<NSClipView*>(superview());
    if (!clip) return;
    const auto caret = caretRect();
    // There is no caret rectangle while the view is not editing, so insertText or undo called from
    // code then scrolls nothing.
    if (!caret) return;
    const CGRect visible = clip->documentVisibleRect();
    CGPoint origin = clip->boundsOrigin();
    // The inset above the first line and below the last shows with them.
    const CGFloat top = std::floor(caret->minY() - textContainerInset_.height);
    const CGFloat bottom = std::ceil(caret->maxY() + textContainerInset_.height);
    // Visibility is judged by the caret alone, but the scroll goes far enough to show the inset
    // too. With a clip 100 high, an inset of 8 and a caret from 150 to 166 below the visible part,
    // the new origin is 174 - 100 = 74.
    if (caret->minY() < visible.minY()) {
        origin.y = top;
    } else if (caret->maxY() > visible.maxY()) {
        origin.y = bottom - clip->bounds().height();
    } else {
        return;
    }
    clip->scroll(origin);
}

bool NSTextView::becomeFirstResponder() {
    if (!acceptsFirstResponder()) return false;
    // The offsets are held within the text before editing starts, because replaceRange uses them
    // as positions in it.
    caret_ = std::min(caret_, text_.size());
    anchor_ = std::min(anchor_, text_.size());
    lastEdit_ = Edit::none;
    setNeedsDisplay(true);
    return true;
}

bool NSTextView::resignFirstResponder() {
    lastEdit_ = Edit::none;
    setNeedsDisplay(true);
    if (const auto told = delegate()) told->textDidEndEditing(*this);
    return true;
}

void NSTextView::mouseDown(const NSEvent&) {
    if (!acceptsFirstResponder() || !window()) return;
    // If the window refuses the change of responder, the caret stays where it was.
    if (!window()->makeFirstResponder(this)) return;
    moveCaret(text_.size(), false);
}

void NSTextView::keyDown(const NSEvent& event) {
    // Keys are handled only while this view is first responder; others go to the base class. The
    // Command shortcuts come before the switch and the typed-text check, which would pass them on.
    if (!isEditing()) {
        NSView::keyDown(event);
        return;
    }
    const bool shift = (event.modifierFlags & ModifierFlags::shift) != 0;
    const bool command = (event.modifierFlags & ModifierFlags::command) != 0;
    if (command && event.keyCode == kVK_ANSI_Z) {
        // The shortcut is consumed even when undo is off, so it does not travel on to the base
        // class.
        if (!allowsUndo_) return;
        shift ? redo() : undo();
        return;
    }
    if (command && event.keyCode == kVK_ANSI_V) {
        // The pasteboard's plain text replaces the selection, as one undoable edit.
        if (!editable_) return;
        if (const auto pasted = NSPasteboard::general().string(NSPasteboardTypeString)) {
            replaceSelection(*pasted, Edit::other);
        }
        return;
    }
    if (command && event.keyCode == kVK_ANSI_A) {
        // Fixing the anchor at 0 and extending to the end selects everything; the text is not
        // changed, so this works in read-only text as well.
        anchor_ = 0;
        moveCaret(text_.size(), true);
        return;
    }
    switch (event.keyCode) {
        case kVK_Return:
        case kVK_ANSI_KeypadEnter:
            // With Command or Control it is a shortcut, not a line.
            if ((event.modifierFlags & (ModifierFlags::command | ModifierFlags::control)) != 0) {
                NSView::keyDown(event);
                return;
            }
            // Marked as other, so each Return is its own undo step and the typing after it starts
            // a new run.
            replaceSelection("\n", Edit::other);
            return;
        case kVK_Tab:
            replaceSelection("\t", Edit::other);
            return;
        case kVK_Delete:
        case kVK_ForwardDelete: {
            const auto removal = editing_keys::deletion(text_, anchor_, caret_, event.keyCode == kVK_ForwardDelete);
            replaceRange(removal.lo, removal.hi, "", Edit::other);
            return;
        }
        case kVK_LeftArrow:
        case kVK_RightArrow:
            moveCaret(editing_keys::horizontalTarget(text_, anchor_, caret_, event.keyCode == kVK_RightArrow, shift),
                      shift);
            return;
        case kVK_UpArrow:
            moveCaret(verticalMove(false), shift);
            return;
        case kVK_DownArrow:
            moveCaret(verticalMove(true), shift);
            return;
        case kVK_Home:
            // Home and End go to the ends of the whole text, not of the line.
            moveCaret(0, shift);
            return;
        case kVK_End:
            moveCaret(text_.size(), shift);
            return;
        default:
            break;
    }
    // Shortcuts are not text.
    if ((event.modifierFlags & (ModifierFlags::command | ModifierFlags::control)) != 0 ||
        !editing_keys::isTypedText(event.characters)) {
        NSView::keyDown(event);
        return;
    }
    // The dereference relies on isTypedText having accepted the characters. Option and Shift are
    // not ruled out above, so the characters they produce are typed.
    replaceSelection(*event.characters, Edit::typing);
}

bool NSTextView::performKeyEquivalent(const NSEvent& event) {
    constexpr std::uint64_t kModifiers =
        ModifierFlags::shift | ModifierFlags::control | ModifierFlags::option | ModifierFlags::command;
    const bool returnKey = event.keyCode == kVK_Return || event.keyCode == kVK_ANSI_KeypadEnter;
    // Just these four modifiers are compared, so any other flag on the event does not stop Return.
    // A read-only or hidden view lets the key through to the base class.
    if (event.type == NSEvent::EventType::keyDown && returnKey && (event.modifierFlags & kModifiers) == 0 &&
        editable_ && isEditing() && !isHiddenOrHasHiddenAncestor()) {
        replaceSelection("\n", Edit::other);
        return true;
    }
    return NSView::performKeyEquivalent(event);
}

// Paints the whole bounds, from back to front: background, selection, glyphs, caret. A selection
// filled after the glyphs would cover them.
void NSTextView::draw(const CGRect&) {
    const auto graphics = NSGraphicsContext::current();
    if (!graphics) return;
    CGContext& context = graphics->cgContext();
    const CGRect b = bounds();
    if (drawsBackground_) {
        context.setFillColor(backgroundColor_.cgColor());
        context.fill(b);
    }
    ensureLayout();
    const CGPoint origin{textContainerInset_.width, textContainerInset_.height};
    // The selection and caret show only in the key window. isEditing comes first because it
    // guarantees a window for the second test.
    const bool editing = isEditing() && window()->isKeyWindow();
    if (editing && anchor_ != caret_) {
        const NSRange selected = selectedRange();
        const NSRange glyphs = manager_->glyphRangeForCharacterRange(selected);
        context.setFillColor(NSColor::system("selectedTextBackground")->cgColor());
        // The rectangles come in the container's coordinates, so they are shifted by the inset, as
        // the glyphs are through their origin.
        manager_->enumerateEnclosingRects(glyphs, glyphs, *container_, [&](CGRect rect, bool&) {
            context.fill(CGRect(rect.minX() + origin.x, rect.minY() + origin.y, rect.width(), rect.height()));
        });
    }
    const NSRange glyphs = manager_->glyphRange(*container_);
    manager_->drawBackground(glyphs, origin);
    manager_->drawGlyphs(glyphs, origin);
    if (editing && anchor_ == caret_) {
        if (const auto caret = caretRect()) {
            context.setFillColor(NSColor::textInsertionPointColor().cgColor());
            context.fill(*caret);
        }
    }
}

}  // namespace quillet
