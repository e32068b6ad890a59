/*
 * Measures, paints and clicks a button from one set of stored fields. Setters that can change the
 * size invalidate the intrinsic size and ask for a redraw; intrinsicContentSize then builds on
 * contentSize, and draw lays out the same parts from the same tables, so a change to a padding,
 * gap or mark must suit both. Mouse clicks (through clicked) and matching key equivalents meet in
 * performClick, which moves the state before it sends the action. The title lives twice, as plain
 * text and as an optional attributed string, and the plain text follows the attributed one.
 */
#include "platform/appkit/ns_button.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/appkit/cg_context.h"
#include "platform/appkit/cg_path.h"
#include "platform/appkit/ns_appearance.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/events/ns_event.h"

namespace quillet {

namespace {

// A check box's or radio button's mark and the gap before its title.
constexpr CGFloat kMarkSize[4] = {14, 12, 10, 16};
constexpr CGFloat kMarkGap = 4;
// Between an image and a title beside it.
constexpr CGFloat kImageGap = 4;

// The mask keeps the index inside the four-entry size tables whatever raw value the size holds: 5
// would read entry 1.
std::size_t sizeIndex(NSControl::ControlSize size) { return std::size_t(size) & 3; }

}  // namespace

NSButton::BezelMetrics NSButton::metrics(BezelStyle style) {
    // Our own numbers, close to how the platform's bezels sit around a title.
    switch (style) {
        case BezelStyle::push:
        case BezelStyle::automatic:
        case BezelStyle::pushDisclosure:
            return {14, {21, 18, 15, 26}, 5};
        case BezelStyle::flexiblePush:
        case BezelStyle::shadowlessSquare:
        case BezelStyle::smallSquare:
            return {8, {22, 19, 16, 26}, 0};
        case BezelStyle::texturedSquare:
        case BezelStyle::toolbar:
            return {10, {24, 20, 17, 28}, 6};
        case BezelStyle::accessoryBarAction:
        case BezelStyle::accessoryBar:
            return {8, {18, 16, 14, 20}, 9};
        case BezelStyle::badge:
            return {7, {16, 14, 12, 18}, 8};
        case BezelStyle::circular:
        case BezelStyle::glass:
        case BezelStyle::helpButton:
        case BezelStyle::disclosure:
            return {4, {25, 21, 17, 29}, 12.5};
    }
    // Reached by a raw value cast to BezelStyle that matches no enumerator; it gets the numbers of
    // push.
    return {14, {21, 18, 15, 26}, 5};
}

NSButton::NSButton(CGRect frame) : NSControl(frame) {}

// The intrinsic size stays valid here, because contentSize does not read the scaling.
void NSButton::setImageScaling(ImageScaling scaling) {
    imageScaling_ = scaling;
    setNeedsDisplay(true);
}

// The button keeps its default type, momentaryPushIn, and its bezel; checkbox and radioButton
// start from it and change just the type.
std::shared_ptr<NSButton> NSButton::withTitle(std::string title, Action action) {
    auto button = std::make_shared<NSButton>();
    button->setTitle(std::move(title));
    button->setAction(std::move(action));
    return button;
}

std::shared_ptr<NSButton> NSButton::checkbox(std::string title, Action action) {
    auto button = withTitle(std::move(title), std::move(action));
    button->setButtonType(ButtonType::switchButton);
    return button;
}

std::shared_ptr<NSButton> NSButton::radioButton(std::string title, Action action) {
    auto button = withTitle(std::move(title), std::move(action));
    button->setButtonType(ButtonType::radio);
    return button;
}

void NSButton::setTitle(std::string title) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    title_ = std::move(title);
    // Dropping the attributed title makes the new plain text the one shown, in the button's own
    // font and with the colour that draw picks.
    attributedTitle_.reset();
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

// Without a set attributed title one is built on each call, carrying the font alone; draw adds the
// colour, which depends on state and enabling.
NSAttributedString NSButton::attributedTitle() const {
    if (attributedTitle_) return *attributedTitle_;
    return NSAttributedString(title_, {{NSAttributedString::NSFontAttributeName, font()}});
}

void NSButton::setAttributedTitle(std::optional<NSAttributedString> title) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Copied before the move below empties the argument. Passing none leaves title_ alone, so the
    // button falls back to the last text in plain form.
    if (title) title_ = title->string();
    attributedTitle_ = std::move(title);
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

// Both contentSize and draw take the title from here, so the measured and the painted text use the
// same fonts. It works on a copy; the stored attributed title keeps its gaps and follows a later
// change of the button's font.
NSAttributedString NSButton::shownTitle() const {
    NSAttributedString title = attributedTitle();
    if (!attributedTitle_) return title;
    // The ranges are gathered first and filled in afterwards, so the string is not altered while
    // it is being enumerated.
    std::vector<NSRange> fontless;
    title.enumerateAttribute(NSAttributedString::NSFontAttributeName, NSRange{0, title.length()},
                             [&](const NSAttributedString::Value* value, NSRange range, bool&) {
                                 if (!value) fontless.push_back(range);
                             });
    for (const NSRange& range : fontless) title.addAttribute(NSAttributedString::NSFontAttributeName, font(), range);
    return title;
}

void NSButton::setImage(std::optional<NSImage> image) {
    image_ = std::move(image);
    // A position of noImage would keep the new image from being shown, so one is chosen from the
    // title at this moment. A title set later does not change it: an image given to an untitled
    // button stays imageOnly. Removing the image leaves the position as it is.
    if (image_ && imagePosition_ == ImagePosition::noImage) {
        imagePosition_ = title_.empty() ? ImagePosition::imageOnly : ImagePosition::imageLeading;
    }
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

void NSButton::setImagePosition(ImagePosition position) {
    imagePosition_ = position;
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

void NSButton::setBezelStyle(BezelStyle style) {
    bezelStyle_ = style;
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

// The type decides between a bezel and a mark, which are measured differently, so the size is
// invalidated. The state is left as it was.
void NSButton::setButtonType(ButtonType type) {
    buttonType_ = type;
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

void NSButton::setBordered(bool bordered) {
    bordered_ = bordered;
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

void NSButton::setState(StateValue state) {
    // Mixed becomes on unless it is already allowed, so call setAllowsMixedState first. Unlike a
    // click, setting the state sends no action.
    if (state == StateValue::mixed && !allowsMixedState_) state = StateValue::on;
    state_ = state;
    setNeedsDisplay(true);
}

// Radio is left out because a click can only turn it on; performClick handles it separately.
bool NSButton::toggles() const {
    switch (buttonType_) {
        case ButtonType::pushOnPushOff:
        case ButtonType::toggle:
        case ButtonType::switchButton:
        case ButtonType::onOff:
            return true;
        default:
            return false;
    }
}

bool NSButton::isCheckOrRadio() const {
    return buttonType_ == ButtonType::switchButton || buttonType_ == ButtonType::radio;
}

bool NSButton::performKeyEquivalent(const NSEvent& event) {
    // Shift, control, option and command: the modifiers a key equivalent names.
    constexpr std::uint64_t kDeviceIndependent = 0x20000 | 0x40000 | 0x80000 | 0x100000;
    // The four named modifiers must match exactly: with a mask of 0x100000, flags of 0x120000 do
    // not match, while bits outside the four are ignored. An empty key equivalent matches nothing,
    // even an event without characters.
    const bool matches =
        event.type == NSEvent::EventType::keyDown && !keyEquivalent_.empty() &&
        event.charactersIgnoringModifiers == keyEquivalent_ &&
        (event.modifierFlags & kDeviceIndependent) == (keyEquivalentModifierMask_ & kDeviceIndependent);
    // A disabled or hidden button does not consume the key; the event goes on to NSView's
    // handling.
    if (matches && isEnabled() && !isHiddenOrHasHiddenAncestor()) {
        performClick();
        return true;
    }
    return NSView::performKeyEquivalent(event);
}

void NSButton::performClick() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!isEnabled()) return;
    // Other radio buttons are not touched here, and clicking one that is already on still sends
    // its action.
    if (buttonType_ == ButtonType::radio) {
        state_ = StateValue::on;
    } else if (toggles()) {
        // Off → on → (mixed when allowed) → off, as the platform cycles them.
        state_ = state_ == StateValue::off                       ? StateValue::on
                 : state_ == StateValue::on && allowsMixedState_ ? StateValue::mixed
                                                                 : StateValue::off;
    }
    setNeedsDisplay(true);
    // Sent last, so an action that reads state() sees the value after the click. Types that do not
    // toggle send it with their state unchanged.
    sendAction();
}

CGSize NSButton::contentSize() const {
    const bool showsTitle = imagePosition_ != ImagePosition::imageOnly && !title_.empty();
    CGSize text = showsTitle ? shownTitle().size() : CGSize{0, 0};
    // Fractions are rounded up so that a layout in whole points does not cut the text: 40.3 by
    // 13.2 becomes 41 by 14.
    text.width = std::ceil(text.width);
    text.height = std::ceil(text.height);
    if (!image_ || imagePosition_ == ImagePosition::noImage) return text;
    const CGSize image = image_->size();
    // The gap counts only when a title is shown. In the side-by-side default, a 16 by 16 image and
    // a 41 by 14 title give 16 + 41 + 4 = 61 by 16.
    switch (imagePosition_) {
        case ImagePosition::imageOnly:
            return image;
        case ImagePosition::imageOverlaps:
            return CGSize{std::max(image.width, text.width), std::max(image.height, text.height)};
        case ImagePosition::imageAbove:
        case ImagePosition::imageBelow:
            return CGSize{std::max(image.width, text.width), image.height + text.height + (showsTitle ? kImageGap : 0)};
        default:
            return CGSize{image.width + text.width + (showsTitle ? kImageGap : 0), std::max(image.height, text.height)};
    }
}

// For a title of 41 by 14 at regular size, a check box is 14 + 4 + 41 = 59 wide and 14 high, and a
// push button is 41 + 2 * 14 = 69 wide and 21 high. Content taller than the bezel's height raises
// the result; a mark without content drops the gap.
CGSize NSButton::intrinsicContentSize() const {
    const CGSize content = contentSize();
    const std::size_t size = sizeIndex(controlSize());
    if (isCheckOrRadio()) {
        const CGFloat mark = kMarkSize[size];
        return CGSize{mark + (content.width > 0 ? kMarkGap + content.width : 0), std::max(mark, content.height)};
    }
    if (!bordered_) return content;
    const BezelMetrics m = metrics(bezelStyle_);
    return CGSize{content.width + 2 * m.horizontalPadding, std::max(m.heights[size], content.height)};
}

// The dirty rectangle is ignored and the whole button painted. Later parts go over earlier ones:
// bezel, mark, image, title.
void NSButton::draw(const CGRect&) {
    const auto graphics = NSGraphicsContext::current();
    if (!graphics) return;
    CGContext& context = graphics->cgContext();
    // This picks the fixed greys from the button's own appearance, while the accent and label
    // colours resolve through NSAppearance::current().
    const bool dark = effectiveAppearance()->isDark();
    const CGRect b = bounds();
    const CGFloat alpha = isEnabled() ? 1 : 0.5;
    if (bordered_ && !isCheckOrRadio()) {
        const BezelMetrics m = metrics(bezelStyle_);
        // A type that does not toggle keeps its plain fill even if setState turned it on.
        const bool on = state_ != StateValue::off && toggles();
        const CGColor fill = on     ? NSColor::controlAccentColor().cgColor()
                             : dark ? CGColor::srgb(0.36, 0.36, 0.37, alpha)
                                    : CGColor::srgb(1, 1, 1, alpha);
        context.beginPath();
        // The half-point inset keeps the 1-wide stroke, which is centred on the path, within the
        // bounds.
        context.addPath(CGPath::roundedRect(b.insetBy(0.5, 0.5), m.cornerRadius, m.cornerRadius));
        context.setFillColor(fill);
        context.fillPath();
        context.setStrokeColor(dark ? CGColor::srgb(1, 1, 1, 0.12) : CGColor::srgb(0, 0, 0, 0.18));
        context.setLineWidth(1);
        // Filling uses up the current path in Core Graphics, so the outline is added again for the
        // stroke.
        context.beginPath();
        context.addPath(CGPath::roundedRect(b.insetBy(0.5, 0.5), m.cornerRadius, m.cornerRadius));
        context.strokePath();
    }
    CGRect content = b;
    if (isCheckOrRadio()) {
        const CGFloat mark = kMarkSize[sizeIndex(controlSize())];
        const CGRect box(0, (b.height() - mark) / 2, mark, mark);
        const bool on = state_ != StateValue::off;
        context.beginPath();
        if (buttonType_ == ButtonType::radio) {
            context.addEllipse(box);
        } else {
            context.addPath(CGPath::roundedRect(box, 3, 3));
        }
        context.setFillColor(on ? NSColor::controlAccentColor().cgColor()
                                : (dark ? CGColor::srgb(0.3, 0.3, 0.3, alpha) : CGColor::srgb(1, 1, 1, alpha)));
        context.fillPath();
        if (on) {
            // A check (a dash for mixed) or a radio button's dot, white on the accent.
            context.setStrokeColor(CGColor::srgb(1, 1, 1, alpha));
            context.setFillColor(CGColor::srgb(1, 1, 1, alpha));
            context.setLineWidth(mark / 7);
            context.beginPath();
            if (buttonType_ == ButtonType::radio) {
                // Insetting by 0.32 on each side leaves a dot 0.36 of the mark wide, about 5 for a
                // mark of 14.
                context.addEllipse(box.insetBy(mark * 0.32, mark * 0.32));
                context.fillPath();
            } else if (state_ == StateValue::mixed) {
                context.move({box.minX() + mark * 0.25, box.midY()});
                context.addLine({box.maxX() - mark * 0.25, box.midY()});
                context.strokePath();
            } else {
                // Drawn in either kind of context: up is towards maxY unless the view is flipped.
                const CGFloat up = isFlipped() ? -1 : 1;
                context.move({box.minX() + mark * 0.22, box.midY()});
                context.addLine({box.minX() + mark * 0.42, box.midY() - up * mark * 0.22});
                context.addLine({box.maxX() - mark * 0.2, box.midY() + up * mark * 0.26});
                context.strokePath();
            }
        }
        // The title gets what is right of the mark, and the clamp avoids a negative width in a
        // very narrow button.
        content = CGRect(mark + kMarkGap, 0, std::max<CGFloat>(b.width() - mark - kMarkGap, 0), b.height());
    }
    if (image_ && imagePosition_ == ImagePosition::imageOnly && imageScaling_ == ImageScaling::proportionallyDown) {
        CGSize s = image_->size();
        // The 1 in the list stops enlargement. A 32 by 16 image in a 20 by 20 area scales by 0.625
        // to 20 by 10 and is centred.
        const CGFloat scale = std::min<CGFloat>({1, content.width() / s.width, content.height() / s.height});
        s = CGSize{s.width * scale, s.height * scale};
        image_->draw(CGRect(content.minX() + (content.width() - s.width) / 2,
                            content.minY() + (content.height() - s.height) / 2, s.width, s.height));
        return;
    }
    if (image_ && imagePosition_ != ImagePosition::noImage) {
        const CGSize s = image_->size();
        // The image starts where the image, gap and title as a group would be centred. In a bezel
        // 100 wide, a 16 image and a 40 title make 60, so the image spans 20 to 36; centring the
        // title in the remaining 80 puts it at 40, one gap further on.
        image_->draw(CGRect(content.minX() + (content.width() - contentSize().width) / 2,
                            content.minY() + (content.height() - s.height) / 2, s.width, s.height));
        if (imagePosition_ == ImagePosition::imageOnly) return;
        content = CGRect(content.minX() + s.width + kImageGap, content.minY(),
                         std::max<CGFloat>(content.width() - s.width - kImageGap, 0), content.height());
    }
    if (title_.empty()) return;
    NSAttributedString title = shownTitle();
    // A set attributed title keeps its own colours. A plain one turns white on the accent fill;
    // beside a mark it stays in the label colour.
    if (!attributedTitle_) {
        const bool on = bordered_ && state_ != StateValue::off && toggles() && !isCheckOrRadio();
        title.addAttribute(NSAttributedString::NSForegroundColorAttributeName,
                           on ? NSColor::white(1, alpha) : NSColor::labelColor().withAlphaComponent(alpha),
                           NSRange{0, title.length()});
    }
    const CGSize size = title.size();
    // Centred, as the platform centres a button's title, borderless or not; a check box's or
    // radio button's follows its mark.
    const CGFloat x = isCheckOrRadio() ? content.minX() : content.minX() + (content.width() - size.width) / 2;
    const CGFloat y = content.minY() + (content.height() - size.height) / 2;
    // The point is the text box's corner nearest the origin in either kind of context.
    title.draw(CGPoint{x, y});
}

}  // namespace quillet
