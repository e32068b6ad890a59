// AttributedStringView: the view that draws a single completion as styled text, exactly as it
// is given, snapped to device pixels, with an optional mark over it (a strike line or a tinted
// box for an autocorrection). It can make the already-typed front of the completion invisible
// without moving the rest. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "platform/appkit/cg_context.h"
#include "platform/appkit/ns_attributed_string.h"
#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_layout_manager.h"
#include "platform/appkit/ns_view.h"

namespace quillet {

// A layout manager whose background runs are drawn as rounded, outlined boxes on whole
// device pixels; a background about one line high is drawn exactly one font line high.
class RoundedBackgroundLayoutManager : public NSLayoutManager {
public:
    void fillBackgroundRectArray(const std::vector<CGRect>& rects, NSRange characterRange,
                                 const NSColor& color) override;
};

// One rounded box with a 1-point outline of the colour at alpha 0.6, on whole device pixels;
// corner radius 4, less where half a side is smaller.
void drawRoundedBackgroundRect(const CGRect& rect, const NSColor& color, CGContext& context);

class AttributedStringView : public NSView {
public:
    // A horizontal line whose centre lies yOffsetFromTextOrigin below the text origin.
    struct Line {
        CGFloat x = 0;
        CGFloat width = 0;
        CGFloat yOffsetFromTextOrigin = 0;
        CGFloat thickness = 0;
        NSColor color = NSColor::clearColor();
        friend bool operator==(const Line&, const Line&) = default;
    };
    // A filled box whose top edge lies yOffsetFromTextOrigin below the text origin.
    struct FilledRect {
        CGFloat x = 0;
        CGFloat width = 0;
        CGFloat yOffsetFromTextOrigin = 0;
        CGFloat height = 0;
        NSColor color = NSColor::clearColor();
        friend bool operator==(const FilledRect&, const FilledRect&) = default;
    };
    using OverlayMark = std::variant<Line, FilledRect>;

    explicit AttributedStringView(CGRect frame = CGRect::zero()) : NSView(frame) {}

    bool isFlipped() const override { return true; }

    const std::optional<NSAttributedString>& attributedString() const { return attributedString_; }
    void setAttributedString(std::optional<NSAttributedString> string) { attributedString_ = std::move(string); }
    CGFloat yOffset() const { return yOffset_; }
    void setYOffset(CGFloat offset) { yOffset_ = offset; }
    bool useLayoutManager() const { return useLayoutManager_; }
    void setUseLayoutManager(bool use) { useLayoutManager_ = use; }
    const std::optional<OverlayMark>& overlayMark() const { return overlayMark_; }
    void setOverlayMark(std::optional<OverlayMark> mark) { overlayMark_ = std::move(mark); }
    const std::shared_ptr<NSTextStorage>& rtlTextStorage() const { return rtlTextStorage_; }
    const std::shared_ptr<RoundedBackgroundLayoutManager>& rtlLayoutManager() const { return rtlLayoutManager_; }
    const std::shared_ptr<NSTextContainer>& rtlTextContainer() const { return rtlTextContainer_; }

    // The three text-system objects, made together when any is missing (container padding 0).
    std::tuple<NSTextStorage&, RoundedBackgroundLayoutManager&, NSTextContainer&> ensureTextStack();

    // Stores all four; marks the view for display only when one of them changed.
    void setContent(NSAttributedString attributedString, CGFloat yOffset, bool useLayoutManager,
                    std::optional<OverlayMark> overlayMark);

    // Makes the typed front of the completion clear, keeping its width: the first
    // min(text length, contentLength) UTF-16 units, less remainingText, which must end them.
    // False (nothing changed) when nothing could be hidden.
    bool hideTypedPrefix(const std::string& remainingText, std::int64_t contentLength);

    void draw(const CGRect& dirtyRect) override;

private:
    std::optional<NSAttributedString> attributedString_;
    CGFloat yOffset_ = 0;
    bool useLayoutManager_ = false;
    std::optional<OverlayMark> overlayMark_;
    std::shared_ptr<NSTextStorage> rtlTextStorage_;
    std::shared_ptr<RoundedBackgroundLayoutManager> rtlLayoutManager_;
    std::shared_ptr<NSTextContainer> rtlTextContainer_;
};

}  // namespace quillet
