/*
 * Keeps windows, their stacking and their key status in process-wide lists of raw pointers that
 * belong to the main thread. Changes that the window list shows are copied into a snapshot under a
 * mutex, which is what listedWindows reads. Geometry changes pass through setFrame, which places
 * the content view again, and ordering in passes through orderIn, which also tells the content
 * view controller. Layout requests set a flag and queue at most one pass, unless drawing or
 * appearing runs it sooner. Drawing goes from background to content view to title bar.
 */
#include "platform/appkit/ns_window.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "platform/appkit/cg_context.h"
#include "platform/appkit/cg_path.h"
#include "platform/appkit/layout/layout_engine.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_popover.h"
#include "platform/appkit/ns_screen.h"
#include "platform/appkit/ns_view_controller.h"
#include "platform/appkit/ns_window_notifications.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/runtime.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/system/ns_notification_center.h"

namespace quillet {

namespace {

bool finite(const CGRect& r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

// Ordered-in windows back to front: by level, then by when each came to the front of it.
std::vector<NSWindow*>& ordered() {
    // The pointers do not own their windows; the destructor takes each one out again.
    static std::vector<NSWindow*> windows;
    return windows;
}

// Every window with a number, for the window list.
std::vector<NSWindow*>& numbered() {
    // Windows stand in the order they got their numbers and stay here while ordered out, until
    // they are destroyed.
    static std::vector<NSWindow*> windows;
    return windows;
}

// Guards the listed() snapshot only. The other lists have no lock and must be touched on the main
// thread alone.
std::mutex& listMutex() {
    static std::mutex mutex;
    return mutex;
}

NSWindow*& keyWindowSlot() {
    static NSWindow* window = nullptr;  // the main thread's only
    return window;
}

std::vector<NSWindow::ListedWindow>& listed() {
    static std::vector<NSWindow::ListedWindow> windows;
    return windows;
}

// Far above the numbers the desktop gives other applications' windows, so that the two never
// meet in one window list.
std::uint32_t nextWindowNumber() {
    // Counting starts at 16777216 and so stays clear of 0, which means "no number yet" in a window
    // and "no parent" in a child.
    static std::uint32_t next = 1u << 24;
    return next++;
}

}  // namespace

NSWindow::NSWindow() : NSWindow(CGRect::zero(), borderless, false) {}

NSWindow::NSWindow(const CGRect& contentRect, std::uint64_t styleMask, bool defer)
    : styleMask_(styleMask), layoutEngine_(std::make_unique<layout::LayoutEngine>()) {
    // frameRect reads styleMask_, which the initializer list has already set. A rectangle with a
    // NaN or infinite part is replaced by the zero rectangle.
    frame_ = frameRect(finite(contentRect) ? contentRect.standardized() : CGRect::zero());
    // The window background AppKit gives a window that sets none: dynamic, resolved per
    // appearance when drawn.
    backgroundColor_ = NSColor::windowBackgroundColor();
    // A deferred window keeps number 0, and stays out of the window list, until it is ordered in
    // or given a child.
    if (!defer) giveNumber();
}

NSWindow::~NSWindow() {
    // Leaving the screen with it: what is anchored here goes first.
    if (visible_) NSPopover::noteWindowWillOrderOut(*this);
    if (keyWindowSlot() == this) keyWindowSlot() = nullptr;
    // The window must leave both lists before the snapshot is rebuilt, since publishing reads
    // every window still in them.
    std::erase(ordered(), this);
    std::erase(numbered(), this);
    publishToWindowList();
    // Others may share ownership of the content view and outlive the window, so its link back is
    // cut.
    if (contentView_) contentView_->setWindowForContentView(nullptr);
}

// Safe to repeat: a number, once given, is kept for life, and child windows rely on that to find
// their parent.
void NSWindow::giveNumber() {
    if (windowNumber_ != 0) return;
    windowNumber_ = nextWindowNumber();
    numbered().push_back(this);
    publishToWindowList();
}

std::uint64_t NSWindow::styleMask() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return styleMask_;
}

void NSWindow::setStyleMask(std::uint64_t mask) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // The frame stays; the content rectangle follows the title bar.
    styleMask_ = mask;
    placeContentView();
}

CGRect NSWindow::frame() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return frame_;
}

// The common route for moves and resizes, including setFrameOrigin, setContentSize and center. A
// non-finite frame leaves the window as it was, a negative size is normalized, and the unnamed
// last argument has no effect.
void NSWindow::setFrame(const CGRect& frame, bool display, bool) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!finite(frame)) return;
    frame_ = frame.standardized();
    placeContentView();
    if (display && contentView_) contentView_->setNeedsDisplay(true);
    publishToWindowList();
}

