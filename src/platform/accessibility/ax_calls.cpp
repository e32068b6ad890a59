/*
 * Passes accessibility calls on to the installed backend once their handles and numbers have
 * passed basic checks. Each forwarded call looks the backend up afresh and returns its code
 * unchanged, so replacing the backend needs no other change here. Creating elements, reading a pid
 * and keeping messaging time-outs happen without the backend; the time-outs sit in one locked
 * table shared by the whole process. The base-class bodies at the end supply the failure codes for
 * calls that a backend doesn't override.
 */
#include "platform/accessibility/ax_calls.h"

#include <cmath>
#include <optional>
#include <unordered_map>

#include "foundation/locked.h"
#include "platform/accessibility/accessibility_backend.h"

namespace quillet {

namespace {
// In seconds. Both the starting value and the reset to it use this constant, so the two can't
// drift apart.
constexpr double kDefaultMessagingTimeout = 6.0;

// The default and the overrides share one lock, so a reader picks between them from a single
// consistent state.
struct Timeouts {
    double processDefault = kDefaultMessagingTimeout;
    // Keyed by node number rather than by handle, so handles to the same node share one entry. A
    // missing key means the default applies. An entry stays until 0 is set for its node, even when
    // the handle it was set through is gone.
    std::unordered_map<std::uint64_t, double> byNode;
};

// The function-local static is built on first use, in a thread-safe way, so calls made while other
// files' statics are still being set up find a ready table.
Locked<Timeouts>& timeouts() {
    static Locked<Timeouts> t;
    return t;
}

}  // namespace

// Made with pid 0. The other functions recognise this element by its node number, not by its pid.
AXUIElement AXUIElementCreateSystemWide() {
    return AXUIElement::makeNode(0, AXUIElement::kSystemWideNode, "system-wide");
}

// The backend isn't asked, so getting an element says nothing about whether the process is
// running.
AXUIElement AXUIElementCreateApplication(pid_t pid) {
    return AXUIElement::makeNode(pid, AXUIElement::applicationNode(pid), "application");
}

// On an early return the out value keeps what the caller put there; the forwarding calls below
// share this rule. The shared_ptr from installed() is a temporary that lives until the full
// expression ends, so the backend stays alive during the call even if another thread installs a
// different one meanwhile.
AXError AXUIElementCopyAttributeValue(const AXUIElement& element, const std::string& attribute, CFType& out) {
    if (!element) return kAXErrorIllegalArgument;
    return AccessibilityBackend::installed()->copyAttributeValue(element, attribute, out);
}

AXError AXUIElementCopyAttributeNames(const AXUIElement& element, std::vector<std::string>& out) {
    if (!element) return kAXErrorIllegalArgument;
    return AccessibilityBackend::installed()->copyAttributeNames(element, out);
}

AXError AXUIElementGetAttributeValueCount(const AXUIElement& element, const std::string& attribute,
                                          std::int64_t& count) {
    if (!element) return kAXErrorIllegalArgument;
    return AccessibilityBackend::installed()->getAttributeValueCount(element, attribute, count);
}

AXError AXUIElementIsAttributeSettable(const AXUIElement& element, const std::string& attribute, bool& settable) {
    if (!element) return kAXErrorIllegalArgument;
    return AccessibilityBackend::installed()->isAttributeSettable(element, attribute, settable);
}

// The value goes on unchecked; whether its type suits the attribute is for the backend to judge.
AXError AXUIElementSetAttributeValue(const AXUIElement& element, const std::string& attribute, const CFType& value) {
    if (!element) return kAXErrorIllegalArgument;
    return AccessibilityBackend::installed()->setAttributeValue(element, attribute, value);
}

// Only the element is tested here. An unsuitable parameter reaches the backend.
AXError AXUIElementCopyParameterizedAttributeValue(const AXUIElement& element, const std::string& attribute,
                                                   const CFType& parameter, CFType& out) {
    if (!element) return kAXErrorIllegalArgument;
    return AccessibilityBackend::installed()->copyParameterizedAttributeValue(element, attribute, parameter, out);
}

AXError AXUIElementCopyParameterizedAttributeNames(const AXUIElement& element, std::vector<std::string>& out) {
    if (!element) return kAXErrorIllegalArgument;
    return AccessibilityBackend::installed()->copyParameterizedAttributeNames(element, out);
}

AXError AXUIElementCopyActionNames(const AXUIElement& element, std::vector<std::string>& out) {
    if (!element) return kAXErrorIllegalArgument;
    return AccessibilityBackend::installed()->copyActionNames(element, out);
}

AXError AXUIElementCopyActionDescription(const AXUIElement& element, const std::string& action, std::string& out) {
    if (!element) return kAXErrorIllegalArgument;
    return AccessibilityBackend::installed()->copyActionDescription(element, action, out);
}

AXError AXUIElementPerformAction(const AXUIElement& element, const std::string& action) {
    if (!element) return kAXErrorIllegalArgument;
    return AccessibilityBackend::installed()->performAction(element, action);
}

// NaN and infinities are turned down, but negative coordinates pass: a display to the left of the
// main one has points such as x = -200.
AXError AXUIElementCopyElementAtPosition(const AXUIElement& application, float x, float y, AXUIElement& out) {
    if (!application || !std::isfinite(x) || !std::isfinite(y)) return kAXErrorIllegalArgument;
    return AccessibilityBackend::installed()->copyElementAtPosition(application, x, y, out);
}

// Read from the handle itself, so there is no wait on the other process and no sign of whether it
// is alive.
AXError AXUIElementGetPid(const AXUIElement& element, pid_t& pid) {
    if (!element || element.node() == 0) return kAXErrorIllegalArgument;
    // This element carries pid 0; without the test the caller would get 0 together with a success
    // code.
    if (element.node() == AXUIElement::kSystemWideNode) return kAXErrorIllegalArgument;
    pid = element.pid();
    return kAXErrorSuccess;
}

AXError _AXUIElementGetWindow(const AXUIElement& element, std::uint32_t& windowNumber) {
    if (!element) return kAXErrorIllegalArgument;
    return AccessibilityBackend::installed()->getWindow(element, windowNumber);
}

// The checks run before the lock, so the table holds only finite values above zero.
AXError AXUIElementSetMessagingTimeout(const AXUIElement& element, float seconds) {
    // The isfinite test is needed for NaN as well, since NaN < 0 is false.
    if (!element || !std::isfinite(seconds) || seconds < 0) return kAXErrorIllegalArgument;
    timeouts().withLock([&](Timeouts& t) {
        if (element.node() == AXUIElement::kSystemWideNode) {
            // A plain store of 0 would leave the elements without an override with a time-out of
            // zero.
            t.processDefault = seconds == 0 ? kDefaultMessagingTimeout : seconds;
        } else if (seconds == 0) {
            t.byNode.erase(element.node());
        } else {
            // Inserts or overwrites, so the last value set for a node wins.
            t.byNode[element.node()] = seconds;
        }
    });
    return kAXErrorSuccess;
}

// With a default of 2 and an override of 0.5 on one element, that element reads 0.5 and the others
// 2; setting 0 on it makes it read 2 again. The lookup uses the element's own node, so an
// application's override doesn't extend to the elements inside it. The system-wide element has no
// entry and reads the default.
std::chrono::duration<double> AXMessagingTimeout(const AXUIElement& element) {
    return std::chrono::duration<double>(timeouts().withLock([&](const Timeouts& t) {
        const auto it = t.byNode.find(element.node());
        return it != t.byNode.end() ? it->second : t.processDefault;
    }));
}

AXError AXObserverCreate(pid_t pid, AXObserverCallback callback, AXObserver& out) {
    if (!callback || pid <= 0) return kAXErrorIllegalArgument;
    return AccessibilityBackend::installed()->createObserver(pid, std::move(callback), out);
}

// The observer is tested first, so with both handles empty the code names the observer. The refcon
// is weak: registering doesn't keep its target alive.
AXError AXObserverAddNotification(const AXObserver& observer, const AXUIElement& element,
                                  const std::string& notification, std::weak_ptr<void> refcon) {
    if (!observer) return kAXErrorInvalidUIElementObserver;
    if (!element) return kAXErrorIllegalArgument;
    return AccessibilityBackend::installed()->addNotification(observer, element, notification, std::move(refcon));
}

AXError AXObserverRemoveNotification(const AXObserver& observer, const AXUIElement& element,
                                     const std::string& notification) {
    if (!observer) return kAXErrorInvalidUIElementObserver;
    if (!element) return kAXErrorIllegalArgument;
    return AccessibilityBackend::installed()->removeNotification(observer, element, notification);
}

// The default desktop: no other application answers.
AXError AccessibilityBackend::copyAttributeValue(const AXUIElement&, const std::string&, CFType&) {
    // The out value is left untouched here and in the bodies below, so the returned code alone
    // tells the caller there is nothing to read.
    return kAXErrorCannotComplete;
}
AXError AccessibilityBackend::copyAttributeNames(const AXUIElement&, std::vector<std::string>&) {
    return kAXErrorCannotComplete;
}
AXError AccessibilityBackend::getAttributeValueCount(const AXUIElement&, const std::string&, std::int64_t&) {
    return kAXErrorCannotComplete;
}
AXError AccessibilityBackend::isAttributeSettable(const AXUIElement&, const std::string&, bool&) {
    return kAXErrorCannotComplete;
}
AXError AccessibilityBackend::setAttributeValue(const AXUIElement&, const std::string&, const CFType&) {
    return kAXErrorCannotComplete;
}
AXError AccessibilityBackend::copyParameterizedAttributeValue(const AXUIElement&, const std::string&, const CFType&,
                                                              CFType&) {
    return kAXErrorCannotComplete;
}
AXError AccessibilityBackend::copyParameterizedAttributeNames(const AXUIElement&, std::vector<std::string>&) {
    return kAXErrorCannotComplete;
}
AXError AccessibilityBackend::copyActionNames(const AXUIElement&, std::vector<std::string>&) {
    return kAXErrorCannotComplete;
}
AXError AccessibilityBackend::copyActionDescription(const AXUIElement&, const std::string&, std::string&) {
    return kAXErrorCannotComplete;
}
AXError AccessibilityBackend::performAction(const AXUIElement&, const std::string&) { return kAXErrorCannotComplete; }
AXError AccessibilityBackend::copyElementAtPosition(const AXUIElement&, float, float, AXUIElement&) {
    return kAXErrorCannotComplete;
}
AXError AccessibilityBackend::getWindow(const AXUIElement&, std::uint32_t&) { return kAXErrorCannotComplete; }
// Answers kAXErrorFailure rather than the kAXErrorCannotComplete of its neighbours, and makes no
// observer.
AXError AccessibilityBackend::createObserver(pid_t, AXObserverCallback, AXObserver&) { return kAXErrorFailure; }
AXError AccessibilityBackend::addNotification(const AXObserver&, const AXUIElement&, const std::string&,
                                              std::weak_ptr<void>) {
    return kAXErrorCannotComplete;
}
AXError AccessibilityBackend::removeNotification(const AXObserver&, const AXUIElement&, const std::string&) {
    return kAXErrorCannotComplete;
}

}  // namespace quillet
