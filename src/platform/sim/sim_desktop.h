// SimDesktop: the simulated desktop around the program: the permissions, the screens and
// the dark-mode switch, the keyboard layout and type, the event taps of other processes, the
// holder of secure input, and the running applications with their windows and element
// trees, which answer the accessibility calls and post their notifications. Our own process
// is one of the applications (its real process identifier, our bundle identifier). URLs the
// program opens are recorded, never opened.
//
// The state sits behind one lock, held for one call. Notifications are main-queue jobs at
// the clock's time (after the application's notification delay) and never run under it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/while_alive.h"
#include "platform/accessibility/ax_trust.h"
#include "platform/appkit/appkit_backend.h"
#include "platform/events/cg_event.h"
#include "platform/events/events_backend.h"
#include "platform/net/url.h"
#include "platform/property_list.h"
#include "platform/sim/sim_app.h"
#include "platform/sim/sim_window_server.h"

namespace quillet {
struct NSEvent;
class NSView;
class NSWindow;
class NSStatusItem;
}  // namespace quillet

namespace quillet::sim {

class SimTerminal;

// One display, in AppKit coordinates. Without a visible frame the frame stands in, less the
// 24 pt menu bar on the primary screen.
struct ScreenSpec {
    CGRect frame{};
    std::optional<CGRect> visibleFrame{};
    CGFloat backingScaleFactor = 2;
};

class SimDesktop final : public AppKitBackend, public AccessibilityBackend, public EventsBackend {
public:
    // All granted unless a test withdraws them.
    struct Permissions {
        std::atomic<bool> accessibility{true};
        std::atomic<bool> screenRecording{true};
        // A request for screen recording grants it (nobody is asked either way).
        std::atomic<bool> screenRecordingGrantedOnRequest{false};
        std::atomic<bool> inputMonitoring{true};
    };

    // Keys typed on the desktop, routed in this order: while Secure Event Input is on, the key
    // goes straight to the frontmost application, unless a registered hot key with modifiers
    // or on a key that types no printable character matches (a plain printable hot key does
    // not fire); otherwise this process's enabled listen-only taps (in order of creation); a
    // registered hot key that matches takes the key (its action runs on the main queue) and it
    // goes no further; global monitors when the frontmost application is not ours and we are
    // trusted; when our application is frontmost, a key down goes to our key window (its
    // buttons' key equivalents, then its first responder's keyDown); else the frontmost
    // application's focused text element applies it through the
    // current layout (typing, Delete one grapheme cluster, Forward Delete, Left and Right,
    // Return and Tab in text areas, Command-A, Command-V pasting the pasteboard's string and
    // Command-Option-Shift-V pasting it as plain text), after the application's apply delay.
    // A terminal's text area hands the key to its terminal. Key-ups pass the taps and the
    // monitors. Option types the key's base or Shift level.
    class Keyboard {
    public:
        // A key-down and its key-up with these modifier flags (ModifierFlags bits).
        void press(CGKeyCode keyCode, std::uint64_t flags = 0);
        // Each character through the current layout's key and Shift ("\n" is Return, "\t"
        // Tab); characters it cannot type (or only as a dead key) go as Unicode-string events,
        // which no hot key takes.
        void type(std::string_view text);
        // One Unicode-string event carrying the whole text (an input method's commit).
        void typeAsOneEvent(std::string_view text);
        // One of the built-in layouts (KeyboardLayoutTable); throws std::invalid_argument otherwise.
        void setLayout(std::string_view inputSourceID);
        // A layout of the test's own as the current one (keys that type several scalars, or
        // nothing); it is not among the enabled layouts.
        void setLayout(KeyboardLayoutDescription layout);
        // The layouts enabled besides the current one; every built-in layout is installed.
        // Throws std::invalid_argument for an unknown identifier.
        void setEnabledLayouts(const std::vector<std::string>& inputSourceIDs);
        // The physical keyboard's type number (kKeyboardTypeANSI, ISO, JIS or any other).
        void setKeyboardType(std::uint8_t type);
        // The system reports no current layout at all.
        void removeLayout();

    private:
        friend class SimDesktop;
        explicit Keyboard(SimDesktop& desktop) : desktop_(desktop) {}
        SimDesktop& desktop_;
    };