void NSWindow::setFrameOrigin(CGPoint origin) {
    setFrame(CGRect(origin.x, origin.y, frame_.size.width, frame_.size.height), false);
}

void NSWindow::setContentMinSize(CGSize size) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    contentMinSize_ = CGSize{std::max<CGFloat>(size.width, 0), std::max<CGFloat>(size.height, 0)};
}

void NSWindow::setContentSize(CGSize size) {
    // With content from y 100 to 400, asking for a height of 200 gives a content origin of y 200,
    // so the top stays at 400.
    const CGRect content = contentRect(frame_);
    // The top edge stays where it is, as the platform keeps it.
    const CGRect wanted = frameRect(CGRect(content.minX(), content.maxY() - size.height, size.width, size.height));
    setFrame(wanted, true);
}

// Inverse of frameRect, except for a titled frame shorter than the title bar: its content height
// stops at 0, and converting back gives a full bar's height. Without a title bar, or with content
// running under it, the two rectangles are the same.
CGRect NSWindow::contentRect(const CGRect& frameRect) const {
    if (!(styleMask_ & titled) || (styleMask_ & fullSizeContentView)) return frameRect;
    const CGRect r = frameRect.standardized();
    return CGRect(r.minX(), r.minY(), r.width(), std::max<CGFloat>(r.height() - kTitleBarHeight, 0));
}

CGRect NSWindow::frameRect(const CGRect& contentRect) const {
    if (!(styleMask_ & titled) || (styleMask_ & fullSizeContentView)) return contentRect;
    const CGRect r = contentRect.standardized();
    return CGRect(r.minX(), r.minY(), r.width(), r.height() + kTitleBarHeight);
}

CGRect NSWindow::convertRectToScreen(const CGRect& rect) const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Only the origin differs between the two spaces: in a window at (200, 100), a rectangle at
    // (10, 20) is at (210, 120) on screen.
    return rect.offsetBy(frame_.minX(), frame_.minY());
}

CGRect NSWindow::convertRectFromScreen(const CGRect& rect) const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return rect.offsetBy(-frame_.minX(), -frame_.minY());
}

// Picks the screen that shares the largest area with the frame. On a tie the earlier screen wins,
// and a window that overlaps none, or has no area, falls back to the main screen.
std::optional<NSScreen> NSWindow::screen() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    std::optional<NSScreen> best;
    CGFloat bestArea = 0;
    for (const NSScreen& s : NSScreen::screens()) {
        const CGRect common = s.frame().intersection(frame_);
        const CGFloat area = common.isNull() ? 0 : common.width() * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = s;
        }
    }
    return best ? best : NSScreen::main();
}

CGFloat NSWindow::backingScaleFactor() const {
    const auto s = screen();
    return s ? s->backingScaleFactor() : 1;
}

NSWindow::Level NSWindow::level() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return level_;
}

void NSWindow::setLevel(Level level) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (level == level_) return;
    level_ = level;
    // A window that changes level comes to the front of its new one.
    if (visible_) orderIn(OrderingMode::above, 0);
    // orderIn has already published for a visible window; this call is for a hidden one, whose
    // level is listed too.
    publishToWindowList();
}

std::uint64_t NSWindow::collectionBehavior() const { return collectionBehavior_; }
void NSWindow::setCollectionBehavior(std::uint64_t behavior) { collectionBehavior_ = behavior; }
bool NSWindow::isOpaque() const { return opaque_; }
void NSWindow::setOpaque(bool opaque) { opaque_ = opaque; }
const std::optional<NSColor>& NSWindow::backgroundColor() const { return backgroundColor_; }
void NSWindow::setBackgroundColor(std::optional<NSColor> color) { backgroundColor_ = std::move(color); }
bool NSWindow::hasShadow() const { return hasShadow_; }
void NSWindow::setHasShadow(bool hasShadow) {
    hasShadow_ = hasShadow;
    // The shadow flag is part of each listed entry, unlike the opaque, background and mouse
    // settings nearby, so the snapshot has to be renewed.
    publishToWindowList();
}
bool NSWindow::ignoresMouseEvents() const { return ignoresMouseEvents_; }
void NSWindow::setIgnoresMouseEvents(bool ignores) { ignoresMouseEvents_ = ignores; }
CGFloat NSWindow::alphaValue() const { return alpha_; }

