// NSScrollView and NSClipView: a view that shows part of a taller document view and scrolls
// it vertically. The clip view fills the scroll view (less its content insets), clips the
// document view to its bounds and keeps the scroll position as its bounds origin; the stand-in
// moves the document view's frame by that origin, so converting points and hit testing need
// nothing of their own. Scrollers are recorded, not drawn; a border other than none is drawn
// as a one-point line inside the bounds, the clip view inset by it. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "platform/appkit/ns_view.h"
#include "platform/geometry.h"

namespace quillet {

class NSClipView : public NSView {
public:
    explicit NSClipView(CGRect frame = CGRect::zero());
    bool isFlipped() const override { return true; }

    NSView* documentView() const { return documentView_.get(); }
    void setDocumentView(std::shared_ptr<NSView> view);
    // The scroll position: the point of the document view at the clip view's top left.
    CGPoint boundsOrigin() const { return origin_; }
    // Moves to the point, kept within the document (its height less the clip view's).
    void scroll(CGPoint to);
    // The document's frame, and the part of it that shows, in document coordinates.
    CGRect documentRect() const;
    CGRect documentVisibleRect() const;
    // Puts the document view where the scroll position says, after either changed size.
    void reflectDocument();
    // Told after every scroll that moved the position (the bounds-changed notification).
    void setScrollHandler(std::function<void()> handler) { scrollHandler_ = std::move(handler); }

private:
    CGPoint constrained(CGPoint point) const;
    std::shared_ptr<NSView> documentView_;
    CGPoint origin_{};
    std::function<void()> scrollHandler_;
};

class NSScrollView : public NSView {
public:
    enum class ScrollerStyle { legacy = 0, overlay = 1 };
    enum class BorderType { noBorder = 0, lineBorder = 1, bezelBorder = 2, grooveBorder = 3 };

    explicit NSScrollView(CGRect frame = CGRect::zero());

    const std::shared_ptr<NSClipView>& contentView() const { return clipView_; }
    NSView* documentView() const { return clipView_->documentView(); }
    void setDocumentView(std::shared_ptr<NSView> view) { clipView_->setDocumentView(std::move(view)); }

    bool hasVerticalScroller() const { return hasVerticalScroller_; }
    void setHasVerticalScroller(bool has) { hasVerticalScroller_ = has; }
    bool autohidesScrollers() const { return autohidesScrollers_; }
    void setAutohidesScrollers(bool hides) { autohidesScrollers_ = hides; }
    ScrollerStyle scrollerStyle() const { return scrollerStyle_; }
    void setScrollerStyle(ScrollerStyle style) { scrollerStyle_ = style; }
    BorderType borderType() const { return borderType_; }
    void setBorderType(BorderType type);
    NSEdgeInsets contentInsets() const { return contentInsets_; }
    void setContentInsets(NSEdgeInsets insets);

    // Scrolls by dy points down (negative: up) within the document; the distance moved.
    CGFloat scrollBy(CGFloat dy);
    CGRect documentVisibleRect() const { return clipView_->documentVisibleRect(); }

    // Lays the clip view out in the bounds, less the border and the content insets.
    void tile();
    void layout() override;
    void draw(const CGRect& dirtyRect) override;

private:
    std::shared_ptr<NSClipView> clipView_;
    bool hasVerticalScroller_ = false;
    bool autohidesScrollers_ = false;
    ScrollerStyle scrollerStyle_ = ScrollerStyle::overlay;
    BorderType borderType_ = BorderType::noBorder;
    NSEdgeInsets contentInsets_{};
};

}  // namespace quillet
