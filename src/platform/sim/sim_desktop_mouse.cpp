// The desktop's mouse: clicks on our windows and other applications', and scrolling.
#include <algorithm>
#include <functional>

#include "platform/accessibility/ax_names.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_popover.h"
#include "platform/appkit/ns_scroll_view.h"
#include "platform/appkit/ns_status_bar.h"
#include "platform/appkit/ns_view.h"
#include "platform/appkit/ns_window.h"
#include "platform/appkit/shortcut_recorder_view.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/events/event_routing.h"
#include "platform/events/ns_event.h"
#include "platform/sim/sim_desktop.h"

namespace quillet::sim {

namespace {

NSEvent mouseEvent(NSEvent::EventType type, CGPoint location, std::uint32_t windowNumber, std::uint64_t modifierFlags) {
    NSEvent event;
    event.type = type;
    event.modifierFlags = modifierFlags;
    event.locationInWindow = location;
    event.windowNumber = windowNumber;
    event.clickCount = 1;
    event.timestamp = CACurrentMediaTime();
    return event;
}

// The view of ours under an AppKit point, front window first, with the window and the point in
// it; windows that pass the mouse through, or whose views all do, are skipped.
SimDesktop::Mouse::Hit ourViewAt(CGPoint appKit) {
    for (NSWindow* window : NSWindow::orderedWindowsFrontToBack()) {
        if (window->ignoresMouseEvents()) continue;
        const CGRect frame = window->frame();
        if (!(appKit.x >= frame.minX() && appKit.x < frame.maxX() && appKit.y > frame.minY() &&
              appKit.y <= frame.maxY())) {
            continue;
        }
        window->layoutIfNeeded();
        const CGPoint location{appKit.x - frame.minX(), appKit.y - frame.minY()};
        if (NSView* view = window->contentView()->hitTest(location)) {
            SimDesktop::Mouse::Hit hit;
            hit.window = window;
            hit.view = view;
            hit.locationInWindow = location;
            return hit;
        }
    }
    return {};
}

}  // namespace

SimDesktop::Mouse::~Mouse() {
    if (lastEvent_ && NSApplication::shared().currentEvent() == lastEvent_.get()) {
        NSApplication::shared().setCurrentEvent(nullptr);
    }
}

// One of our views gets the click, each event the application's current one as it arrives; the
// last stays current, as the platform keeps the last event it received.
void SimDesktop::Mouse::deliver(NSView& view, const NSEvent& down, const NSEvent& up) {
    NSApplication& app = NSApplication::shared();
    // The view may go while it handles the click (a popover closing); a shared one is kept.
    const auto keep = view.weak_from_this().lock();
    // A fresh event each time, so that a handler holding the previous one keeps it intact.
    auto event = std::make_shared<NSEvent>(down);
    app.setCurrentEvent(event.get());
    lastEvent_ = event;
    view.mouseDown(down);
    event = std::make_shared<NSEvent>(up);
    app.setCurrentEvent(event.get());
    lastEvent_ = event;
    view.mouseUp(up);
}

SimDesktop::Mouse::Hit SimDesktop::Mouse::click(CGPoint point, std::uint64_t modifierFlags) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    Hit hit;
    // Our windows lie above the other applications'. Their frames are in AppKit coordinates,
    // y up from the primary screen's bottom.
    CGFloat primaryHeight = 0;
    {
        std::lock_guard lock(desktop_.mutex_);
        ++desktop_.clicks_;
        if (!desktop_.screens_.empty()) primaryHeight = desktop_.screens_.front().frame.maxY();
    }
    const CGPoint appKit{point.x, primaryHeight - point.y};
    if (const Hit ours = ourViewAt(appKit); ours.view) {
        NSPopover::noteClick(ours.window);
        ShortcutRecorderView::noteClick(ours.view);
        const auto number = ours.window->windowNumber();
        deliver(*ours.view, mouseEvent(NSEvent::EventType::leftMouseDown, ours.locationInWindow, number, modifierFlags),
                mouseEvent(NSEvent::EventType::leftMouseUp, ours.locationInWindow, number, modifierFlags));
        return ours;
    }
    NSPopover::noteClick(nullptr);
    // Global monitors see mouse events of other applications whether trusted or not.
    EventRouting::deliverToGlobalMonitors(mouseEvent(NSEvent::EventType::leftMouseDown, appKit, 0, modifierFlags));
    EventRouting::deliverToGlobalMonitors(mouseEvent(NSEvent::EventType::leftMouseUp, appKit, 0, modifierFlags));

