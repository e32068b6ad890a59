// NSWindow: one of this program's windows, in AppKit screen coordinates (origin bottom left
// of the primary screen, y up). Ordered-in windows stack by level, then by the order they
// were ordered in; the window server composes them over other applications' windows. Main
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/while_alive.h"
#include "platform/appkit/ns_appearance.h"
#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_responder.h"
#include "platform/appkit/ns_view.h"
#include "platform/geometry.h"

namespace quillet {

class CGContext;
class NSButton;
class NSScreen;
class NSViewController;
class NSWindow;
class NSWindowController;

// Hears a window's close: the close button asks windowShouldClose first (close() from code
// does not ask); windowWillClose comes once per close of a shown window. windowDidBecomeKey
// comes each time the window becomes the key window (not again while it stays key).
class NSWindowDelegate {
public:
    virtual ~NSWindowDelegate() = default;
    virtual bool windowShouldClose(NSWindow& window) {
        (void)window;
        return true;
    }
    virtual void windowWillClose(NSWindow& window) { (void)window; }
    virtual void windowDidBecomeKey(NSWindow& window) { (void)window; }
};
namespace layout {
class LayoutEngine;
}

class NSWindow : public NSResponder {
public:
    // Style mask bits, the platform's raw values.
    enum StyleMask : std::uint64_t {
        borderless = 0,
        titled = 1,
        closable = 2,
        miniaturizable = 4,
        resizable = 8,
        utilityWindow = 16,
        nonactivatingPanel = 128,
        hudWindow = 8192,
        fullSizeContentView = 32768,
    };
    enum class Level : std::int32_t {
        normal = 0,
        floating = 3,
        modalPanel = 8,
        mainMenu = 24,
        statusBar = 25,
        popUpMenu = 101,
        screenSaver = 1000,
    };
    // Collection behaviour bits.
    enum CollectionBehavior : std::uint64_t {
        canJoinAllSpaces = 1,
        moveToActiveSpace = 2,
        managed = 4,
        transient = 8,
        stationary = 16,
        participatesInCycle = 32,
        ignoresCycle = 64,
        fullScreenPrimary = 128,
        fullScreenAuxiliary = 256,
        fullScreenNone = 512,
    };
    enum class OrderingMode { below = -1, out = 0, above = 1 };
    enum class TitleVisibility { visible = 0, hidden = 1 };
    enum class ButtonType { closeButton = 0, miniaturizeButton = 1, zoomButton = 2 };
    // A titled window's title bar, part of its frame.
    static constexpr CGFloat kTitleBarHeight = 28;

    // A borderless window with an empty content rectangle.
    NSWindow();
    // The window number is given at once unless deferred (then when first ordered in).
    NSWindow(const CGRect& contentRect, std::uint64_t styleMask, bool defer = false);
    NSWindow(const NSWindow&) = delete;
    NSWindow& operator=(const NSWindow&) = delete;
    virtual ~NSWindow();

    std::uint64_t styleMask() const;
    void setStyleMask(std::uint64_t mask);

    CGRect frame() const;
    // A frame that is not finite is refused; the content view follows the new content size.
    void setFrame(const CGRect& frame, bool display, bool animate = false);
    void setFrameOrigin(CGPoint origin);
    void setContentSize(CGSize size);
    // The least content size the user's resizing of a resizable window may leave (zero: none);
    // code that sets the frame or content size is not held to it, as on the platform.
    CGSize contentMinSize() const { return contentMinSize_; }
    void setContentMinSize(CGSize size);
    CGRect contentRect(const CGRect& frameRect) const;
    CGRect frameRect(const CGRect& contentRect) const;
    // Window coordinates (origin at the frame's bottom left) to screen coordinates and back.
    CGRect convertRectToScreen(const CGRect& rect) const;
    CGRect convertRectFromScreen(const CGRect& rect) const;
    // The screen holding most of the frame, else the main screen; none without screens.
    std::optional<NSScreen> screen() const;
    CGFloat backingScaleFactor() const;

    Level level() const;
    void setLevel(Level level);
    std::uint64_t collectionBehavior() const;
    void setCollectionBehavior(std::uint64_t behavior);

