/*
 * Holds the state of a simulated desktop and answers platform calls from it. Setters, including
 * those of the Keyboard and Input parts, script the state; getters hand back copies of what was
 * recorded. Public methods mostly take the one mutex and pass on to methods ending in Locked,
 * which expect it to be held. When the front application hides or ends, activateNextLocked picks a
 * successor and activateLocked updates the front, the activation order and the window order before
 * it posts notices. Our own application is the first entry of apps_ and the fallback when no other
 * qualifies.
 */
#include "platform/sim/sim_desktop.h"

#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "platform/accessibility/ax_names.h"
#include "platform/appkit/ns_window.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/concurrency/executor.h"
#include "platform/events/event_routing.h"
#include "platform/events/keyboard_type.h"
#include "platform/events/secure_event_input.h"
#include "platform/events/shortcuts/shortcut.h"
#include "platform/events/text_input_source.h"
#include "platform/property_list.h"
#include "platform/sim/sim_keyboard_layouts.h"
#include "platform/system/bundle.h"
#include "platform/system/directories.h"
#include "platform/system/files.h"

namespace quillet::sim {

namespace {
// Taken off the first screen's height when its visible frame is not given.
constexpr CGFloat kMenuBarHeight = 24;
}  // namespace

// Starts with the US layout and with our application under the real process identifier. It must be
// the first one added, because apps_.front() stands for ours in the rest of the class.
SimDesktop::SimDesktop() : screens_{AppKitBackend::defaultScreen()}, keyboardType_(kKeyboardTypeANSI) {
    const auto us = KeyboardLayoutTable::find("com.apple.keylayout.US");
    layout_ = KeyboardLayoutDescription{std::string(us->inputSourceID), std::string(us->localizedName),
                                        builtInKeyLayout(us->inputSourceID)};
    apps_.push_back(std::unique_ptr<SimApp>(
        new SimApp(*this, ::getpid(), AppSpec{.bundleIdentifier = std::string(kBundleIdentifier), .name = "Quillet"},
                   Date::now())));
    // Ours starts frontmost and opens the activation order, so there is an application to go back
    // to before any other was activated.
    frontmost_ = apps_.front().get();
    activationOrder_.push_back(frontmost_);
}

SimDesktop::~SimDesktop() = default;

int SimDesktop::trustPrompts() const {
    std::lock_guard lock(mutex_);
    return trustPrompts_;
}

int SimDesktop::screenCaptureRequests() const {
    std::lock_guard lock(mutex_);
    return screenCaptureRequests_;
}

// Replaces all screens and numbers them from 1 in the order given. Two screens 800 high without
// visible frames get visible heights of 776 and 800, since the menu bar is taken off the first
// alone. A visible frame that is given is used as it is.
void SimDesktop::setScreens(const std::vector<ScreenSpec>& screens) {
    std::vector<ScreenDescription> descriptions;
    std::uint32_t displayID = 1;
    for (const auto& shape : screens) {
        CGRect visible = shape.frame;
        if (shape.visibleFrame) {
            visible = *shape.visibleFrame;
        } else if (descriptions.empty()) {
            visible.size.height -= kMenuBarHeight;
        }
        descriptions.push_back(ScreenDescription{shape.frame, visible, shape.backingScaleFactor,
                                                 "Display " + std::to_string(displayID), displayID});
        ++displayID;
    }
    // The list is built without the lock, which is needed just for the swap.
    std::lock_guard lock(mutex_);
    screens_ = std::move(descriptions);
}

void SimDesktop::setDarkMode(bool dark) {
    {
        std::lock_guard lock(mutex_);
        // Setting the same mode again tells nobody.
        if (darkMode_ == dark) return;
        darkMode_ = dark;
    }
    // Our views hear of it on the main thread, as the platform tells them.
    if (isMainThread()) {
        // Called after the lock is released, so that a view asking isDarkMode() in response can
        // take it.
        NSWindow::noteSystemAppearanceChange();
    } else {
        mainQueue().enqueue([] { NSWindow::noteSystemAppearanceChange(); });
    }
}

void SimDesktop::Keyboard::setLayout(std::string_view inputSourceID) {
    const auto entry = KeyboardLayoutTable::find(inputSourceID);
    // Thrown before anything changes, so an unknown identifier leaves the current layout in place.
    if (!entry) throw std::invalid_argument("no built-in keyboard layout " + std::string(inputSourceID));
    std::lock_guard lock(desktop_.mutex_);
    desktop_.layout_ = KeyboardLayoutDescription{std::string(entry->inputSourceID), std::string(entry->localizedName),
                                                 builtInKeyLayout(entry->inputSourceID)};
}

// Takes any description without looking it up. One whose identifier is not built in becomes the
// current layout but does not appear in keyboardLayouts(), which lists the built-in table.
void SimDesktop::Keyboard::setLayout(KeyboardLayoutDescription layout) {
    std::lock_guard lock(desktop_.mutex_);
    desktop_.layout_ = std::move(layout);
}

// All identifiers are checked before the list is replaced, so one bad entry leaves the old list
// whole.
void SimDesktop::Keyboard::setEnabledLayouts(const std::vector<std::string>& inputSourceIDs) {
    for (const auto& id : inputSourceIDs) {
        if (!KeyboardLayoutTable::find(id)) throw std::invalid_argument("no built-in keyboard layout " + id);
    }
    std::lock_guard lock(desktop_.mutex_);
    desktop_.enabledLayouts_ = inputSourceIDs;
}

void SimDesktop::Keyboard::setKeyboardType(std::uint8_t type) {
    std::lock_guard lock(desktop_.mutex_);
    desktop_.keyboardType_ = type;
}

// From here currentKeyboardLayout() answers with an empty description, and keyboardLayouts() with
// an empty list unless some layouts were enabled.
void SimDesktop::Keyboard::removeLayout() {
    std::lock_guard lock(desktop_.mutex_);
    desktop_.layout_.reset();
}

void SimDesktop::Input::addForeignTap(const CGEventTapInformation& tap) {
    std::lock_guard lock(desktop_.mutex_);
    CGEventTapInformation entry = tap;
    // Zero asks for the next free number; another identifier is kept as given and not compared
    // with those in the list.
    if (entry.eventTapID == 0) entry.eventTapID = desktop_.nextTapID_++;
    desktop_.foreignTaps_.push_back(entry);
}

void SimDesktop::Input::removeForeignTaps() {
    std::lock_guard lock(desktop_.mutex_);
    desktop_.foreignTaps_.clear();
}

// The error stays in force for eventTapList() until this is called with CGError::success.
void SimDesktop::Input::failTapList(CGError error) {
    std::lock_guard lock(desktop_.mutex_);
    desktop_.tapListError_ = error;
}

void SimDesktop::Input::refuseTaps(bool refuse) {
    std::lock_guard lock(desktop_.mutex_);
    desktop_.refuseTaps_ = refuse;
}

void SimDesktop::Input::timeOutTaps() { EventRouting::timeOutTaps(); }

void SimDesktop::Input::reserveHotKey(CGKeyCode keyCode, std::uint64_t modifierFlags, pid_t ownerPid) {
    std::lock_guard lock(desktop_.mutex_);
    // Reduced to the same modifiers as in isHotKeyReserved(), or the lookup would miss. Reserving
    // the same combination again replaces the owner.
    desktop_.reservedHotKeys_[{keyCode, modifierFlags & Shortcut::kKeptModifiers}] = ownerPid;
}

void SimDesktop::Input::refuseMonitors(bool refuse) {
    std::lock_guard lock(desktop_.mutex_);
    desktop_.refuseMonitors_ = refuse;
}

void SimDesktop::Input::refuseEventSources(bool refuse) {
    std::lock_guard lock(desktop_.mutex_);
    desktop_.refuseEventSources_ = refuse;
}

// Adds the application and tells the workspace, but does not bring it to the front or enter it in
// the activation order. The reference stays good as more are launched, since the list holds
// pointers.
SimApp& SimDesktop::launch(const AppSpec& shape) {
    std::lock_guard lock(mutex_);
    // The argument of value_or is evaluated in either case, so a given identifier uses up a number
    // too: with the counter at 500, a launch that asks for 42 gets 42 and the next one without a
    // wish gets 501.
    const pid_t pid = shape.pid.value_or(nextPid_++);
    apps_.push_back(std::unique_ptr<SimApp>(new SimApp(*this, pid, shape, shape.launchDate.value_or(Date::now()))));
    postWorkspaceLocked(NSWorkspaceDidLaunchApplicationNotification, pid);
    return *apps_.back();
}

void SimDesktop::activate(SimApp& app) {
    std::lock_guard lock(mutex_);
    activateLocked(app);
}

// Makes the application frontmost, brings its windows forward and posts the notices. An ended
// application is ignored, and one that is already frontmost is shown if hidden but otherwise left
// alone.
void SimDesktop::activateLocked(SimApp& app) {
    if (app.terminated_) return;
    // Comes before the frontmost check because ours can be hidden and still frontmost; the other
    // way round, activating it would not show it.
    unhideLocked(app);
    if (frontmost_ == &app) return;
    SimApp* previous = frontmost_;
    frontmost_ = &app;
    // Taken out before it is added, so each application stands in the order once, with the latest
    // at the end.
    std::erase(activationOrder_, &app);
    activationOrder_.push_back(&app);
    // Back to front, so that the application's windows keep their order among themselves.
    std::vector<std::uint64_t> own;
    for (const auto w : windowOrder_) {
        if (const SimElement* window = liveNode(w); window && &window->app_ == &app) own.push_back(w);
    }
    // With C, B, A on screen and A and B belonging to the application, A goes first and gives A,
    // C, B, then B gives B, A, C. Going front to back would end with A before B.
    for (auto it = own.rbegin(); it != own.rend(); ++it) orderFrontLocked(*it);
    // terminateLocked clears frontmost_ before it comes here, so an application that ended gets no
    // deactivation notice.
    if (previous && !previous->terminated_) {
        postLocked(previous->pid_, AXUIElement::applicationNode(previous->pid_),
                   NSAccessibilityApplicationDeactivatedNotification);
    }
    // The old front is told first, then the workspace, then the new front; observers see this
    // order.
    postWorkspaceLocked(NSWorkspaceDidActivateApplicationNotification, app.pid_);
    postLocked(app.pid_, AXUIElement::applicationNode(app.pid_), NSAccessibilityApplicationActivatedNotification);
    // The remembered window may have been removed since, and then there is nothing to report; the
    // same holds for the focused element below.
    if (liveNode(app.focusedWindow_)) {
        postLocked(app.pid_, app.focusedWindow_, NSAccessibilityFocusedWindowChangedNotification);
    }
    if (liveNode(app.focused_)) postLocked(app.pid_, app.focused_, NSAccessibilityFocusedUIElementChangedNotification);
}

// Walks the activation order from the latest back and takes the first application that is neither
// leaving, ended nor hidden. With ours, Mail and TextEdit activated in that order and TextEdit
// leaving, Mail is chosen, or ours if Mail is hidden.
void SimDesktop::activateNextLocked(const SimApp& leaving) {
    for (auto it = activationOrder_.rbegin(); it != activationOrder_.rend(); ++it) {
        SimApp* candidate = *it;
        if (candidate != &leaving && !candidate->terminated_ && !candidate->hidden_) {
            activateLocked(*candidate);
            return;
        }
    }
    // Reached when nobody qualified, for example because ours is hidden as well; activating it
    // shows it again. If ours is the one leaving, the front stays as it is.
    if (&leaving != apps_.front().get()) activateLocked(*apps_.front());
}

// Windows are not taken out of windowOrder_: onScreenLocked leaves them out while the flag is set,
// so they come back in their old places.
void SimDesktop::hide(SimApp& app) {
    std::lock_guard lock(mutex_);
    if (app.terminated_ || app.hidden_) return;
    app.hidden_ = true;
    postLocked(app.pid_, AXUIElement::applicationNode(app.pid_), NSAccessibilityApplicationHiddenNotification);
    postWorkspaceLocked(NSWorkspaceDidHideApplicationNotification, app.pid_);
    // Comes last, so that the hiding is reported before the change of front it causes.
    if (frontmost_ == &app) activateNextLocked(app);
}

void SimDesktop::unhide(SimApp& app) {
    std::lock_guard lock(mutex_);
    unhideLocked(app);
}

// Posts the notices only on a real change and leaves the front alone. activateLocked relies on it
// doing nothing for an application that is not hidden.
void SimDesktop::unhideLocked(SimApp& app) {
    if (app.terminated_ || !app.hidden_) return;
    app.hidden_ = false;
    postLocked(app.pid_, AXUIElement::applicationNode(app.pid_), NSAccessibilityApplicationShownNotification);
    postWorkspaceLocked(NSWorkspaceDidUnhideApplicationNotification, app.pid_);
}

void SimDesktop::terminate(SimApp& app) {
    std::lock_guard lock(mutex_);
    terminateLocked(app);
}

void SimDesktop::terminateLocked(SimApp& app) {
    if (app.terminated_) return;
    // A set, so a node watched by several observers is posted for once; it also keeps the posting
    // apart from the walk over the registrations.
    std::set<std::uint64_t> observed;
    for (const auto& r : registrations_) {
        if (r.pid == app.pid_ && !r.observer.expired()) observed.insert(r.node);
    }
    // Posted before the application is marked as ended, while its nodes still belong to a running
    // one.
    for (const auto node : observed) postLocked(app.pid_, node, NSAccessibilityUIElementDestroyedNotification);
    app.terminated_ = true;
    std::erase(activationOrder_, &app);
    postWorkspaceLocked(NSWorkspaceDidTerminateApplicationNotification, app.pid_);
    if (frontmost_ == &app) {
        // Cleared first, so that activateLocked has no previous application to deactivate. If ours
        // ends with nobody to follow, this stays null.
        frontmost_ = nullptr;
        activateNextLocked(app);
    }
}

// Moves a window to the front of its layer and leaves higher layers ahead of it. The node must be
// a window's, because it is cast without a check; an unknown one is ignored.
void SimDesktop::orderFrontLocked(std::uint64_t window) {
    const auto it = nodes_.find(window);
    if (it == nodes_.end()) return;
    const int layer = static_cast<const SimWindow&>(*it->second).layer_;
    // Removed before the search, or the window could be found as its own neighbour and the
    // position would be lost by the removal.
    std::erase(windowOrder_, window);
    // The order is by layer, highest first: the window goes before the first of its layer.
    const auto at = std::find_if(windowOrder_.begin(), windowOrder_.end(), [&](std::uint64_t w) {
        const auto other = nodes_.find(w);
        // Equal layers match too, which puts the window ahead of its peers. Raising B of layer 0
        // in P, C, B, A with P in layer 3 passes over P and stops at C, giving P, B, C, A. A node
        // that is gone also counts as a place to insert.
        return other == nodes_.end() || static_cast<const SimWindow&>(*other->second).layer_ <= layer;
    });
    // When every other window lies in a higher layer, the position is the end and the window goes
    // to the back.
    windowOrder_.insert(at, window);
}

// Brings the window forward and makes it its application's focused window, with a notice when that
// changed. It does not activate the application, so a window can come to the front while another
// application stays frontmost.
void SimDesktop::raiseLocked(SimWindow& window) {
    if (!liveNode(window.node_)) return;
    orderFrontLocked(window.node_);
    SimApp& app = window.app_;
    if (app.focusedWindow_ != window.node_) {
        app.focusedWindow_ = window.node_;
        postLocked(app.pid_, window.node_, NSAccessibilityFocusedWindowChangedNotification);
    }
}

// Takes any element but casts it to a window, so callers must pass one from the window order.
bool SimDesktop::onScreenLocked(const SimElement& window) {
    return !window.app_.hidden_ && !static_cast<const SimWindow&>(window).minimized_;
}

// Null stands for the windows of all applications. Nodes that are no longer live are skipped, so
// the order may hold removed windows without harm to the result.
std::vector<SimWindow*> SimDesktop::windowsFrontToBackLocked(const SimApp* app) {
    std::vector<SimWindow*> out;
    for (const auto w : windowOrder_) {
        SimElement* window = liveNode(w);
        if (!window || (app && &window->app_ != app) || !onScreenLocked(*window)) continue;
        out.push_back(static_cast<SimWindow*>(window));
    }
    return out;
}

std::vector<std::uint32_t> SimDesktop::windowNumbersFrontToBack() const {
    std::lock_guard lock(mutex_);
    std::vector<std::uint32_t> out;
    // The helper is not const, hence the cast; it builds its list without changing the order.
    for (const SimWindow* w : const_cast<SimDesktop*>(this)->windowsFrontToBackLocked(nullptr)) {
        out.push_back(w->windowNumber_);
    }
    return out;
}

SimApp& SimDesktop::frontmost() {
    std::lock_guard lock(mutex_);
    // Falls back to ours when nobody is frontmost, where frontmostApplication() answers with
    // nothing instead.
    return frontmost_ ? *frontmost_ : *apps_.front();
}

void SimDesktop::failObserverCreation(pid_t pid) {
    std::lock_guard lock(mutex_);
    failObserverCreation_.insert(pid);
}

int SimDesktop::readCount(pid_t pid, const std::string& attribute) const {
    std::lock_guard lock(mutex_);
    const auto it = readCounts_.find({pid, attribute});
    return it == readCounts_.end() ? 0 : it->second;
}

int SimDesktop::readCount(pid_t pid) const {
    std::lock_guard lock(mutex_);
    int total = 0;
    // Adds up all attributes of the one process: 3 reads of one and 2 of another give 5.
    for (const auto& [key, count] : readCounts_) total += key.first == pid ? count : 0;
    return total;
}

std::int64_t SimDesktop::textUnitsRead(pid_t pid) const {
    std::lock_guard lock(mutex_);
    const auto it = textUnitsRead_.find(pid);
    return it == textUnitsRead_.end() ? 0 : it->second;
}

void SimDesktop::clearReadCounts() {
    std::lock_guard lock(mutex_);
    readCounts_.clear();
    textUnitsRead_.clear();
}

std::vector<SimDesktop::AXWrite> SimDesktop::writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

std::vector<std::pair<std::string, pid_t>> SimDesktop::workspaceNotifications() const {
    std::lock_guard lock(mutex_);
    return workspaceNotifications_;
}

// Creates the element and then its children, depth first, without taking the lock itself. A window
// gets a number of its own, and the elements below take over their parent's. New windows are
// listed with the application here, but their place in windowOrder_ is not set.
SimElement& SimDesktop::addNode(SimApp& app, std::uint64_t parent, const ElementSpec& shape, bool window) {
    const std::uint64_t node = nextNode_++;
    ElementSpec own = shape;
    // The children become nodes of their own below, so the element's copy of the description does
    // not keep them.
    own.children.clear();
    std::unique_ptr<SimElement> element(window ? new SimWindow(*this, app, node, std::move(own))
                                               : new SimElement(*this, app, node, std::move(own)));
    element->parent_ = parent;
    if (window) {
        element->windowNumber_ = nextWindowNumber_++;
        app.windows_.push_back(node);
    } else if (SimElement* p = liveNode(parent)) {
        element->windowNumber_ = p->windowNumber_;
        p->children_.push_back(node);
    }
    SimElement& added = *element;
    nodes_.emplace(node, std::move(element));
    // Needs this node to be in nodes_ already, since each child looks up its parent there.
    for (const auto& child : shape.children) addNode(app, node, child, false);
    return added;
}

void SimDesktop::collectSubtree(std::uint64_t node, std::vector<std::uint64_t>& out) {
    // Children lists are the real tree (a scripted parent cycle only changes "AXParent").
    out.push_back(node);
    // The node was added to the list above, so one that is no longer stored is still part of the
    // result, without descendants.
    const auto it = nodes_.find(node);
    if (it == nodes_.end()) return;
    for (const auto c : it->second->children_) collectSubtree(c, out);
}

void SimDesktop::setSecureInput(std::optional<pid_t> holder) {
    std::lock_guard lock(mutex_);
    // With a process given, secure input is on and that process is the holder; without one the
    // scripted state is off, though a focused secure field can still turn it on.
    scriptedSecureInput_ = holder.has_value();
    scriptedSecureInputEntry_.reset();
    if (holder) scriptedSecureInputEntry_ = PropertyList(*holder);
}

// Turns secure input on with any entry as the holder. An empty one gives the state in which input
// is secure but the session names nobody.
void SimDesktop::setSecureInputHolderEntry(std::optional<PropertyList> entry) {
    std::lock_guard lock(mutex_);
    scriptedSecureInput_ = true;
    scriptedSecureInputEntry_ = std::move(entry);
}

std::vector<SimDesktop::PostedEvent> SimDesktop::postedEvents() const {
    std::lock_guard lock(mutex_);
    return postedEvents_;
}

void SimDesktop::clearPostedEvents() {
    std::lock_guard lock(mutex_);
    postedEvents_.clear();
}

std::vector<SimDesktop::Paste> SimDesktop::pastes() const {
    std::lock_guard lock(mutex_);
    return pastes_;
}

std::vector<SimDesktop::DeliveredKey> SimDesktop::deliveredKeys() const {
    std::lock_guard lock(mutex_);
    return deliveredKeys_;
}

std::vector<URL> SimDesktop::openedURLs() const {
    std::lock_guard lock(mutex_);
    return openedURLs_;
}

void SimDesktop::clearOpenedURLs() {
    std::lock_guard lock(mutex_);
    openedURLs_.clear();
}

void SimDesktop::refuseURLs(bool refuse) {
    std::lock_guard lock(mutex_);
    refuseURLs_ = refuse;
}

std::vector<ScreenDescription> SimDesktop::screens() {
    std::lock_guard lock(mutex_);
    return screens_;
}

bool SimDesktop::isDarkMode() {
    std::lock_guard lock(mutex_);
    return darkMode_;
}

// The permission is an atomic flag, so no lock is needed.
bool SimDesktop::screenCaptureAccess() { return permissions_.screenRecording.load(); }

int SimDesktop::beepCount() const {
    std::lock_guard lock(mutex_);
    return beeps_;
}

void SimDesktop::beep() {
    std::lock_guard lock(mutex_);
    ++beeps_;
}

void SimDesktop::recordScreenCaptureRequest() {
    std::lock_guard lock(mutex_);
    ++screenCaptureRequests_;
    // Access changes within the request itself, so screenCaptureAccess() is true right after it.
    if (permissions_.screenRecordingGrantedOnRequest.load()) permissions_.screenRecording = true;
}

std::optional<CGImage> SimDesktop::windowListCreateImage(const CGRect& screenBounds, std::uint32_t listOption,
                                                         std::uint32_t windowID, std::uint32_t imageOption) {
    // Passed on without taking the mutex, like the other window server calls below.
    return windowServer_->createImage(screenBounds, listOption, windowID, imageOption);
}

std::optional<std::vector<WindowDescription>> SimDesktop::windowList() {
    return windowServer_->windowList(SimCapturePath::windowList);
}

std::optional<std::vector<WindowDescription>> SimDesktop::shareableWindows() {
    return windowServer_->windowList(SimCapturePath::shareableContent);
}

std::optional<CGImage> SimDesktop::windowScreenshot(std::uint32_t windowID, std::size_t width, std::size_t height,
                                                    bool opaque) {
    return windowServer_->screenshot(windowID, width, height, opaque);
}

namespace {
RunningApplicationDescription describe(const SimApp& app, const Date& launchDate, bool terminated, bool hidden) {
    const AppSpec& shape = app.shape();
    return RunningApplicationDescription{app.pid(),
                                         shape.bundleIdentifier,
                                         shape.name.empty() ? std::nullopt : std::optional(shape.name),
                                         launchDate,
                                         shape.activationPolicy,
                                         shape.bundleURL,
                                         terminated,
                                         hidden};
}
}  // namespace

std::optional<RunningApplicationDescription> SimDesktop::runningApplication(pid_t processIdentifier) {
    std::lock_guard lock(mutex_);
    // The latest launch with the identifier wins: identifiers of ended processes are reused.
    const SimApp* app = liveApp(processIdentifier);
    if (!app) return std::nullopt;
    return describe(*app, app->launchDate_, false, app->hidden_);
}

std::string SimDesktop::installApplication(const std::string& bundleIdentifier, const std::string& name,
                                           std::optional<std::string> bundleVersion) {
    return installApplication(bundleIdentifier, name, std::move(bundleVersion), InstalledBundleShape{});
}

std::string SimDesktop::installApplication(const std::string& bundleIdentifier, const std::string& name,
                                           std::optional<std::string> bundleVersion,
                                           const InstalledBundleShape& shape) {
    // The name, not the bundle identifier, decides the folder, so two applications with the same
    // name share one.
    const std::filesystem::path folder = NSHomeDirectory() / "Applications" / (name + ".app");
    std::filesystem::create_directories(folder / "Contents");
    PropertyList::Dictionary info;
    info.insert_or_assign("CFBundleIdentifier", PropertyList(bundleIdentifier));
    info.insert_or_assign("CFBundleName", PropertyList(name));
    // Without a version the key is left out of the property list instead of being written empty.
    if (bundleVersion) info.insert_or_assign("CFBundleVersion", PropertyList(*bundleVersion));
    if (shape.icon) {
        std::filesystem::create_directories(folder / "Contents" / "Resources");
        shape.icon->writePNG(folder / "Contents" / "Resources" / "AppIcon.png");
        // Names the icon without its extension, while the file written above has one.
        info.insert_or_assign("CFBundleIconFile", PropertyList(std::string("AppIcon")));
    }
    const Bytes plist = PropertyListSerialization::data(
        PropertyList(info), shape.binaryInfoPlist ? PropertyListSerialization::PropertyListFormat::binary
                                                  : PropertyListSerialization::PropertyListFormat::xml);
    atomicWrite(folder / "Contents" / "Info.plist", plist);
    std::lock_guard lock(mutex_);
    // Registered after the files are written, so a lookup does not find a bundle without its
    // property list. Installing the same identifier again replaces the path.
    installedApplications_.insert_or_assign(bundleIdentifier, folder.string());
    return folder.string();
}

void SimDesktop::uninstallApplication(const std::string& bundleIdentifier) {
    std::string folder;
    {
        std::lock_guard lock(mutex_);
        const auto it = installedApplications_.find(bundleIdentifier);
        if (it == installedApplications_.end()) return;
        folder = it->second;
        // Forgotten before the folder is deleted, so lookups stop finding it first; the deletion
        // itself runs without the lock.
        installedApplications_.erase(it);
    }
    std::error_code error;
    // This overload reports through the error code instead of throwing, and a failed deletion is
    // passed over.
    std::filesystem::remove_all(folder, error);
}

std::optional<std::string> SimDesktop::urlForApplication(const std::string& bundleIdentifier) {
    std::lock_guard lock(mutex_);
    // An installed bundle wins over the location given at launch. The list below is searched from
    // the oldest launch and includes applications that have ended.
    if (auto it = installedApplications_.find(bundleIdentifier); it != installedApplications_.end()) return it->second;
    for (const auto& app : apps_) {
        if (app->spec_.bundleIdentifier == bundleIdentifier && app->spec_.bundleURL) return app->spec_.bundleURL;
    }
    return std::nullopt;
}

std::vector<RunningApplicationDescription> SimDesktop::runningApplications() {
    std::lock_guard lock(mutex_);
    std::vector<RunningApplicationDescription> out;
    for (const auto& app : apps_) {
        if (!app->terminated_) out.push_back(describe(*app, app->launchDate_, false, app->hidden_));
    }
    return out;
}

bool SimDesktop::activateApplication(pid_t processIdentifier) {
    SimApp* app = nullptr;
    {
        std::lock_guard lock(mutex_);
        app = liveApp(processIdentifier);
    }
    if (!app) return false;
    // Takes the lock itself, which is why the lookup above gives it back first.
    activate(*app);
    return true;
}

std::optional<pid_t> SimDesktop::frontmostApplication() {
    std::lock_guard lock(mutex_);
    return frontmost_ ? std::optional(frontmost_->pid_) : std::nullopt;
}

bool SimDesktop::openURL(const URL& url) {
    std::lock_guard lock(mutex_);
    // A refused link is not recorded.
    if (refuseURLs_) return false;
    openedURLs_.push_back(url);
    return true;
}

bool SimDesktop::isProcessTrusted() { return permissions_.accessibility.load(); }

void SimDesktop::recordTrustPrompt() {
    std::lock_guard lock(mutex_);
    ++trustPrompts_;
}

CGError SimDesktop::eventTapList(std::vector<CGEventTapInformation>& taps) {
    std::lock_guard lock(mutex_);
    // The caller's list is left untouched on an error.
    if (tapListError_ != CGError::success) return tapListError_;
    taps = foreignTaps_;
    return CGError::success;
}

KeyboardLayoutDescription SimDesktop::currentKeyboardLayout() {
    std::lock_guard lock(mutex_);
    return layout_.value_or(KeyboardLayoutDescription{});
}

std::uint8_t SimDesktop::keyboardType() {
    std::lock_guard lock(mutex_);
    return keyboardType_;
}

// Finds the process whose secure field turns secure input on: the application must be frontmost
// and its focused element live, with a text that is secure. A secure field focused in an
// application behind the front does not count.
std::optional<pid_t> SimDesktop::fieldSecureInputHolderLocked() {
    if (!frontmost_) return std::nullopt;
    const SimElement* focused = liveNode(frontmost_->focused_);
    if (!focused || !focused->text_ || !focused->text_->isSecure()) return std::nullopt;
    return frontmost_->pid_;
}

// The optional counts as true when it holds a process, whatever its number.
bool SimDesktop::secureInputOnLocked() { return scriptedSecureInput_ || fieldSecureInputHolderLocked(); }

bool SimDesktop::secureEventInputEnabled() {
    std::lock_guard lock(mutex_);
    return secureInputOnLocked();
}

std::optional<PropertyList::Dictionary> SimDesktop::sessionDictionary() {
    std::lock_guard lock(mutex_);
    PropertyList::Dictionary session;
    // A focused secure field takes precedence over the scripted holder. When input is scripted as
    // secure without an entry, the key is missing but a dictionary is still returned.
    if (const auto holder = fieldSecureInputHolderLocked()) {
        session.emplace(kCGSSessionSecureInputPID, *holder);
    } else if (scriptedSecureInput_ && scriptedSecureInputEntry_) {
        session.emplace(kCGSSessionSecureInputPID, *scriptedSecureInputEntry_);
    }
    return session;
}

bool SimDesktop::allowsEventSources() {
    std::lock_guard lock(mutex_);
    return !refuseEventSources_;
}

std::uint32_t SimDesktop::inputEventCount(CGEventSourceStateID stateID, CGEventType eventType) {
    std::lock_guard lock(mutex_);
    const std::uint32_t keyDowns =
        typedKeyDowns_ + (stateID == kCGEventSourceStateCombinedSessionState ? postedKeyDowns_ : 0);
    switch (eventType) {
        case kCGEventKeyDown:
            return keyDowns;
        case kCGEventLeftMouseDown:
            return clicks_;
        case kCGAnyInputEventType:
            return keyDowns + clicks_;
        // Event types that are not counted here answer 0, as if none had occurred.
        default:
            return 0;
    }
}

// Lists the whole built-in table and marks which layouts are enabled, rather than leaving out the
// others. The result is empty when there is neither a current layout nor an enabled one.
std::vector<InstalledKeyboardLayout> SimDesktop::keyboardLayouts() {
    std::lock_guard lock(mutex_);
    if (!layout_ && enabledLayouts_.empty()) return {};
    std::vector<InstalledKeyboardLayout> layouts;
    for (const auto& entry : KeyboardLayoutTable::builtIn()) {
        const bool current = layout_ && layout_->inputSourceID == entry.inputSourceID;
        // The current layout counts as enabled even if it is not in the enabled list.
        const bool enabled = current || std::find(enabledLayouts_.begin(), enabledLayouts_.end(),
                                                  entry.inputSourceID) != enabledLayouts_.end();
        layouts.push_back({KeyboardLayoutDescription{std::string(entry.inputSourceID), std::string(entry.localizedName),
                                                     builtInKeyLayout(entry.inputSourceID)},
                           enabled});
    }
    return layouts;
}

bool SimDesktop::allowsEventTaps() {
    std::lock_guard lock(mutex_);
    // Both must hold: taps are not refused by script, and the input monitoring permission is
    // granted.
    return !refuseTaps_ && permissions_.inputMonitoring.load();
}

bool SimDesktop::allowsEventMonitors() {
    std::lock_guard lock(mutex_);
    return !refuseMonitors_;
}

bool SimDesktop::isHotKeyReserved(CGKeyCode keyCode, std::uint64_t modifierFlags) {
    std::lock_guard lock(mutex_);
    // Modifiers outside the kept ones are ignored, so a combination is found whichever of those
    // are set.
    return reservedHotKeys_.count({keyCode, modifierFlags & Shortcut::kKeptModifiers}) > 0;
}

}  // namespace quillet::sim