void NSWindow::setAlphaValue(CGFloat alpha) {
    // 1.5 is stored as 1 and -1 as 0, while NaN or infinity keeps the old value.
    if (std::isfinite(alpha)) alpha_ = std::clamp<CGFloat>(alpha, 0, 1);
    publishToWindowList();
}

std::shared_ptr<const NSAppearance> NSWindow::appearance() const { return appearance_; }
void NSWindow::setAppearance(std::shared_ptr<const NSAppearance> appearance) {
    appearance_ = std::move(appearance);
    noteAppearanceChange();
}

// Tells the content view, then goes down through child windows that have no appearance of their
// own, because those inherit this one. A child with its own appearance stops the walk, along with
// everything below it.
void NSWindow::noteAppearanceChange() {
    if (contentView_) contentView_->noteEffectiveAppearanceChange();
    // Iterates over a copy, because a view reacting to the change may create a window and so grow
    // the list.
    const std::vector<NSWindow*> windows = numbered();
    for (NSWindow* window : windows) {
        // Without the test for 0, a window with no number would match every window that has no
        // parent.
        if (window->parentNumber_ == windowNumber_ && windowNumber_ != 0 && !window->appearance_) {
            window->noteAppearanceChange();
        }
    }
}

void NSWindow::noteSystemAppearanceChange() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const std::vector<NSWindow*> windows = numbered();
    for (NSWindow* window : windows) {
        // No recursion into children is needed, since the loop itself reaches every numbered
        // window.
        if (!window->appearance_ && window->contentView_) window->contentView_->noteEffectiveAppearanceChange();
    }
}

// The window's own appearance wins, then the nearest one up the parent chain, then the
// application's. The recursion ends because addChildWindow refuses cycles.
std::shared_ptr<const NSAppearance> NSWindow::effectiveAppearance() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (appearance_) return appearance_;
    if (const NSWindow* p = parent()) return p->effectiveAppearance();
    return NSApplication::shared().effectiveAppearance();
}

void NSWindow::addChildWindow(NSWindow& child) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (&child == this) return;
    // The link to a parent is its number, so the parent needs one before any child can refer to
    // it.
    giveNumber();
    // No cycles: a window cannot become a child of its own child.
    for (const NSWindow* p = this; p; p = p->parent()) {
        // If B is already a child of A, adding A to B walks from B up to A, meets the child and
        // stops.
        if (p == &child) return;
    }
    const bool changes = child.parentNumber_ != windowNumber_;
    // A window has one parent at a time, so this replaces an earlier link. Adding the same child
    // twice changes nothing and sends no notice.
    child.parentNumber_ = windowNumber_;
    if (changes && !child.appearance_) child.noteAppearanceChange();
}

void NSWindow::removeChildWindow(NSWindow& child) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // An unnumbered window and a parentless child both hold 0, so equality alone would take them
    // for parent and child.
    if (child.parentNumber_ != windowNumber_ || windowNumber_ == 0) return;
    child.parentNumber_ = 0;
    if (!child.appearance_) child.noteAppearanceChange();
}

// Looks the parent up by number at each call, so a child whose parent has been destroyed gets null
// here, not a stale pointer.
NSWindow* NSWindow::parent() const {
    if (parentNumber_ == 0) return nullptr;
    for (NSWindow* window : numbered()) {
        if (window->windowNumber_ == parentNumber_) return window;
    }
    return nullptr;
}

const std::shared_ptr<NSView>& NSWindow::contentView() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // A plain view is made on first use, and again after the content view was set to null, so
    // callers get a view either way.
    if (!contentView_) setContentView(std::make_shared<NSView>());
    return contentView_;
}

void NSWindow::setContentView(std::shared_ptr<NSView> view) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (contentView_) contentView_->setWindowForContentView(nullptr);
    contentView_ = std::move(view);
    if (!contentView_) return;
    // The content view is the root of the window's hierarchy, so it has to leave any former
    // superview before it is attached.
    contentView_->removeFromSuperview();
    contentView_->setWindowForContentView(this);
    placeContentView();
    viewNeedsLayout();
}

void NSWindow::placeContentView() {
    if (!contentView_) return;
    const CGRect content = contentRect(frame_);
    contentView_->setFrame(CGRect(0, 0, content.width(), content.height()));
}

std::shared_ptr<NSViewController> NSWindow::contentViewController() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return contentViewController_;
}