    // Another application's window: the deepest element under the point.
    SimApp* app = nullptr;
    {
        std::lock_guard lock(desktop_.mutex_);
        for (SimWindow* window : desktop_.windowsFrontToBackLocked(nullptr)) {
            if (!window->frame_ || !window->frame_->contains(point)) continue;
            SimElement* deepest = window;
            for (bool deeper = true; deeper;) {
                deeper = false;
                for (auto it = deepest->children_.rbegin(); it != deepest->children_.rend(); ++it) {
                    SimElement* child = desktop_.liveNode(*it);
                    if (child && child->frame_ && child->frame_->contains(point)) {
                        deepest = child;
                        deeper = true;
                        break;
                    }
                }
            }
            hit.element = deepest;
            app = &window->app_;
            break;
        }
    }
    if (!hit.element) return hit;
    if (&desktop_.frontmost() != app) desktop_.activate(*app);
    if (SimTextModel* text = hit.element->text()) {
        app->focus(*hit.element);
        std::int64_t offset = 0;
        {
            std::lock_guard lock(desktop_.mutex_);
            offset = text->offsetNearest(point);
        }
        text->select(CFRange{offset, 0});
    }
    return hit;
}

bool SimDesktop::Mouse::clickStatusItem(NSStatusItem& item, std::uint64_t mouseUpMask) {
    if (!item.isVisible) return false;
    return item.button().performClick(mouseUpMask);
}

CGFloat SimDesktop::Mouse::scroll(CGPoint point, CGFloat dy) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!std::isfinite(dy)) return 0;
    CGFloat primaryHeight = 0;
    {
        std::lock_guard lock(desktop_.mutex_);
        if (!desktop_.screens_.empty()) primaryHeight = desktop_.screens_.front().frame.maxY();
    }
    const CGPoint appKit{point.x, primaryHeight - point.y};
    for (NSView* view = ourViewAt(appKit).view; view; view = view->superview()) {
        if (auto* scrollView = dynamic_cast<NSScrollView*>(view)) return scrollView->scrollBy(dy);
    }
    return 0;
}

CGFloat SimDesktop::Mouse::scroll(SimElement& element, CGFloat dy) {
    std::lock_guard lock(desktop_.mutex_);
    SimElement* area = &element;
    while (area && area->role_ != NSAccessibilityScrollAreaRole) area = desktop_.liveNode(area->parent_);
    if (!area || !area->frame_ || !std::isfinite(dy)) return 0;
    const auto isBar = [](const SimElement& e) { return e.role_ == NSAccessibilityScrollBarRole; };
    // How far the content reaches below the area, before any scrolling.
    CGFloat contentBottom = area->frame_->maxY();
    std::function<void(SimElement&, const std::function<void(SimElement&)>&)> eachContent =
        [&](SimElement& e, const std::function<void(SimElement&)>& visit) {
            for (const std::uint64_t node : e.children_) {
                SimElement* child = desktop_.liveNode(node);
                if (!child || isBar(*child)) continue;
                visit(*child);
                eachContent(*child, visit);
            }
        };
    eachContent(*area, [&](SimElement& e) {
        if (e.frame_) contentBottom = std::max(contentBottom, e.frame_->maxY() + area->scrollOffset_);
    });
    const CGFloat maxOffset = std::max<CGFloat>(contentBottom - area->frame_->maxY(), 0);
    const CGFloat offset = std::clamp(area->scrollOffset_ + dy, CGFloat(0), maxOffset);
    const CGFloat moved = offset - area->scrollOffset_;
    // The wheel turned, whether the area could move or not; the monitors hear it in main-queue
    // jobs of their own.
    NSEvent wheel = mouseEvent(NSEvent::EventType::scrollWheel, CGPoint{}, 0, 0);
    wheel.scrollingDeltaY = -dy;
    wheel.clickCount = 0;
    EventRouting::deliverToGlobalMonitors(wheel);
    if (moved == 0) return 0;
    area->scrollOffset_ = offset;
    eachContent(*area, [&](SimElement& e) {
        if (e.frame_) e.frame_ = e.frame_->offsetBy(0, -moved);
    });
    for (const std::uint64_t node : area->children_) {
        SimElement* bar = desktop_.liveNode(node);
        if (!bar || !isBar(*bar)) continue;
        bar->attributes_[NSAccessibilityValueAttribute] = maxOffset > 0 ? double(offset / maxOffset) : 0.0;
        desktop_.postLocked(bar->app_.pid_, bar->node_, NSAccessibilityValueChangedNotification);
    }
    return moved;
}

}  // namespace quillet::sim
