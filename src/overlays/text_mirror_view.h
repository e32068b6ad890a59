// TextMirrorView: lays out and draws the mirrored text of the focused field with a blinking
// caret. When the text is taller than the view it keeps the caret's line in view (the last
// line on the lower edge, or the caret's line centred) and fades the cut edges. Flipped.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/appkit/ca_layer.h"
#include "platform/appkit/ns_attributed_string.h"
#include "platform/appkit/ns_layout_manager.h"
#include "platform/appkit/ns_view.h"
#include "platform/concurrency/timer.h"

namespace quillet {

class TextMirrorView : public NSView {
public:
    enum class TextDisplayMode { noOverflow, overflowNearEnd, overflowMiddle };
    struct CaretAndTextRects {
        CGRect caret;
        CGRect text;
    };
    // The vertical fade over the view (location 0 is its top edge): white at these alphas.
    struct FadeMask {
        std::vector<double> alphas;
        std::vector<double> locations;
        bool operator==(const FadeMask&) const = default;
    };

    // The least height of the view, and the line height stand-in of the near-end test.
    static constexpr CGFloat kMinimumHeight = 8;
    static constexpr CGFloat kUnknownLineHeightSlack = 5.5;

    explicit TextMirrorView(CGRect frame = CGRect::zero());
    ~TextMirrorView() override;
    bool isFlipped() const override { return true; }

    // Replaces the text and the caret's offset (UTF-16 units); nothing happens when neither
    // changed, so an unchanged update neither redraws nor restarts the blink.
    void setText(const NSAttributedString& text, std::int64_t cursorPosition);

    const NSAttributedString& attributedText() const { return attributedText_; }
    std::int64_t cursorPosition() const { return cursorPosition_; }
    std::optional<CGFloat> estimatedLineHeight() const { return estimatedLineHeight_; }
    const std::shared_ptr<CALayer>& cursorLayer() const { return cursorLayer_; }
    bool cursorBlinkState() const { return cursorBlinkState_; }
    const std::shared_ptr<Timer>& cursorBlinkTimer() const { return cursorBlinkTimer_; }
    // The mirrored line count when the view was made (a stored count below 0 counts as 0);
    // 0: no height cap.
    std::int64_t maxDisplayLines() const { return maxDisplayLines_; }
    TextDisplayMode currentDisplayMode() const { return currentDisplayMode_; }
    CGPoint textOriginOffset() const { return textOriginOffset_; }
    // The fade applied by the last draw; none while the text fits.
    const std::optional<FadeMask>& fadeMask() const { return fadeMask_; }

    // The caret's rectangle at cursorPosition and the rectangle of all the text, in the text
    // container's coordinates; none when the caret's glyph index is negative.
    std::optional<CaretAndTextRects> caretAndTextRects() const;
    TextDisplayMode displayMode(const CaretAndTextRects& rects) const;
    CGFloat textVerticalOffset(TextDisplayMode mode, const CaretAndTextRects& rects) const;
    CGPoint textOrigin(TextDisplayMode mode, const CaretAndTextRects& rects) const {
        return CGPoint{0, textVerticalOffset(mode, rects)};
    }
    void applyFadeMask(TextDisplayMode mode);
    void updateCaretLayer();
    void restartCaretBlink();
    // Invalidates and clears the blink timer (the window's order-out).
    void stopCaretBlink();

    CGSize intrinsicContentSize() const override;
    void draw(const CGRect& dirtyRect) override;
    void layout() override;

private:
    void fitContainerToWidth() const;

    std::shared_ptr<NSLayoutManager> layoutManager_;
    std::shared_ptr<NSTextContainer> textContainer_;
    std::shared_ptr<NSTextStorage> textStorage_;
    NSAttributedString attributedText_;
    std::int64_t cursorPosition_ = 0;
    std::optional<CGFloat> estimatedLineHeight_;
    std::shared_ptr<CALayer> cursorLayer_;
    bool cursorBlinkState_ = true;
    std::shared_ptr<Timer> cursorBlinkTimer_;
    std::int64_t maxDisplayLines_;
    TextDisplayMode currentDisplayMode_ = TextDisplayMode::noOverflow;
    CGPoint textOriginOffset_{0, 0};
    std::optional<FadeMask> fadeMask_;
};

}  // namespace quillet