void NSWindow::setContentViewController(std::shared_ptr<NSViewController> controller) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    contentViewController_ = std::move(controller);
    // Clearing the controller leaves its view in place as the content view.
    if (contentViewController_) setContentView(contentViewController_->view());
}

std::uint32_t NSWindow::windowNumber() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return windowNumber_;
}

bool NSWindow::isVisible() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return visible_;
}

void NSWindow::orderFront(const void*) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    orderIn(OrderingMode::above, 0);
}

void NSWindow::orderFrontRegardless() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    orderIn(OrderingMode::above, 0);
}

void NSWindow::orderOut(const void*) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (visible_) NSPopover::noteWindowWillOrderOut(*this);
    // Only a visible window reports disappearing, so repeated calls stay silent. The local pointer
    // keeps the same controller alive for both calls, even if the first one replaces it.
    const auto controller = visible_ ? contentViewController_ : nullptr;
    if (controller) controller->viewWillDisappear();
    visible_ = false;
    const bool wasKey = keyWindowSlot() == this;
    if (wasKey) keyWindowSlot() = nullptr;
    std::erase(ordered(), this);
    publishToWindowList();
    if (controller) controller->viewDidDisappear();
    // Posted last, when the key slot, the order and the snapshot already show the window as gone.
    if (wasKey) NSNotificationCenter::defaultCenter().post(NSWindowDidResignKeyNotification, this);
}

void NSWindow::order(OrderingMode mode, std::uint32_t relativeTo) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (mode == OrderingMode::out) {
        orderOut(nullptr);
        return;
    }
    orderIn(mode, relativeTo);
}

// Closes without asking, unlike performClose, which lets the delegate refuse. A window that is
// already out only has its close count raised.
void NSWindow::close() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Worked out first, because orderOut clears visible_.
    const bool closesATitledWindow = visible_ && (styleMask_ & titled);
    if (visible_ && delegate_) delegate_->windowWillClose(*this);
    orderOut(nullptr);
    ++closeCount_;
    // Only titled windows count: the overlay's panels and menus come and go on their own.
    if (!closesATitledWindow) return;
    // Read after orderOut, so this window is no longer among those checked.
    const auto windows = orderedWindowsFrontToBack();
    const bool anotherTitledWindowIsIn =
        std::any_of(windows.begin(), windows.end(), [](const NSWindow* window) { return window->styleMask_ & titled; });
    if (!anotherTitledWindowIsIn) NSApplication::shared().lastWindowClosed();
}

void NSWindow::performClose(const void*) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    NSButton* button = standardWindowButton(ButtonType::closeButton);
    if (!button || button->isHidden()) return;
    if (delegate_ && !delegate_->windowShouldClose(*this)) return;
    close();
}

CGRect NSWindow::titlebarRect() const {
    if (!(styleMask_ & titled)) return CGRect::zero();
    // In window coordinates, with y growing upwards. A frame shorter than the bar gives a bar that
    // starts at 0 and is as tall as the frame.
    return CGRect(0, std::max<CGFloat>(frame_.height() - kTitleBarHeight, 0), frame_.width(),
                  std::min(kTitleBarHeight, frame_.height()));
}

NSButton* NSWindow::standardWindowButton(ButtonType type) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Indexed by ButtonType, so the entries must stay in the order of its values.
    static constexpr std::uint64_t needs[] = {closable, miniaturizable, resizable};
    const auto i = static_cast<std::size_t>(type);
    if (!(styleMask_ & titled) || !(styleMask_ & needs[i])) return nullptr;
    // Each button is created once and kept, so changes made to it, such as hiding it, last. Its
    // frame is set again at every request and so follows a resized window.
    auto& button = standardButtons_[i];
    if (!button) {
        button = std::make_shared<NSButton>();
        button->setBordered(false);
        if (type == ButtonType::closeButton) button->setAction([this](NSControl&) { performClose(nullptr); });
    }
    // 14-point circles, 6 points apart, from 7 points in, centred in the title bar.
    const CGRect bar = titlebarRect();
    // Button 1 starts at 7 + 20 = 27; button 0 ends at 7 + 14 = 21, which leaves the gap of 6.
    button->setFrame(CGRect(7 + static_cast<CGFloat>(i) * 20, bar.midY() - 7, 14, 14));
    return button.get();
}