    class Input {
    public:
        // A tap of another process, listed after those before it.
        void addForeignTap(const CGEventTapInformation& tap);
        void removeForeignTaps();
        // Reads of the tap table fail with this error (success: they work again).
        void failTapList(CGError error);
        // Tap creation answers none.
        void refuseTaps(bool refuse);
        // Every enabled tap of this process is switched off and told kCGEventTapDisabledByTimeout.
        void timeOutTaps();
        // Another process holds the combination: registering it answers false.
        void reserveHotKey(CGKeyCode keyCode, std::uint64_t modifierFlags, pid_t ownerPid);
        // Installing an event monitor answers none.
        void refuseMonitors(bool refuse);
        // CGEventSourceCreate answers none.
        void refuseEventSources(bool refuse);

    private:
        friend class SimDesktop;
        explicit Input(SimDesktop& desktop) : desktop_(desktop) {}
        SimDesktop& desktop_;
    };

    // ---- The mouse ----
    // Clicks and scrolls, at top-left screen coordinates (as the accessibility interface
    // counts them).
    class Mouse {
    public:
        struct Hit {
            // One of our windows and the view that took the click, at this location in the
            // window; or another application's element; or neither (the desktop).
            NSWindow* window = nullptr;
            NSView* view = nullptr;
            CGPoint locationInWindow{};
            SimElement* element = nullptr;
        };
        // A left click. Our windows come first, front to back: one under the point that does
        // not ignore mouse events and whose views take the click (a hitTest answering null
        // passes it through) is hit. Otherwise the other application's topmost window there:
        // the application comes to the front, and a text element takes the focus with the
        // caret at the offset nearest the point. Shown popovers hear of the click first
        // (NSPopover::noteClick). A view of ours gets mouseDown then mouseUp, with
        // NSApp.currentEvent() set to each; the mouse-up stays the current event afterwards.
        // The events carry the modifier flags (NSEvent::ModifierFlags bits) held during the
        // click. A click elsewhere reaches the global monitors of the left-mouse-down and -up
        // masks. Main thread.
        Hit click(CGPoint point, std::uint64_t modifierFlags = 0);
        // Scrolls the element's scroll area (itself or its nearest scroll-area ancestor) by dy
        // points down (negative: up), within its content: the content's frames move, and each
        // scroll bar of the area ("AXScrollBar" children) takes the new position as its
        // "AXValue" (0 at the top, 1 at the bottom) and posts "AXValueChanged". The wheel
        // reaches the scroll-wheel monitors (scrollingDeltaY −dy). Returns the distance moved.
        CGFloat scroll(SimElement& element, CGFloat dy);
        // The wheel over a point of our windows (top-left coordinates): the nearest scroll view
        // at or above the view under it scrolls by dy points down, within its document. The
        // distance moved; 0 when no window of ours with a scroll view is there. Main thread.
        CGFloat scroll(CGPoint point, CGFloat dy);
        // A click on one of our status items in the menu bar with the left or right button
        // (NSEventMaskLeftMouseUp or NSEventMaskRightMouseUp): its button's action runs when its
        // send mask has that button's bit and the item is visible. Whether it ran. Main thread.
        bool clickStatusItem(NSStatusItem& item, std::uint64_t mouseUpMask);

        // The application forgets an event of this mouse's.
        ~Mouse();

    private:
        friend class SimDesktop;
        explicit Mouse(SimDesktop& desktop) : desktop_(desktop) {}
        void deliver(NSView& view, const NSEvent& down, const NSEvent& up);
        SimDesktop& desktop_;
        // The last event delivered to our windows, which NSApp.currentEvent() points at.
        std::shared_ptr<NSEvent> lastEvent_;
    };
    Mouse& mouse() { return mouse_; }

    SimDesktop();
    ~SimDesktop() override;
    SimDesktop(const SimDesktop&) = delete;
    SimDesktop& operator=(const SimDesktop&) = delete;

    Permissions& permissions() { return permissions_; }
    // Requests for the accessibility and screen-recording permissions, counted; nobody is asked.
    int trustPrompts() const;
    int screenCaptureRequests() const;
    // System beeps (NSBeep) so far.
    int beepCount() const;