    bool isOpaque() const;
    void setOpaque(bool opaque);
    // None: the window's background is clear.
    const std::optional<NSColor>& backgroundColor() const;
    void setBackgroundColor(std::optional<NSColor> color);
    bool hasShadow() const;
    void setHasShadow(bool hasShadow);
    bool ignoresMouseEvents() const;
    void setIgnoresMouseEvents(bool ignores);
    CGFloat alphaValue() const;
    void setAlphaValue(CGFloat alpha);
    std::shared_ptr<const NSAppearance> appearance() const;
    void setAppearance(std::shared_ptr<const NSAppearance> appearance);
    // Its own, else its parent's, else the application's.
    std::shared_ptr<const NSAppearance> effectiveAppearance() const;
    // A child window (a popover's) takes its parent's appearance while it has none of its own;
    // its place in the window order stays its own. The link is held by window number: a parent
    // that goes leaves no dangling link.
    void addChildWindow(NSWindow& child);
    void removeChildWindow(NSWindow& child);
    NSWindow* parent() const;
    // The system's appearance changed: the views of every window without its own appearance
    // hear it. Main thread.
    static void noteSystemAppearanceChange();

    // Filling the content rectangle; a window makes an empty one when none is set.
    const std::shared_ptr<NSView>& contentView();
    void setContentView(std::shared_ptr<NSView> view);
    // Setting one makes its view the content view.
    std::shared_ptr<NSViewController> contentViewController() const;
    void setContentViewController(std::shared_ptr<NSViewController> controller);

    // Given by the window server, never reused; 0 while deferred and never ordered in.
    std::uint32_t windowNumber() const;

    bool isVisible() const;
    // Shows the window in front of its level.
    void orderFront(const void* sender);
    void orderFrontRegardless();
    // Hides the window; an ordered-out window stays and can be shown again.
    virtual void orderOut(const void* sender);
    // Orders the window out and counts the close; the delegate hears windowWillClose first when
    // the window was shown. Windows are held by their owners, so a closed window stays usable
    // whether or not it is released when closed. Closing the last of our titled windows tells
    // the application (NSApplication::lastWindowClosed).
    void close();
    // As a click on the close button: nothing without a visible close button, or when the
    // delegate's windowShouldClose says no; else close().
    void performClose(const void* sender);
    // Held weakly (the platform does not retain it); the owner clears it before it goes.
    NSWindowDelegate* delegate() const { return delegate_; }
    void setDelegate(NSWindowDelegate* delegate) { delegate_ = delegate; }
    // The controller whose window this is (set by NSWindowController), the next responder.
    NSWindowController* windowController() const { return windowController_; }
    void setWindowController(NSWindowController* controller) { windowController_ = controller; }

    // ---- Title bar ----
    bool titlebarAppearsTransparent() const { return titlebarTransparent_; }
    void setTitlebarAppearsTransparent(bool transparent) { titlebarTransparent_ = transparent; }
    bool isMovableByWindowBackground() const { return movableByBackground_; }
    void setMovableByWindowBackground(bool movable) { movableByBackground_ = movable; }
    // The title bar's buttons, made by the style mask's bits (close for closable, miniaturize
    // for miniaturizable, zoom for resizable); null when the style has none. Each may be
    // hidden. The close button's click is performClose. Frames are in window coordinates.
    NSButton* standardWindowButton(ButtonType type);
    // The frame's title bar, in window coordinates; empty for an untitled window.
    CGRect titlebarRect() const;

