// NSPopover: a content view controller's view shown beside a rectangle of another view, in a
// borderless window of its own at the pop-up-menu level that never makes this application
// frontmost. The window's content view is an NSPopoverFrameView that draws the popover's
// background and arrow and holds the content view. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/appkit/cg_path.h"
#include "platform/appkit/ns_appearance.h"
#include "platform/appkit/ns_view.h"
#include "platform/appkit/ns_view_controller.h"
#include "platform/appkit/ns_window.h"

namespace quillet {

class NSPopover;

// The platform's NSRectEdge.
enum class NSRectEdge { minX = 0, minY = 1, maxX = 2, maxY = 3 };

// The popover's frame: its rounded background with the arrow towards the anchor, and the
// content view inside, kept clear of the arrow. Once layer-backed it clips what it holds to
// that shape, as the platform's popover window does, so a view filling the frame fills the
// popover's shape and no more.
class NSPopoverFrameView : public NSView {
public:
    static constexpr CGFloat kArrowHeight = 11;
    static constexpr CGFloat kArrowWidth = 22;
    static constexpr CGFloat kCornerRadius = 10;

    explicit NSPopoverFrameView(CGRect frame) : NSView(frame) {}
    // The side the arrow sits on, in window coordinates (minY: the arrow points down).
    NSRectEdge arrowEdge() const { return arrowEdge_; }
    void setArrowEdge(NSRectEdge edge);
    // The part of the bounds the content fills.
    CGRect contentRect() const;
    // The rounded body and the arrow, in the view's coordinates.
    CGPath shape() const;
    void draw(const CGRect& dirtyRect) override;
    // The layer's mask follows the shape at each display.
    bool wantsUpdateLayer() const override { return true; }
    void updateLayer() override;

private:
    NSRectEdge arrowEdge_ = NSRectEdge::minY;
};

class NSPopoverDelegate {
public:
    virtual ~NSPopoverDelegate() = default;
    virtual void popoverWillShow(NSPopover&) {}
    virtual void popoverDidShow(NSPopover&) {}
    virtual void popoverWillClose(NSPopover&) {}
    virtual void popoverDidClose(NSPopover&) {}
};

class NSPopover {
public:
    enum class Behavior { applicationDefined = 0, transient = 1, semitransient = 2 };

    NSPopover() = default;
    NSPopover(const NSPopover&) = delete;
    NSPopover& operator=(const NSPopover&) = delete;
    ~NSPopover();

    Behavior behavior() const { return behavior_; }
    void setBehavior(Behavior behavior) { behavior_ = behavior; }
    bool animates() const { return animates_; }
    void setAnimates(bool animates) { animates_ = animates; }
    // None: the popover follows its anchor's window, through appearance changes too.
    std::shared_ptr<const NSAppearance> appearance() const { return appearance_; }
    void setAppearance(std::shared_ptr<const NSAppearance> appearance);
    const std::shared_ptr<NSViewController>& contentViewController() const { return contentViewController_; }
    void setContentViewController(std::shared_ptr<NSViewController> controller);
    // The content's size: the controller's preferred size when it has one, else this when
    // set, else the content view's fitting size.
    CGSize contentSize() const;
    void setContentSize(CGSize size) { contentSize_ = size; }
    // Held weakly.
    void setDelegate(const std::shared_ptr<NSPopoverDelegate>& delegate) { delegate_ = delegate; }

    // Shows the popover beside the rectangle (in the view's coordinates) on the preferred
    // edge, or the opposite one when the screen has no room there; showing again moves it.
    // Nothing without a content controller or when the view is in no window.
    void show(const CGRect& relativeTo, NSView& positioningView, NSRectEdge preferredEdge);
    void close();
    bool isShown() const { return shown_; }

    // The desktop's mouse tells the shown popovers of each click: in which of our windows,
    // or none for anywhere else. A transient popover closes for a click outside it; a
    // semitransient one for a click in the window it is anchored in.
    static void noteClick(const NSWindow* clicked);
    // A window is leaving the screen (closed or ordered out): the popovers anchored in it
    // close first, so that none outlives its window.
    static void noteWindowWillOrderOut(const NSWindow& window);

    // The window that shows it while shown (none otherwise).
    NSWindow* popoverWindow() const { return window_.get(); }
    NSPopoverFrameView* frameView() const { return frame_.get(); }

private:
    Behavior behavior_ = Behavior::applicationDefined;
    bool animates_ = true;
    std::shared_ptr<const NSAppearance> appearance_;
    std::shared_ptr<NSViewController> contentViewController_;
    std::optional<CGSize> contentSize_;
    std::weak_ptr<NSPopoverDelegate> delegate_;
    std::unique_ptr<NSWindow> window_;
    std::shared_ptr<NSPopoverFrameView> frame_;
    bool shown_ = false;
    std::uint32_t anchorWindowNumber_ = 0;
};

}  // namespace quillet