    // Primary first; an empty list is a machine without a display.
    void setScreens(const std::vector<ScreenSpec>& screens);
    void setDarkMode(bool dark);

    Keyboard& keyboard() { return keyboard_; }
    Input& input() { return input_; }

    // A running application; the reference stays valid for the desktop's life.
    SimApp& launch(const AppSpec& shape);
    // An installed application: a bundle folder under the home's "Applications" with
    // "Contents/Info.plist" (CFBundleIdentifier, CFBundleName and, when given, CFBundleVersion).
    // The workspace finds it by identifier; launch it with this path as its bundle URL. Returns
    // the folder.
    std::string installApplication(const std::string& bundleIdentifier, const std::string& name,
                                   std::optional<std::string> bundleVersion = std::nullopt);
    // The same with the rest of a bundle's shape: an icon (written as
    // "Contents/Resources/<name>.png" and named by "CFBundleIconFile"), and the binary
    // Info.plist form instead of the XML one.
    struct InstalledBundleShape {
        std::optional<CGImage> icon = std::nullopt;
        bool binaryInfoPlist = false;
    };
    std::string installApplication(const std::string& bundleIdentifier, const std::string& name,
                                   std::optional<std::string> bundleVersion, const InstalledBundleShape& shape);
    // Removes the bundle folder; the workspace no longer finds the application (unless a
    // running one was launched with its identifier and a bundle URL).
    void uninstallApplication(const std::string& bundleIdentifier);
    // Makes it frontmost: the previous one posts "AXApplicationDeactivated", the workspace its
    // activation notification, the new one "AXApplicationActivated", then
    // "AXFocusedWindowChanged" and "AXFocusedUIElementChanged" for its focus. Its windows come
    // to the front of their layers, in their order. A hidden application is shown first.
    void activate(SimApp& app);
    // Its windows leave the screen: it posts "AXApplicationHidden", the workspace its hide
    // notification; when it was frontmost, the application active before it takes over (ours
    // when there is none).
    void hide(SimApp& app);
    // Its windows come back: "AXApplicationShown" and the workspace's unhide notification.
    void unhide(SimApp& app);
    // The application ends: observed elements post "AXUIElementDestroyed" first; afterwards
    // every call on its elements fails with kAXErrorInvalidUIElement and it is no longer found
    // by its process identifier. When it was frontmost, the one active before it takes over.
    void terminate(SimApp& app);
    // Our own process.
    SimApp& ownApplication() { return *apps_.front(); }
    SimApp& frontmost();
    // AXObserverCreate for this pid fails.
    void failObserverCreation(pid_t pid);
    // Registrations of the notification on the application's elements whose observer is still
    // held (an observer's last release ends its registrations).
    int registrationCount(pid_t pid, const std::string& notification) const;

    // Recorders.
    struct AXWrite {
        pid_t pid;
        std::uint64_t node;
        std::string attribute;
        CFType value;
    };
    // Attribute reads (AXUIElementCopyAttributeValue) of an application's elements.
    int readCount(pid_t pid, const std::string& attribute) const;
    int readCount(pid_t pid) const;
    // The UTF-16 units of all the text those reads answered (values, strings and attributed
    // strings for ranges and text-marker ranges), so that a test sees how much was read.
    std::int64_t textUnitsRead(pid_t pid) const;
    void clearReadCounts();
    std::vector<AXWrite> writes() const;
    // The workspace notifications posted, by name and process identifier, in order.
    std::vector<std::pair<std::string, pid_t>> workspaceNotifications() const;
    // Accessibility handles whose last reference went off the main thread (AXReleaseLog).
    int releasesOffMain() const;
    // The window numbers of the windows on screen, front to back: by layer (higher in
    // front), then the one ordered in last first. Hidden applications and minimised windows
    // have none on screen.
    std::vector<std::uint32_t> windowNumbersFrontToBack() const;

    // Draws the windows and answers the capture calls.
    SimWindowServer& windowServer() { return *windowServer_; }

    // Secure Event Input held by another process, scripted: on with this holder, whose pid
    // the session dictionary names as a number (any value, 0 and below included); none (the
    // default) turns it off. Independently, a secure field that has the focus in the frontmost
    // application holds it for that application until the focus or the activation moves on;
    // such a field comes first.
    void setSecureInput(std::optional<pid_t> holder);
    // Secure input on with the session's kCGSSessionSecureInputPID entry exactly this (a text,
    // say); none leaves the entry out.
    void setSecureInputHolderEntry(std::optional<PropertyList> entry);