void NSWindow::center() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const auto s = screen();
    if (!s) return;
    const CGRect visible = s->visibleFrame();
    // Rounded down to whole points: a window 301 wide in a visible area 1000 wide starting at 0
    // lands at x 349, not 349.5.
    setFrameOrigin(CGPoint{std::floor(visible.minX() + (visible.width() - frame_.width()) / 2),
                           std::floor(visible.minY() + (visible.height() - frame_.height()) / 2)});
}

void NSWindow::makeKeyAndOrderFront(const void* sender) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    orderFront(sender);
    if (keyWindowSlot() == this) return;
    // The slot changes before anyone is told, so a handler that asks for the key window already
    // sees this one.
    NSWindow* const previous = std::exchange(keyWindowSlot(), this);
    if (previous) NSNotificationCenter::defaultCenter().post(NSWindowDidResignKeyNotification, previous);
    if (delegate_) delegate_->windowDidBecomeKey(*this);
}

bool NSWindow::isKeyWindow() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return keyWindowSlot() == this;
}

NSWindow* NSWindow::keyWindow() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return keyWindowSlot();
}

NSResponder* NSWindow::firstResponder() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // The weak pointer does not keep the view alive. If the view is gone or has moved to another
    // window, the window itself answers.
    if (const auto view = firstResponder_.lock(); view && view->window() == this) return view.get();
    return this;
}

// Returns true only if the view, or no view for null, is first responder afterwards. A view from
// another window is refused, and the present responder is accepted again without being asked.
bool NSWindow::makeFirstResponder(NSView* view) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (view && view->window() != this) return false;
    const auto current = firstResponder_.lock();
    if (current && current.get() == view) return true;
    // A refusal changes nothing: the new one is asked first.
    if (view && !view->becomeFirstResponder()) return false;
    if (current && current->window() == this && !current->resignFirstResponder()) {
        // The new view has already accepted by now, so it is told to resign when the old one will
        // not let go.
        if (view) view->resignFirstResponder();
        return false;
    }
    firstResponder_ = view ? view->weak_from_this() : std::weak_ptr<NSView>{};
    return true;
}

// Places the window relative to another one, or at the front or back when relativeTo is 0 or names
// no ordered window. The stable sort that follows keeps this placing only among windows of the
// same level.
void NSWindow::orderIn(OrderingMode mode, std::uint32_t relativeTo) {
    giveNumber();
    // The content view's controller hears the window appear, laid out in between.
    const auto controller = visible_ ? nullptr : contentViewController_;
    if (controller) controller->viewWillAppear();
    visible_ = true;
    auto& windows = ordered();
    // Taken out first, so that the window never appears twice and cannot be found as its own
    // reference.
    std::erase(windows, this);
    const auto other = std::find_if(windows.begin(), windows.end(),
                                    [&](NSWindow* w) { return relativeTo != 0 && w->windowNumber_ == relativeTo; });
    const auto raw = [](Level l) { return static_cast<std::int32_t>(l); };
    if (other != windows.end()) {
        windows.insert(mode == OrderingMode::below ? other : other + 1, this);
    } else if (mode == OrderingMode::below) {
        windows.insert(windows.begin(), this);
    } else {
        // With levels 0, 0, 3 in the list, a new level 0 window is appended fourth, and the sort
        // then moves it to third, below the 3.
        windows.push_back(this);
    }
    // Levels always win over the order asked for.
    std::stable_sort(windows.begin(), windows.end(),
                     [&](NSWindow* a, NSWindow* b) { return raw(a->level_) < raw(b->level_); });
    publishToWindowList();
    if (controller) {
        layoutIfNeeded();
        controller->viewDidAppear();
    }
}

void NSWindow::display(CGContext& context) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Pending layout runs first, so that the frames drawn below are the settled ones.
    layoutIfNeeded();
    if (backgroundColor_) {
        const NSColor c = backgroundColor_->resolved(effectiveAppearance()->isDark());
        if (c.alphaComponent() > 0) {
            context.setFillColor(
                CGColor::srgb(c.redComponent(), c.greenComponent(), c.blueComponent(), c.alphaComponent()));
            context.fill(CGRect(0, 0, frame_.width(), frame_.height()));
        }
    }
    const CGRect content = contentRect(frame_);
    if (contentView_) {
        // The saved state confines the shift to the content view; the title bar is drawn in
        // unshifted window coordinates.
        context.saveGState();
        // The content view sits at the bottom of the frame, below the title bar.
        context.translateBy(content.minX() - frame_.minX(), content.minY() - frame_.minY());
        contentView_->displayHierarchy(context);
        context.restoreGState();
    }
    displayTitlebar(context);
}

