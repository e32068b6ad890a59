/*
 * Lays the text out with a storage, layout manager and container of its own and derives mode,
 * offset and caret place from the two rectangles caretAndTextRects measures there. setText stores
 * the text, estimates a line's height and restarts the blink; draw then picks the display mode
 * and, from it, the fade and the offset. The mode is kept between draws, because layout places the
 * caret with the last one chosen. The caret is a layer of its own, so a blink only toggles its
 * visibility.
 */
#include "overlays/text_mirror_view.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "foundation/while_alive.h"
#include "overlays/overlay_settings.h"
#include "platform/appkit/ca_transaction.h"
#include "platform/appkit/cg_context.h"
#include "platform/appkit/line_height_cache.h"
#include "platform/appkit/ns_appearance.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_font.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/concurrency/executor.h"
#include "preferences/preference_observer.h"

namespace quillet {

namespace {

constexpr CGFloat kUnbounded = std::numeric_limits<CGFloat>::max();

// Layer changes follow the text at once.
template <typename Fn>
void withoutAnimation(Fn&& fn) {
    // Without this, Core Animation would animate a changed frame or visibility, and the caret
    // would glide behind the text.
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    fn();
    CATransaction::commit();
}

}  // namespace

TextMirrorView::TextMirrorView(CGRect frame)
    : NSView(frame),
      layoutManager_(std::make_shared<NSLayoutManager>()),
      textContainer_(std::make_shared<NSTextContainer>(CGSize{0, kUnbounded})),
      textStorage_(std::make_shared<NSTextStorage>()),
      cursorLayer_(std::make_shared<CALayer>()),
      maxDisplayLines_(std::max<std::int64_t>(OverlaySettings::mirroredLineCount().value(), 0)) {
    // The backing layer has to exist before the caret layer is added to it below.
    setWantsLayer(true);
    layoutManager_->addTextContainer(textContainer_);
    textStorage_->addLayoutManager(layoutManager_);
    // Without padding the glyphs start at x 0, which matches textOrigin and lets the caret layer
    // use the rectangle's minX as it is.
    textContainer_->setLineFragmentPadding(0);
    cursorLayer_->setFrame(CGRect::zero());
    layer()->addSublayer(cursorLayer_);
}

TextMirrorView::~TextMirrorView() { stopCaretBlink(); }

void TextMirrorView::fitContainerToWidth() const {
    const CGSize wanted{bounds().size.width, kUnbounded};
    if (textContainer_->size() != wanted) textContainer_->setSize(wanted);
}

void TextMirrorView::setText(const NSAttributedString& text, std::int64_t cursorPosition) {
    if (text == attributedText_ && cursorPosition == cursorPosition_) return;
    attributedText_ = text;
    textStorage_->setAttributedString(text);
    fitContainerToWidth();
    cursorPosition_ = cursorPosition;

    // The first character's font stands for the whole text. An empty text or a missing font falls
    // back to the system font.
    const NSAttributedString::Value* font =
        text.length() > 0 ? text.attribute(NSAttributedString::NSFontAttributeName, 0) : nullptr;
    const NSFont* measured = font ? std::get_if<NSFont>(font) : nullptr;
    estimatedLineHeight_ =
        LineHeightCache::shared().lineHeight(measured ? *measured : NSFont::systemFont(NSFont::systemFontSize()));

    // The new layout and line height must be in place by now, since the intrinsic size is computed
    // from both.
    invalidateIntrinsicContentSize();
    // Starting shown, with a fresh timer, keeps the caret visible for a full interval after each
    // change.
    cursorBlinkState_ = true;
    cursorLayer_->setHidden(false);
    restartCaretBlink();
    setNeedsDisplay(true);
}

CGSize TextMirrorView::intrinsicContentSize() const {
    fitContainerToWidth();
    CGFloat height = std::max(
        kMinimumHeight,
        layoutManager_->boundingRect(layoutManager_->glyphRange(*textContainer_), *textContainer_).size.height);
    // The cap wins over the least height.
    if (estimatedLineHeight_ && maxDisplayLines_ >= 1) {
        height = std::min(height, static_cast<CGFloat>(maxDisplayLines_) * *estimatedLineHeight_);
    }
    return CGSize{noIntrinsicMetric, height};
}

std::optional<TextMirrorView::CaretAndTextRects> TextMirrorView::caretAndTextRects() const {
    const std::int64_t glyphs = layoutManager_->numberOfGlyphs();
    // An offset past the end is cut to the length, so 9 in "hello" is looked up as 5. A negative
    // one skips the lookup and is rejected below.
    const std::int64_t caretGlyph = std::min(
        cursorPosition_ < 0 ? cursorPosition_
                            : layoutManager_->glyphIndexForCharacter(std::min(cursorPosition_, textStorage_->length())),
        glyphs);
    if (caretGlyph < 0) return std::nullopt;
    const CGRect caret = layoutManager_->boundingRect(NSRange{caretGlyph, 0}, *textContainer_);
    const CGRect text = layoutManager_->boundingRect(layoutManager_->glyphRange(*textContainer_), *textContainer_);
    return CaretAndTextRects{caret, text};
}

TextMirrorView::TextDisplayMode TextMirrorView::displayMode(const CaretAndTextRects& rects) const {
    const CGFloat viewHeight = bounds().size.height;
    if (viewHeight >= rects.text.size.height) return TextDisplayMode::noOverflow;
    // Ten lines of 10 give a height of 100 and a slack of 11. A caret whose lower edge reaches 89
    // is near the end: the ninth line (90) is, the eighth (80) is not.
    const CGFloat slack = estimatedLineHeight_ ? *estimatedLineHeight_ * 1.1 : kUnknownLineHeightSlack;
    if (rects.text.size.height - slack <= rects.caret.maxY()) return TextDisplayMode::overflowNearEnd;
    return TextDisplayMode::overflowMiddle;
}

CGFloat TextMirrorView::textVerticalOffset(TextDisplayMode mode, const CaretAndTextRects& rects) const {
    const CGFloat viewHeight = bounds().size.height;
    switch (mode) {
        case TextDisplayMode::noOverflow:
            return 0;
        case TextDisplayMode::overflowNearEnd:
            // A view of 60 over a text of 100 gives -40. The limit of 0 matters when the stored
            // mode is older than the view's height.
            return std::min<CGFloat>(viewHeight - rects.text.size.height, 0);
        case TextDisplayMode::overflowMiddle:
            // In a view of 60, a caret line from 50 to 60 has its middle at 55, so the text moves
            // by 30 - 55 = -25.
            return viewHeight * 0.5 - (rects.caret.minY() + rects.caret.size.height * 0.5);
    }
    return 0;
}

void TextMirrorView::applyFadeMask(TextDisplayMode mode) {
    withoutAnimation([&] {
        switch (mode) {
            case TextDisplayMode::noOverflow:
                fadeMask_.reset();
                break;
            case TextDisplayMode::overflowNearEnd:
                fadeMask_ = FadeMask{{0, 1}, {0.05, 0.3}};
                break;
            case TextDisplayMode::overflowMiddle:
                fadeMask_ = FadeMask{{0, 1, 1, 0}, {0.05, 0.3, 0.7, 0.95}};
                break;
        }
    });
}

void TextMirrorView::draw(const CGRect& dirtyRect) {
    NSView::draw(dirtyRect);
    const auto rects = caretAndTextRects();
    if (!rects) return;
    // The mode is stored first, because updateCaretLayer at the end reads it to shift the caret by
    // the same offset as the text.
    currentDisplayMode_ = displayMode(*rects);
    applyFadeMask(currentDisplayMode_);
    textOriginOffset_ = textOrigin(currentDisplayMode_, *rects);
    const NSRange glyphs = layoutManager_->glyphRange(*textContainer_);
    // The view's layer holds what it draws: nothing beyond its bounds.
    if (const auto graphics = NSGraphicsContext::current()) {
        CGContext& context = graphics->cgContext();
        context.saveGState();
        context.clip(bounds());
        // Backgrounds go first, so the selection's colour lies behind its glyphs.
        layoutManager_->drawBackground(glyphs, textOriginOffset_);
        layoutManager_->drawGlyphs(glyphs, textOriginOffset_);
        context.restoreGState();
    }
    updateCaretLayer();
}

void TextMirrorView::layout() {
    NSView::layout();
    updateCaretLayer();
}

void TextMirrorView::updateCaretLayer() {
    const auto rects = caretAndTextRects();
    if (!rects) return;
    const CGFloat offset = textVerticalOffset(currentDisplayMode_, *rects);
    withoutAnimation([&] {
        cursorLayer_->setFrame(CGRect{{rects->caret.minX(), rects->caret.minY() + offset},
                                      {OverlaySettings::textMirrorReadOnce().caretWidth, rects->caret.size.height}});
        // Moving the caret keeps its blink phase.
        cursorLayer_->setHidden(!cursorBlinkState_);
        // The accent colour of the application's appearance.
        NSApplication::shared().effectiveAppearance()->performAsCurrentDrawingAppearance(
            [&] { cursorLayer_->setBackgroundColor(NSColor::controlAccentColor().cgColor()); });
    });
}

void TextMirrorView::restartCaretBlink() {
    stopCaretBlink();
    const auto interval = std::chrono::duration_cast<Duration>(
        std::chrono::duration<double>(OverlaySettings::textMirrorReadOnce().caretBlinkInterval));
    // The weak reference keeps the repeating timer from touching a destroyed view. It needs a view
    // owned by a shared pointer, so this must not be called from the constructor.
    cursorBlinkTimer_ =
        Timer::scheduled(mainQueue(), interval, true, whileAlive(weak_from_this(), [](NSView& self, Timer&) {
                             auto& view = static_cast<TextMirrorView&>(self);
                             view.cursorBlinkState_ = !view.cursorBlinkState_;
                             view.cursorLayer_->setHidden(!view.cursorBlinkState_);
                         }));
}

void TextMirrorView::stopCaretBlink() {
    // Others may hold the timer through cursorBlinkTimer, so it is invalidated before it is
    // released. Repeated calls do nothing.
    if (cursorBlinkTimer_) cursorBlinkTimer_->invalidate();
    cursorBlinkTimer_.reset();
}

}  // namespace quillet