    // Every event posted with CGEventPost or CGEventPostToPid, in order.
    struct PostedEvent {
        std::optional<CGEventTapLocation> tap;  // posted at a tap
        std::optional<pid_t> pid;               // posted to this process
        CGEventType type = kCGEventNull;
        CGKeyCode keyCode = 0;
        CGEventFlags flags = 0;
        std::u16string unicodeString;
        Clock::time_point time{};
        // The application it was handed to: the process posted to while it runs, the frontmost
        // other application for a tap (none when a hot key took it or ours was frontmost).
        std::optional<pid_t> receivedBy;
        bool keyDown() const { return type == kCGEventKeyDown; }
    };
    std::vector<PostedEvent> postedEvents() const;
    void clearPostedEvents();
    // Every paste a field performed (Command-V and its plain-text form), in order: the
    // application, whether it was the plain-text form, and what it inserted (smart insert's
    // space included; none when the pasteboard held no string).
    struct Paste {
        pid_t pid = 0;
        bool plainText = false;
        std::optional<std::string> inserted;
    };
    std::vector<Paste> pastes() const;
    // Every key-down an application's focused element was handed, in order, whether the
    // element applied it or not (a text field takes no Tab): the application and the key.
    struct DeliveredKey {
        pid_t pid = 0;
        CGKeyCode keyCode = 0;
        CGEventFlags flags = 0;
    };
    std::vector<DeliveredKey> deliveredKeys() const;

    // Every URL the program opened, in order.
    std::vector<URL> openedURLs() const;
    void clearOpenedURLs();
    // No application takes URLs: opening one answers false and records nothing.
    void refuseURLs(bool refuse);