void NSWindow::displayTitlebar(CGContext& context) {
    if (!(styleMask_ & titled)) return;
    const bool dark = effectiveAppearance()->isDark();
    const CGRect bar = titlebarRect();
    if (!titlebarTransparent_) {
        // An opaque bar over whatever the content put there, with its hairline below.
        context.setFillColor(dark ? CGColor::gray(0.19, 1) : CGColor::gray(0.91, 1));
        context.fill(bar);
        context.setFillColor(dark ? CGColor::gray(0.05, 1) : CGColor::gray(0.78, 1));
        context.fill(CGRect(bar.minX(), bar.minY(), bar.width(), 1));
    }
    // The standard buttons as plain circles: close, miniaturize, zoom.
    static const CGColor colours[] = {CGColor::srgb(1, 0.37, 0.34, 1), CGColor::srgb(1, 0.74, 0.18, 1),
                                      CGColor::srgb(0.16, 0.79, 0.25, 1)};
    for (int i = 0; i < 3; ++i) {
        // Null means that the style mask lacks this button's ability, so no circle is drawn. The
        // index selects both the colour and the ButtonType, so the two orders must agree.
        NSButton* button = standardWindowButton(static_cast<ButtonType>(i));
        if (!button || button->isHidden()) continue;
        context.setFillColor(colours[i]);
        context.beginPath();
        context.addPath(CGPath::ellipse(button->frame()));
        context.fillPath(CGPathFillRule::winding);
    }
}

std::vector<NSWindow*> NSWindow::orderedWindowsFrontToBack() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return std::vector<NSWindow*>(ordered().rbegin(), ordered().rend());
}

// --- The window list's view ---

void NSWindow::publishToWindowList() {
    std::vector<ListedWindow> out;
    const auto describe = [](const NSWindow& w) {
        return ListedWindow{w.windowNumber_, w.frame_,   static_cast<std::int32_t>(w.level_),
                            w.alpha_,        w.visible_, w.hasShadow_};
    };
    for (auto it = ordered().rbegin(); it != ordered().rend(); ++it) out.push_back(describe(**it));
    // Hidden windows follow the ordered ones, in the order they were numbered. Visible ones are
    // skipped here because the first loop has added them.
    for (const NSWindow* w : numbered()) {
        if (!w->visible_) out.push_back(describe(*w));
    }
    // The list is built before the lock is taken, so readers wait only for the move.
    std::lock_guard lock(listMutex());
    listed() = std::move(out);
}

// Returns a copy made under the lock and has no main-thread check, unlike the other accessors: it
// touches nothing but the snapshot.
std::vector<NSWindow::ListedWindow> NSWindow::listedWindows() {
    std::lock_guard lock(listMutex());
    return listed();
}

// ---- Constraint layout ----

namespace {

// Old rectangles are dropped before the view sets new ones, and a view is handled before its
// subviews.
void renewCursorRects(NSView& view) {
    view.discardCursorRects();
    view.resetCursorRects();
    for (const auto& subview : view.subviews()) renewCursorRects(*subview);
}

}  // namespace

void NSWindow::layoutIfNeeded() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // The second test stops a nested pass when code run by the layout calls back here.
    if (!layoutNeeded_ || inLayoutPass_ || !contentView_) return;
    inLayoutPass_ = true;
    layoutNeeded_ = false;
    try {
        layoutEngine_->layout(*contentView_);
        renewCursorRects(*contentView_);
    } catch (...) {
        // If the flag stayed set after an exception, every later request and pass would be turned
        // away.
        inLayoutPass_ = false;
        throw;
    }
    inLayoutPass_ = false;
}

int NSWindow::unsatisfiedConstraintCount() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return layoutEngine_->unsatisfiedConstraintCount();
}

// Requests are merged: ten calls before the main queue runs lead to one pass. Calls made during a
// pass are ignored, so views moved by the layout do not ask for another.
void NSWindow::viewNeedsLayout() {
    if (inLayoutPass_) return;
    layoutNeeded_ = true;
    // With no runtime installed nothing is queued, but the flag stays set, so the next display or
    // appearance does the layout.
    if (layoutScheduled_ || Runtime::installed() == nullptr) return;
    layoutScheduled_ = true;
    mainQueue().enqueue(whileAlive(weakHandles_, [](NSWindow& window) {
        // Cleared before the pass, so that an exception from the layout cannot block later
        // scheduling.
        window.layoutScheduled_ = false;
        window.layoutIfNeeded();
    }));
}

}  // namespace quillet
