/*
 * Builds and changes the trees of simulated accessibility elements that stand for an application's
 * windows, menus, fields and web pages. The convenience builders fill in an ElementSpec and go
 * through add or addTextElement, which have the desktop create the node under a parent. Nodes
 * refer to each other by number, with 0 for none, and the desktop turns a number back into an
 * element. Element trees, window order and focus are shared state guarded by the desktop's mutex,
 * and the desktop methods ending in Locked are called here with it held. Window and focus changes
 * update the state first and then post the matching notification.
 */
#include "platform/sim/sim_app.h"

#include "foundation/text/unicode.h"
#include "platform/accessibility/ax_names.h"
#include "platform/appkit/ns_pasteboard.h"
#include "platform/appkit/pasteboard_types.h"
#include "platform/sim/sim_desktop.h"

namespace quillet::sim {

using namespace unicode;

// The spec is taken by value so its parts can be moved out. Its children are not read here, and
// parent_, windowNumber_ and text_ keep their defaults until they are filled in after
// construction.
SimElement::SimElement(SimDesktop& desktop, SimApp& app, std::uint64_t node, ElementSpec shape)
    : desktop_(desktop),
      app_(app),
      node_(node),
      role_(std::move(shape.role)),
      subrole_(std::move(shape.subrole)),
      frame_(shape.frame),
      attributes_(std::move(shape.attributes)),
      settable_(std::move(shape.settable)),
      actions_(std::move(shape.actions)) {}

SimElement::~SimElement() = default;

// The handle is built from pid, node number and role alone, so no lock is taken.
AXUIElement SimElement::element() const { return AXUIElement::makeNode(app_.pid(), node_, role_); }

SimElement& SimElement::add(const ElementSpec& shape) {
    std::lock_guard lock(desktop_.mutex_);
    return desktop_.addNode(app_, node_, shape, false);
}

// Shared by all the editable kinds. One hold of the lock covers both creating the node and
// attaching its text model, so another thread that takes the lock cannot find the field without
// its text. The caller's attributes are kept, while the settable set is fixed here to value,
// selected range, selected text and focus.
SimElement& SimElement::addTextElement(const std::string& role, std::optional<std::string> subrole,
                                       const TextFieldSpec& shape, bool singleLine, bool secure) {
    std::lock_guard lock(desktop_.mutex_);
    ElementSpec e{.role = role, .subrole = std::move(subrole), .frame = shape.frame, .attributes = shape.attributes};
    e.settable = {NSAccessibilityValueAttribute, NSAccessibilitySelectedTextRangeAttribute,
                  NSAccessibilitySelectedTextAttribute, NSAccessibilityFocusedAttribute};
    SimElement& added = desktop_.addNode(app_, node_, e, false);
    added.text_.reset(new SimTextModel(added, toUtf16(shape.text), shape.placeholder, shape.fontSize, shape.insets,
                                       singleLine, secure));
    // The font and the terminal flag are not constructor arguments of the model, so they are set
    // before the lock is released.
    added.text_->font_ = shape.font;
    added.text_->terminalCells_ = shape.terminalCells;
    return added;
}

SimElement& SimElement::addTextField(const TextFieldSpec& shape) {
    return addTextElement(NSAccessibilityTextFieldRole, std::nullopt, shape, true, false);
}
SimElement& SimElement::addTextArea(const TextFieldSpec& shape) {
    return addTextElement(NSAccessibilityTextAreaRole, std::nullopt, shape, false, false);
}
// Has the same role as a plain text field; the subrole and the model's secure flag are what tell
// it apart.
SimElement& SimElement::addSecureField(const TextFieldSpec& shape) {
    return addTextElement(NSAccessibilityTextFieldRole, std::string(NSAccessibilitySecureTextFieldSubrole), shape, true,
                          true);
}
// Differs from a plain text field by its subrole only; the text model is built with the same
// flags.
SimElement& SimElement::addSearchField(const TextFieldSpec& shape) {
    return addTextElement(NSAccessibilityTextFieldRole, std::string(NSAccessibilitySearchFieldSubrole), shape, true,
                          false);
}
SimElement& SimElement::addComboBox(const TextFieldSpec& shape) {
    return addTextElement(NSAccessibilityComboBoxRole, std::nullopt, shape, true, false);
}

SimElement& SimElement::addStaticText(const std::string& text, std::optional<CGRect> frame) {
    return add({.role = NSAccessibilityStaticTextRole, .frame = frame, .attributes = {{"AXValue", text}}});
}

SimElement& SimElement::addButton(const std::string& title, std::function<void()> onPress,
                                  std::optional<CGRect> frame) {
    ElementSpec shape{.role = NSAccessibilityButtonRole, .frame = frame, .attributes = {{"AXTitle", title}}};
    // An empty callback is replaced by one that does nothing, so the button still offers the press
    // action and calling it cannot hit an empty std::function.
    shape.actions[NSAccessibilityPressAction] = onPress ? std::move(onPress) : [] {};
    return add(shape);
}

SimElement& SimElement::addGroup(std::optional<CGRect> frame) {
    return add({.role = NSAccessibilityGroupRole, .frame = frame});
}

SimElement& SimElement::addMenu(const std::string& title) {
    // A menu bar needs two levels, a bar item and the menu inside it, both with the same title.
    // The inner menu is returned, so addMenuItem can be called on the result in either case.
    if (role_ == NSAccessibilityMenuBarRole) {
        SimElement& barItem = add({.role = NSAccessibilityMenuBarItemRole, .attributes = {{"AXTitle", title}}});
        return barItem.add({.role = NSAccessibilityMenuRole, .attributes = {{"AXTitle", title}}});
    }
    return add({.role = NSAccessibilityMenuRole, .attributes = {{"AXTitle", title}}});
}

SimElement& SimElement::addMenuItem(const MenuItemSpec& shape) {
    ElementSpec e{.role = NSAccessibilityMenuItemRole, .attributes = {{"AXTitle", shape.title}}};
    if (shape.identifier) e.attributes[NSAccessibilityIdentifierAttribute] = *shape.identifier;
    // An absent `checked` and a false one both start without a mark, but only the false one makes
    // the item checkable.
    if (shape.checked.value_or(false)) e.attributes[NSAccessibilityMenuItemMarkCharAttribute] = std::string("✓");
    SimElement& item = add(e);
    // Set once the element exists: the press flips the item's own mark.
    std::function<void()> press = [&item, checkable = shape.checked.has_value(), onPress = shape.onPress] {
        if (checkable) {
            // This lock ends with the block, before onPress runs, so the callback does not run
            // under it and can call members that take the lock.
            std::lock_guard lock(item.desktop_.mutex_);
            auto& attributes = item.attributes_;
            // Erasing doubles as the test. With a mark present erase returns 1 and the mark is
            // gone; on the next press it returns 0 and the mark is put back.
            if (attributes.erase(NSAccessibilityMenuItemMarkCharAttribute) == 0) {
                attributes[NSAccessibilityMenuItemMarkCharAttribute] = std::string("✓");
            }
        }
        if (onPress) onPress();
    };
    // Taken only now because add above takes the same lock for itself.
    std::lock_guard lock(desktop_.mutex_);
    item.actions_[NSAccessibilityPressAction] = std::move(press);
    return item;
}

SimElement& SimElement::addScrollArea(std::optional<CGRect> frame) {
    return add({.role = NSAccessibilityScrollAreaRole, .frame = frame});
}

SimElement& SimElement::addScrollBar(std::optional<CGRect> frame) {
    return add({.role = NSAccessibilityScrollBarRole,
                .frame = frame,
                .attributes = {
                    {NSAccessibilityOrientationAttribute, CFType(std::string(NSAccessibilityVerticalOrientationValue))},
                    {NSAccessibilityValueAttribute, 0.0}}});
}

SimElement& SimElement::addWebArea(std::optional<std::string> url, std::optional<CGRect> frame) {
    ElementSpec shape{.role = kAXWebAreaRole, .frame = frame};
    if (url) shape.attributes[NSAccessibilityURLAttribute] = CFURL{*url};
    return add(shape);
}

SimElement& SimElement::addEditableWebArea(std::optional<std::string> url, const TextFieldSpec& shape) {
    // Works on a copy because the caller's spec is const; a given url replaces any URL attribute
    // already in it.
    TextFieldSpec editable = shape;
    if (url) editable.attributes[NSAccessibilityURLAttribute] = CFURL{*url};
    return addTextElement(kAXWebAreaRole, std::nullopt, editable, false, false);
}

void SimElement::setAttribute(const std::string& attribute, CFType value) {
    std::lock_guard lock(desktop_.mutex_);
    attributes_[attribute] = std::move(value);
}

void SimElement::removeAttribute(const std::string& attribute) {
    std::lock_guard lock(desktop_.mutex_);
    attributes_.erase(attribute);
}

// Changes the frame silently; SimWindow::move and resize are the ones that also post a
// notification.
void SimElement::setFrame(const CGRect& frame) {
    std::lock_guard lock(desktop_.mutex_);
    frame_ = frame;
}

// Replaces the remaining count instead of adding to it: 3 followed by 2 leaves 2.
void SimElement::changeValueWhenRead(int times) {
    std::lock_guard lock(desktop_.mutex_);
    valueChangesWhenRead_ = times;
}

// Holds one fault per attribute, the latest replacing the one before. Success clears the entry, so
// no stored fault is ever kAXErrorSuccess; failAction and failWrite follow the same rule.
void SimElement::failRead(const std::string& attribute, AXError error) {
    std::lock_guard lock(desktop_.mutex_);
    if (error == kAXErrorSuccess) {
        readFaults_.erase(attribute);
    } else {
        readFaults_[attribute] = error;
    }
}

void SimElement::failAction(const std::string& action, AXError error) {
    std::lock_guard lock(desktop_.mutex_);
    if (error == kAXErrorSuccess) {
        actionFaults_.erase(action);
    } else {
        actionFaults_[action] = error;
    }
}

void SimElement::failWrite(const std::string& attribute, AXError error) {
    std::lock_guard lock(desktop_.mutex_);
    if (error == kAXErrorSuccess) {
        writeFaults_.erase(attribute);
    } else {
        writeFaults_[attribute] = error;
    }
}

void SimElement::answerWith(const std::string& attribute, CFType value) {
    std::lock_guard lock(desktop_.mutex_);
    answers_[attribute] = std::move(value);
}

void SimElement::answerWith(const std::string& attribute, const CFType& parameter, CFType value) {
    std::lock_guard lock(desktop_.mutex_);
    // An equal parameter has its answer overwritten, which keeps at most one pair per parameter; a
    // new parameter is appended.
    for (auto& [p, v] : parameterizedAnswers_[attribute]) {
        if (p == parameter) {
            v = std::move(value);
            return;
        }
    }
    parameterizedAnswers_[attribute].emplace_back(parameter, std::move(value));
}

// Only the override is stored. The real parent_ and children_ links stay as they were, and remove
// still detaches the element through parent_.
void SimElement::setParent(SimElement& other) {
    std::lock_guard lock(desktop_.mutex_);
    parentOverride_ = other.node_;
}

void SimElement::remove() {
    std::lock_guard lock(desktop_.mutex_);
    if (removed_) return;
    std::vector<std::uint64_t> subtree;
    // Collected first, while the element is still linked into the tree. A second call has returned
    // above, so the notification is posted once.
    desktop_.collectSubtree(node_, subtree);
    if (SimElement* parent = desktop_.liveNode(parent_)) std::erase(parent->children_, node_);
    std::erase(app_.windows_, node_);
    std::erase(desktop_.windowOrder_, node_);
    desktop_.postLocked(app_.pid(), node_, NSAccessibilityUIElementDestroyedNotification);
    // Nodes are marked, not freed, so references held by callers stay valid. Focus that lay
    // anywhere in the subtree falls back to 0, not to another element.
    for (const auto n : subtree) {
        if (SimElement* e = desktop_.liveNode(n)) e->removed_ = true;
        if (app_.focused_ == n) app_.focused_ = 0;
        if (app_.focusedWindow_ == n) app_.focusedWindow_ = 0;
    }
}

void SimWindow::move(CGPoint origin) {
    std::lock_guard lock(desktop_.mutex_);
    // Keeps the size, or uses an empty one if there was no frame: 300 by 200 at (10, 20) moved to
    // (50, 60) is still 300 by 200.
    frame_ = CGRect(origin, frame_.value_or(CGRect()).size);
    desktop_.postLocked(app_.pid(), node_, NSAccessibilityWindowMovedNotification);
}

void SimWindow::resize(CGSize size) {
    std::lock_guard lock(desktop_.mutex_);
    frame_ = CGRect(frame_.value_or(CGRect()).origin, size);
    desktop_.postLocked(app_.pid(), node_, NSAccessibilityWindowResizedNotification);
}

void SimWindow::minimize() {
    std::lock_guard lock(desktop_.mutex_);
    // Guards against repeats, so only a real change posts. The flag and the "AXMinimized"
    // attribute must change together, here and in unminimize.
    if (minimized_) return;
    minimized_ = true;
    attributes_["AXMinimized"] = true;
    desktop_.postLocked(app_.pid(), node_, NSAccessibilityWindowMiniaturizedNotification);
}

void SimWindow::unminimize() {
    std::lock_guard lock(desktop_.mutex_);
    if (!minimized_) return;
    minimized_ = false;
    attributes_["AXMinimized"] = false;
    desktop_.orderFrontLocked(node_);
    desktop_.postLocked(app_.pid(), node_, NSAccessibilityWindowDeminiaturizedNotification);
}

void SimWindow::raise() {
    std::lock_guard lock(desktop_.mutex_);
    desktop_.raiseLocked(*this);
}

SimApp::SimApp(SimDesktop& desktop, pid_t pid, AppSpec shape, Date launchDate)
    : desktop_(desktop), pid_(pid), spec_(std::move(shape)), launchDate_(launchDate) {}

bool SimApp::isTerminated() const {
    std::lock_guard lock(desktop_.mutex_);
    return terminated_;
}

AXUIElement SimApp::element() const {
    return AXUIElement::makeNode(pid_, AXUIElement::applicationNode(pid_), NSAccessibilityApplicationRole);
}

// Acts on the general pasteboard directly, without the desktop's lock. Clearing comes first so
// that types from an earlier copy do not remain beside the new text.
void SimApp::copy(std::string_view text, const std::vector<std::string>& markerTypes) {
    auto& pasteboard = NSPasteboard::general();
    pasteboard.clearContents();
    pasteboard.setString(text, NSPasteboardTypeString);
    for (const auto& type : markerTypes) pasteboard.setData({}, type);
}

SimWindow& SimApp::addWindow(const WindowSpec& shape) {
    std::lock_guard lock(desktop_.mutex_);
    ElementSpec e{.role = NSAccessibilityWindowRole,
                  .subrole = shape.subrole,
                  .frame = shape.frame,
                  .attributes = {{NSAccessibilityTitleAttribute, shape.title}}};
    e.settable = {NSAccessibilityPositionAttribute, NSAccessibilitySizeAttribute};
    // The desktop performs the raise itself (see performAction).
    e.actions[NSAccessibilityRaiseAction] = [] {};
    // The cast relies on the final true, which asks the desktop for a window; other callers pass
    // false and get a plain element.
    auto& window = static_cast<SimWindow&>(desktop_.addNode(*this, AXUIElement::applicationNode(pid_), e, true));
    // Set before the window is ordered, since its place in front is relative to its layer.
    window.layer_ = shape.layer;
    window.sharingState_ = shape.sharingState;
    desktop_.orderFrontLocked(window.node_);
    // Only the first window takes the focus by being added. After adding A and then B, B has been
    // ordered front but A is still the focused window until focus or raise changes it.
    if (focusedWindow_ == 0) focusedWindow_ = window.node_;
    return window;
}

SimElement& SimApp::addMenuBar() {
    std::lock_guard lock(desktop_.mutex_);
    if (SimElement* existing = desktop_.liveNode(menuBar_)) return *existing;
    SimElement& bar =
        desktop_.addNode(*this, AXUIElement::applicationNode(pid_), {.role = NSAccessibilityMenuBarRole}, false);
    menuBar_ = bar.node_;
    // The application element's attribute holds a handle to the bar, which is how a reader of
    // "AXMenuBar" reaches it.
    attributes_[NSAccessibilityMenuBarAttribute] = desktop_.handleFor(pid_, bar.node_);
    return bar;
}

void SimApp::focus(SimElement& element) {
    std::lock_guard lock(desktop_.mutex_);
    // An element of another application, or one already removed, is ignored without any
    // notification.
    if (&element.app_ != this || element.removed_) return;
    focused_ = element.node_;
    const std::uint32_t number = element.windowNumber_;
    for (const auto w : windows_) {
        SimElement* window = desktop_.liveNode(w);
        // The element's window is found by its window number. If it is already the focused one,
        // neither the order nor the window notification is touched, but the element notification
        // below is still posted.
        if (window && window->windowNumber_ == number && w != focusedWindow_) {
            focusedWindow_ = w;
            desktop_.orderFrontLocked(w);
            desktop_.postLocked(pid_, w, NSAccessibilityFocusedWindowChangedNotification);
        }
    }
    desktop_.postLocked(pid_, element.node_, NSAccessibilityFocusedUIElementChangedNotification);
}

void SimApp::setResponseTime(Duration d) {
    std::lock_guard lock(desktop_.mutex_);
    spec_.behaviour.responseTime = d;
}

// Leaves responseTime alone, so the earlier delay applies again after unhang.
void SimApp::hang() {
    std::lock_guard lock(desktop_.mutex_);
    spec_.behaviour.hung = true;
}

void SimApp::unhang() {
    std::lock_guard lock(desktop_.mutex_);
    spec_.behaviour.hung = false;
}

}  // namespace quillet::sim