    // Places the window in the middle of its screen's visible frame.
    void center();
    // Orders it in front and makes it the key window (the application's keyWindow).
    void makeKeyAndOrderFront(const void* sender);
    bool isKeyWindow() const;
    // The key window: null when none of this program's windows is key.
    static NSWindow* keyWindow();
    // The view that gets the keys not taken as key equivalents; the window itself without one.
    NSResponder* firstResponder();
    // A view of this window, or null for the window itself; false when the view is not in it,
    // or when the one before refuses to resign or the new one to become the first responder.
    bool makeFirstResponder(NSView* view);
    int closeCount() const { return closeCount_; }
    bool isReleasedWhenClosed() const { return releasedWhenClosed_; }
    void setReleasedWhenClosed(bool released) { releasedWhenClosed_ = released; }
    TitleVisibility titleVisibility() const { return titleVisibility_; }
    void setTitleVisibility(TitleVisibility visibility) { titleVisibility_ = visibility; }
    // Whether the accessibility interface lists the window.
    bool isAccessibilityElement() const { return accessibilityElement_; }
    void setAccessibilityElement(bool element) { accessibilityElement_ = element; }
    // Just above or below the window of that number (in front of or behind its level when
    // no such window is in), or out.
    void order(OrderingMode mode, std::uint32_t relativeTo);

    // The background, the view tree and a titled window's title bar (a transparent one shows
    // the content under it; the visible standard buttons are plain circles), into a context
    // whose transform maps the window's coordinates to pixels.
    void display(CGContext& context);

    // This program's ordered-in windows, front to back.
    static std::vector<NSWindow*> orderedWindowsFrontToBack();

    // --- The window list's view of this program's windows (read on any thread) ---
    struct ListedWindow {
        std::uint32_t windowNumber = 0;
        CGRect frame{};  // AppKit screen coordinates
        std::int32_t level = 0;
        CGFloat alpha = 1;
        bool visible = false;
        bool hasShadow = true;
        friend bool operator==(const ListedWindow&, const ListedWindow&) = default;
    };
    // Every numbered window: the ordered-in ones front to back, then the ordered-out ones. Kept
    // up to date as windows move, change level or alpha, and are ordered in or out, so the
    // window server can list them from any thread.
    static std::vector<ListedWindow> listedWindows();

    // ---- Constraint layout ----
    // Lays the content view's tree out when a view needs it, then has every view renew its
    // cursor rectangles. The end of each main-queue turn does it for a window that needs it;
    // so does display.
    void layoutIfNeeded();
    // Required constraints the last layout pass had to leave out (it never throws).
    int unsatisfiedConstraintCount() const;
    // From the views: a pass is due at the end of this main-queue turn.
    void viewNeedsLayout();

private:
    static void publishToWindowList();
    void displayTitlebar(CGContext& context);

    void giveNumber();
    void orderIn(OrderingMode mode, std::uint32_t relativeTo);
    void placeContentView();
    // Its views and its child windows without an appearance of their own re-resolve theirs.
    void noteAppearanceChange();

    CGRect frame_{};
    CGSize contentMinSize_{0, 0};
    std::uint64_t styleMask_ = borderless;
    Level level_ = Level::normal;
    std::uint64_t collectionBehavior_ = 0;
    bool opaque_ = true;
    std::optional<NSColor> backgroundColor_;
    bool hasShadow_ = true;
    bool ignoresMouseEvents_ = false;
    CGFloat alpha_ = 1;
    std::shared_ptr<const NSAppearance> appearance_;
    std::uint32_t parentNumber_ = 0;
    std::shared_ptr<NSView> contentView_;
    std::shared_ptr<NSViewController> contentViewController_;
    std::uint32_t windowNumber_ = 0;
    bool visible_ = false;
    int closeCount_ = 0;
    bool releasedWhenClosed_ = true;
    TitleVisibility titleVisibility_ = TitleVisibility::visible;
    bool accessibilityElement_ = true;
    NSWindowDelegate* delegate_ = nullptr;
    NSWindowController* windowController_ = nullptr;
    bool titlebarTransparent_ = false;
    bool movableByBackground_ = false;
    std::shared_ptr<NSButton> standardButtons_[3];
    std::weak_ptr<NSView> firstResponder_;

    // Constraint layout.
    std::unique_ptr<layout::LayoutEngine> layoutEngine_;
    bool layoutNeeded_ = true;
    bool inLayoutPass_ = false;
    bool layoutScheduled_ = false;
    // Lets a scheduled pass find out that the window is gone.
    WeakHandleFactory<NSWindow> weakHandles_{this};
};

}  // namespace quillet