    // AppKitBackend
    std::vector<ScreenDescription> screens() override;
    bool isDarkMode() override;
    bool screenCaptureAccess() override;
    void recordScreenCaptureRequest() override;
    std::optional<RunningApplicationDescription> runningApplication(pid_t processIdentifier) override;
    bool openURL(const URL& url) override;
    std::vector<RunningApplicationDescription> runningApplications() override;
    std::optional<pid_t> frontmostApplication() override;
    std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) override;
    bool activateApplication(pid_t processIdentifier) override;
    std::optional<CGImage> windowListCreateImage(const CGRect& screenBounds, std::uint32_t listOption,
                                                 std::uint32_t windowID, std::uint32_t imageOption) override;
    std::optional<std::vector<WindowDescription>> windowList() override;
    std::optional<std::vector<WindowDescription>> shareableWindows() override;
    std::optional<CGImage> windowScreenshot(std::uint32_t windowID, std::size_t width, std::size_t height,
                                            bool opaque) override;
    void beep() override;
    // AccessibilityBackend
    bool isProcessTrusted() override;
    void recordTrustPrompt() override;
    AXError copyAttributeValue(const AXUIElement& element, const std::string& attribute, CFType& out) override;
    AXError copyAttributeNames(const AXUIElement& element, std::vector<std::string>& out) override;
    AXError getAttributeValueCount(const AXUIElement& element, const std::string& attribute,
                                   std::int64_t& count) override;
    AXError isAttributeSettable(const AXUIElement& element, const std::string& attribute, bool& settable) override;
    AXError setAttributeValue(const AXUIElement& element, const std::string& attribute, const CFType& value) override;
    AXError copyParameterizedAttributeValue(const AXUIElement& element, const std::string& attribute,
                                            const CFType& parameter, CFType& out) override;
    AXError copyParameterizedAttributeNames(const AXUIElement& element, std::vector<std::string>& out) override;
    AXError copyActionNames(const AXUIElement& element, std::vector<std::string>& out) override;
    AXError copyActionDescription(const AXUIElement& element, const std::string& action, std::string& out) override;
    AXError performAction(const AXUIElement& element, const std::string& action) override;
    AXError copyElementAtPosition(const AXUIElement& application, float x, float y, AXUIElement& out) override;
    AXError getWindow(const AXUIElement& element, std::uint32_t& windowNumber) override;
    AXError createObserver(pid_t pid, AXObserverCallback callback, AXObserver& out) override;
    AXError addNotification(const AXObserver& observer, const AXUIElement& element, const std::string& notification,
                            std::weak_ptr<void> refcon) override;
    AXError removeNotification(const AXObserver& observer, const AXUIElement& element,
                               const std::string& notification) override;
    // EventsBackend
    CGError eventTapList(std::vector<CGEventTapInformation>& taps) override;
    KeyboardLayoutDescription currentKeyboardLayout() override;
    std::uint8_t keyboardType() override;
    bool secureEventInputEnabled() override;
    std::optional<PropertyList::Dictionary> sessionDictionary() override;
    bool allowsEventSources() override;
    // Typed keys and mouse clicks; posted events count in the combined state only.
    std::uint32_t inputEventCount(CGEventSourceStateID stateID, CGEventType eventType) override;
    void postEvent(std::optional<CGEventTapLocation> tap, std::optional<pid_t> pid, const CGEvent& event) override;
    std::vector<InstalledKeyboardLayout> keyboardLayouts() override;
    bool allowsEventTaps() override;
    bool allowsEventMonitors() override;
    bool isHotKeyReserved(CGKeyCode keyCode, std::uint64_t modifierFlags) override;

private:
    friend class SimTerminal;
    // A key-down as it reaches an application.
    struct ArrivedKey {
        CGKeyCode keyCode = 0;
        std::uint64_t flags = 0;
        std::u16string text;  // the event's string, else what the key types
        bool unicodeEvent = false;
    };
    // One key-down and key-up; a given text makes it a Unicode-string event.
    void routeKey(CGKeyCode keyCode, std::uint64_t flags, const std::u16string* unicodeText);
    // One key event from the routing's step that follows secure input (typed keys start at
    // secure input, posted ones after it). An event that carries no string gets what its key
    // types. Returns the application it was handed to.
    std::optional<pid_t> routeEvent(CGEvent event, bool carriesString, bool typed);
    // While our application is frontmost: a key down goes to our key window (its key
    // equivalents, then its first responder), on the main queue.
    void deliverToOwnKeyWindow(const NSEvent& event);
    // Hands a key-down to the application, at once or after its apply delay.
    void deliverToApp(pid_t pid, ArrivedKey key);
    // The application's focused element applies the key (its terminal, when it is one).
    void applyToApp(pid_t pid, const ArrivedKey& key);
    // The application whose focused secure field holds secure input now, if any.
    std::optional<pid_t> fieldSecureInputHolderLocked();
    bool secureInputOnLocked();
    friend class SimElement;
    friend class SimWindow;
    friend class SimApp;
    friend class SimTextModel;
    friend class SimWindowServer;

    // What one call names, resolved under the lock.
    struct Target {
        bool systemWide = false;
        SimApp* app = nullptr;          // its application (the frontmost for the system-wide element)
        SimElement* element = nullptr;  // none for the application and system-wide elements
    };
    struct Registration {
        std::weak_ptr<detail::AXObserverCore> observer;
        pid_t pid;
        std::uint64_t node;
        std::string notification;
        std::weak_ptr<void> refcon;
    };
    // A call on an element: trust, the target's validity and the application's response
    // time and hang, then `answer` under the lock.
    template <class F>
    AXError call(const AXUIElement& element, bool countRead, const std::string& attribute, F&& answer);
    AXError resolve(const AXUIElement& element, Target& target);
    SimApp* liveApp(pid_t pid);
    SimElement* liveNode(std::uint64_t node);
    AXError readAttribute(const Target& target, const std::string& attribute, CFType& out);
    std::vector<std::string> attributeNames(const Target& target);
    // The text-marker answers (sim_text_markers.cpp); kAXErrorParameterizedAttributeUnsupported
    // for a name that is no text-marker attribute.
    static bool isTextMarkerAttribute(const std::string& attribute);
    AXError textMarkerAttribute(SimElement& asked, const std::string& attribute, const CFType& parameter, CFType& out);
    // The caret rectangle of the field an element draws the caret of, when it draws one.
    std::optional<CGRect> drawnCaretRect(const SimElement& element);
    SimElement& addNode(SimApp& app, std::uint64_t parent, const ElementSpec& shape, bool window);
    void collectSubtree(std::uint64_t node, std::vector<std::uint64_t>& out);
    // Queues the notification for the observers registered now (the lock is held).
    void postLocked(pid_t pid, std::uint64_t node, const std::string& notification);
    void postWorkspaceLocked(const std::string& name, pid_t pid);
    void activateLocked(SimApp& app);
    void terminateLocked(SimApp& app);
    void unhideLocked(SimApp& app);
    // After the frontmost application hid or ended: the one active before it, else ours.
    void activateNextLocked(const SimApp& leaving);
    // Moves the window to the front of its layer.
    void orderFrontLocked(std::uint64_t window);
    void raiseLocked(SimWindow& window);
    bool onScreenLocked(const SimElement& window);
    // On-screen windows front to back, of one application or (none) of all.
    std::vector<SimWindow*> windowsFrontToBackLocked(const SimApp* app);
    AXUIElement handleFor(pid_t pid, std::uint64_t node) const;
    // A focus inside web content that the application exposes only with the enhanced
    // interface, while neither attribute is on.
    bool focusHiddenLocked(const SimApp& app);

    mutable std::mutex mutex_;
    Permissions permissions_;
    int trustPrompts_ = 0;
    int screenCaptureRequests_ = 0;
    int beeps_ = 0;
    std::vector<ScreenDescription> screens_;
    bool darkMode_ = false;
    std::optional<KeyboardLayoutDescription> layout_;
    std::vector<std::string> enabledLayouts_;
    bool refuseTaps_ = false;
    bool refuseMonitors_ = false;
    std::map<std::pair<CGKeyCode, std::uint64_t>, pid_t> reservedHotKeys_;
    std::uint8_t keyboardType_;
    std::vector<CGEventTapInformation> foreignTaps_;
    CGError tapListError_ = CGError::success;
    std::uint32_t nextTapID_ = 1;
    bool scriptedSecureInput_ = false;
    std::optional<PropertyList> scriptedSecureInputEntry_;
    bool refuseEventSources_ = false;
    std::vector<PostedEvent> postedEvents_;
    std::vector<Paste> pastes_;
    std::vector<DeliveredKey> deliveredKeys_;
    // Key codes whose key-down a hot key took: their key-ups stop there too.
    std::set<CGKeyCode> keysTakenByHotKeys_;
    // Key downs and left mouse downs: the person's, and those posted.
    std::uint32_t typedKeyDowns_ = 0;
    std::uint32_t clicks_ = 0;
    std::uint32_t postedKeyDowns_ = 0;
    // Terminals by the node of their text area.
    std::map<std::uint64_t, SimTerminal*> terminals_;
    std::vector<URL> openedURLs_;
    bool refuseURLs_ = false;
    std::deque<std::unique_ptr<SimApp>> apps_;
    std::map<std::string, std::string> installedApplications_;  // bundle identifier to folder
    pid_t nextPid_ = 1000;
    std::unordered_map<std::uint64_t, std::unique_ptr<SimElement>> nodes_;
    std::uint64_t nextNode_ = 1;
    std::uint32_t nextWindowNumber_ = 100;
    SimApp* frontmost_ = nullptr;
    // Least recently active first.
    std::vector<SimApp*> activationOrder_;
    // Every window, front to back.
    std::vector<std::uint64_t> windowOrder_;
    std::vector<Registration> registrations_;
    std::set<pid_t> failObserverCreation_;
    std::map<std::pair<pid_t, std::string>, int> readCounts_;
    std::map<pid_t, std::int64_t> textUnitsRead_;
    void noteTextRead(pid_t pid, const CFType& answer);
    std::vector<AXWrite> writes_;
    std::vector<std::pair<std::string, pid_t>> workspaceNotifications_;
    // Jobs queued for the main queue go through it, so that none reaches a desktop that is gone.
    WeakHandleFactory<SimDesktop> weakHandles_{this};
    Keyboard keyboard_{*this};
    Input input_{*this};
    Mouse mouse_{*this};
    std::unique_ptr<SimWindowServer> windowServer_ = std::make_unique<SimWindowServer>(*this);
};

}  // namespace quillet::sim
