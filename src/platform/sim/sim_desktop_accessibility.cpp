// The desktop's answers to the accessibility calls, from its element trees.
#include <algorithm>

#include "foundation/text/unicode.h"
#include "platform/accessibility/ax_calls.h"
#include "platform/accessibility/ax_names.h"
#include "platform/accessibility/ax_release_log.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/run_loop.h"
#include "platform/sim/sim_desktop.h"

namespace quillet::sim {

namespace {
// The hit test calls itself once per level of nesting, so this cap bounds the stack when a tree is
// very deep or its child links form a loop.
constexpr int kMaxHitTestDepth = 64;

CFType pointValue(const CGRect& frame) { return AXValue(frame.origin); }
CFType sizeValue(const CGRect& frame) { return AXValue(frame.size); }

// A source counts as scheduled if any one of these four modes of the main run loop holds it.
// Sources added only to another thread's run loop are not found here, so their observers receive
// nothing.
bool sourceScheduled(const CFRunLoopSourceRef& source) {
    auto& loop = RunLoop::main();
    for (const auto* mode :
         {&kCFRunLoopDefaultMode, &NSModalPanelRunLoopMode, &NSEventTrackingRunLoopMode, &kCFRunLoopCommonModes}) {
        if (loop.containsSource(source, *mode)) return true;
    }
    return false;
}
}  // namespace

// Searches from the back and skips terminated entries, because apps_ keeps applications after they
// end and a pid can occur twice. With pid 7 terminated at index 0 and pid 7 running at index 3,
// the one at index 3 is returned. The caller holds mutex_.
SimApp* SimDesktop::liveApp(pid_t pid) {
    for (auto it = apps_.rbegin(); it != apps_.rend(); ++it) {
        if ((*it)->pid_ == pid && !(*it)->terminated_) return it->get();
    }
    return nullptr;
}

// Entries stay in nodes_ after removal, so finding one is not enough: a removed element, or one
// whose application has terminated, is treated as if it did not exist. Stored node numbers such as
// focused_, parent_ and children_ can be stale, which is why they are passed through here before
// use. The caller holds mutex_.
SimElement* SimDesktop::liveNode(std::uint64_t node) {
    const auto it = nodes_.find(node);
    if (it == nodes_.end() || it->second->removed_ || it->second->app_.terminated_) return nullptr;
    return it->second.get();
}

// Tells whether the focused element must be withheld because it lies in web content that the
// application has not been asked to expose. Focus outside a web area is still reported, as is all
// focus once either of the two attributes is set to true.
bool SimDesktop::focusHiddenLocked(const SimApp& app) {
    if (!app.spec_.behaviour.webContentNeedsEnhancedInterface) return false;
    const auto enabled = [&](const char* name) {
        const auto it = app.attributes_.find(name);
        // An attribute that was never written, or whose value is not a boolean, counts as off.
        return it != app.attributes_.end() && it->second.boolean().value_or(false);
    };
    if (enabled(kAXEnhancedUserInterfaceAttribute) || enabled(kAXManualAccessibilityAttribute)) return false;
    // The walk starts at the focused element itself, so a focused web area is hidden too. It
    // follows parent_ rather than parentOverride_, so a scripted parent answer does not change the
    // outcome, and it ends at the first parent that is not a live node.
    for (const SimElement* e = liveNode(app.focused_); e; e = liveNode(e->parent_)) {
        if (e->role_ == kAXWebAreaRole) return true;
    }
    return false;
}

// The application's own node needs its role given explicitly; other nodes get a handle without
// one. Nothing checks here that the node is live, so callers that need that ask liveNode first.
AXUIElement SimDesktop::handleFor(pid_t pid, std::uint64_t node) const {
    if (node == AXUIElement::applicationNode(pid)) {
        return AXUIElement::makeNode(pid, node, NSAccessibilityApplicationRole);
    }
    return AXUIElement::makeNode(pid, node);
}

// Turns a handle into live objects, in one of three shapes: system-wide, with app possibly null;
// application, with app set and element null; or element, with both set. The answers rely on this,
// testing systemWide before they use app and testing element to tell an application from its
// contents. The caller holds mutex_, and the pointers are good only while it is held.
AXError SimDesktop::resolve(const AXUIElement& element, Target& target) {
    const std::uint64_t node = element.node();
    if (node == AXUIElement::kSystemWideNode) {
        target.systemWide = true;
        // The system-wide element resolves even with no frontmost application, so its role can
        // still be read; app is then null.
        target.app = frontmost_ && !frontmost_->terminated_ ? frontmost_ : nullptr;
        return kAXErrorSuccess;
    }
    // Node 0 names nothing and is a bad argument, whereas a well-formed handle to something that
    // has gone is an invalid element.
    if (node == 0) return kAXErrorIllegalArgument;
    if (node == AXUIElement::applicationNode(element.pid())) {
        target.app = liveApp(element.pid());
        return target.app ? kAXErrorSuccess : kAXErrorInvalidUIElement;
    }
    target.element = liveNode(node);
    if (!target.element) return kAXErrorInvalidUIElement;
    target.app = &target.element->app_;
    return kAXErrorSuccess;
}

// The common path of the calls that go through an element: check permission, resolve the handle,
// count the read, run the answer, then make the caller wait as the application would. The answer
// runs with mutex_ held, so it may use the Locked methods but must not call back into the public
// ones or run foreign code. Failures of permission or resolution return at once and cost no time.
template <class F>
AXError SimDesktop::call(const AXUIElement& element, bool countRead, const std::string& attribute, F&& answer) {
    AXError result = kAXErrorSuccess;
    Duration cost{0};
    bool hung = false;
    {
        std::lock_guard lock(mutex_);
        if (!permissions_.accessibility.load()) return kAXErrorAPIDisabled;
        Target target;
        if (const AXError e = resolve(element, target); e != kAXErrorSuccess) return e;
        // System-wide reads are counted under pid 0, not under the frontmost application.
        const pid_t pid = target.systemWide ? 0 : target.app->pid_;
        // Counted before the hung check, so a read that times out is included in the counts.
        if (countRead) ++readCounts_[{pid, attribute}];
        // The system-wide element is never held up by the frontmost application, even when that
        // one is hung or slow.
        if (target.app && !target.systemWide) {
            hung = target.app->spec_.behaviour.hung;
            cost = target.app->spec_.behaviour.responseTime;
        }
        // For a hung application the answer is not run at all, so a write or action that times out
        // leaves no trace in the tree.
        if (!hung) result = answer(target);
    }
    // Charged outside the lock: a slow application holds up its caller, not the desktop.
    if (hung) {
        // A hung application costs the full messaging timeout of this element before the call
        // fails.
        blockFor(std::chrono::duration_cast<Duration>(AXMessagingTimeout(element)));
        return kAXErrorCannotComplete;
    }
    // The answer has already taken effect when the wait begins. With a response time of 50 ms, a
    // write is visible to other threads at once, while its caller gets the result 50 ms later.
    // Answers that return an error are charged the same.
    if (cost > Duration::zero()) blockFor(cost);
    return result;
}

// Answers differ by the shape of the target: the system-wide element knows three attributes, an
// application has built-in ones plus whatever is stored in its attributes_, and an element goes
// through a fixed order of sources. The caller holds mutex_. Errors distinguish an attribute that
// exists but is empty now (no value) from one the target does not have (unsupported).
AXError SimDesktop::readAttribute(const Target& target, const std::string& attribute, CFType& out) {
    if (target.systemWide) {
        if (attribute == NSAccessibilityRoleAttribute) {
            out = std::string(NSAccessibilitySystemWideRole);
            return kAXErrorSuccess;
        }
        if (attribute == NSAccessibilityFocusedUIElementAttribute || attribute == "AXFocusedApplication") {
            if (!target.app) return kAXErrorNoValue;
            if (attribute == "AXFocusedApplication") {
                out = target.app->element();
                return kAXErrorSuccess;
            }
            // Hidden web focus looks exactly like no focus: the caller gets no value, with no hint
            // that an element is being withheld. The application's own focused element attribute
            // below applies the same test, so both routes agree.
            if (!liveNode(target.app->focused_) || focusHiddenLocked(*target.app)) return kAXErrorNoValue;
            out = handleFor(target.app->pid_, target.app->focused_);
            return kAXErrorSuccess;
        }
        return kAXErrorAttributeUnsupported;
    }
    SimApp& app = *target.app;
    if (!target.element) {
        if (attribute == NSAccessibilityRoleAttribute) {
            out = std::string(NSAccessibilityApplicationRole);
        } else if (attribute == NSAccessibilityTitleAttribute) {
            out = app.spec_.name;
        } else if (attribute == NSAccessibilityChildrenAttribute || attribute == "AXWindows") {
            // Front to back, minimised ones and those of a hidden application included.
            CFArray windows;
            // windowOrder_ spans all applications, so the owner is compared for each window.
            // Filtering it keeps the stacking order, which the per-application list windows_ is
            // not used for here.
            for (const auto w : windowOrder_) {
                if (const SimElement* window = liveNode(w); window && &window->app_ == &app) {
                    windows.push_back(handleFor(app.pid_, w));
                }
            }
            out = std::move(windows);
        } else if (attribute == NSAccessibilityFocusedWindowAttribute ||
                   attribute == NSAccessibilityMainWindowAttribute) {
            if (!liveNode(app.focusedWindow_)) return kAXErrorNoValue;
            out = handleFor(app.pid_, app.focusedWindow_);
        } else if (attribute == NSAccessibilityFocusedUIElementAttribute) {
            if (!liveNode(app.focused_) || focusHiddenLocked(app)) return kAXErrorNoValue;
            out = handleFor(app.pid_, app.focused_);
        } else if (attribute == "AXFrontmost") {
            out = frontmost_ == &app;
        } else if (attribute == "AXHidden") {
            out = app.hidden_;
        } else if (const auto it = app.attributes_.find(attribute); it != app.attributes_.end()) {
            out = it->second;
        } else {
            return kAXErrorAttributeUnsupported;
        }
        return kAXErrorSuccess;
    }
    SimElement& e = *target.element;
    // Order matters from here on: a scripted fault beats a scripted answer, which beats what the
    // element would compute, then the text model, and last the plain attributes_. A test can thus
    // override even the role or the children of an element.
    if (const auto it = e.readFaults_.find(attribute); it != e.readFaults_.end()) return it->second;
    if (const auto it = e.answers_.find(attribute); it != e.answers_.end()) {
        out = it->second;
        return kAXErrorSuccess;
    }
    if (attribute == NSAccessibilityRoleAttribute) {
        out = e.role_;
        return kAXErrorSuccess;
    }
    // An element without a subrole falls through instead of failing, so attributes_ may still
    // supply one.
    if (attribute == NSAccessibilitySubroleAttribute && e.subrole_) {
        out = *e.subrole_;
        return kAXErrorSuccess;
    }
    if (attribute == NSAccessibilityParentAttribute) {
        // The override lets an element claim a parent other than the one that holds it. Only this
        // answer uses it; the tree itself stays as it is.
        const std::uint64_t parent = e.parentOverride_.value_or(e.parent_);
        if (parent == AXUIElement::applicationNode(app.pid_)) {
            out = app.element();
        } else if (liveNode(parent)) {
            out = handleFor(app.pid_, parent);
        } else {
            return kAXErrorNoValue;
        }
        return kAXErrorSuccess;
    }
    if (attribute == NSAccessibilityChildrenAttribute) {
        CFArray children;
        // Web content that has not been switched on answers with an empty array and success, not
        // with an error. To the caller the web area looks like one with no children until either
        // attribute is set to true.
        if (e.role_ == kAXWebAreaRole && app.spec_.behaviour.webContentNeedsEnhancedInterface) {
            const auto enabled = [&](const char* name) {
                const auto it = app.attributes_.find(name);
                return it != app.attributes_.end() && it->second.boolean().value_or(false);
            };
            if (!enabled(kAXEnhancedUserInterfaceAttribute) && !enabled(kAXManualAccessibilityAttribute)) {
                out = std::move(children);
                return kAXErrorSuccess;
            }
        }
        for (const auto c : e.children_) {
            // Children that were removed but are still listed are left out, so the count can be
            // smaller than children_.
            if (liveNode(c)) children.push_back(handleFor(app.pid_, c));
        }
        out = std::move(children);
        return kAXErrorSuccess;
    }
    // The window is found by matching window numbers, not by climbing the parents, so an
    // overridden or broken parent chain does not affect it. A window itself is excluded and falls
    // through to the later sources.
    if (attribute == NSAccessibilityWindowAttribute && e.role_ != NSAccessibilityWindowRole) {
        for (const auto w : app.windows_) {
            const SimElement* window = liveNode(w);
            if (window && window->windowNumber_ == e.windowNumber_) {
                out = handleFor(app.pid_, w);
                return kAXErrorSuccess;
            }
        }
        return kAXErrorNoValue;
    }
    if (attribute == NSAccessibilityPositionAttribute || attribute == NSAccessibilitySizeAttribute) {
        // A caret rectangle takes precedence over the stored frame, and position and size are both
        // taken from it, so the two answers describe the same rectangle.
        if (const auto caret = drawnCaretRect(e)) {
            out = attribute == NSAccessibilityPositionAttribute ? pointValue(*caret) : sizeValue(*caret);
            return kAXErrorSuccess;
        }
    }
    // With no frame the read is not refused yet: the text model and attributes_ below may still
    // have a position or size.
    if ((attribute == NSAccessibilityPositionAttribute || attribute == NSAccessibilitySizeAttribute) && e.frame_) {
        out = attribute == NSAccessibilityPositionAttribute ? pointValue(*e.frame_) : sizeValue(*e.frame_);
        return kAXErrorSuccess;
    }
    if (attribute == NSAccessibilityFocusedAttribute) {
        out = app.focused_ == e.node_;
        return kAXErrorSuccess;
    }
    if (e.text_ && e.text_->hasAttribute(attribute)) return e.text_->attribute(attribute, out);
    if (const auto it = e.attributes_.find(attribute); it != e.attributes_.end()) {
        // A null stored under a name means the attribute is supported but empty, which is how a
        // test asks for no value rather than unsupported.
        if (it->second.isNull()) return kAXErrorNoValue;
        out = it->second;
        return kAXErrorSuccess;
    }
    return kAXErrorAttributeUnsupported;
}

// Lists what readAttribute could answer, built-in names first and without duplicates for elements.
// The caller holds mutex_.
std::vector<std::string> SimDesktop::attributeNames(const Target& target) {
    std::vector<std::string> names;
    if (target.systemWide)
        return {NSAccessibilityRoleAttribute, NSAccessibilityFocusedUIElementAttribute, "AXFocusedApplication"};
    if (!target.element) {
        names = {NSAccessibilityRoleAttribute,
                 NSAccessibilityTitleAttribute,
                 NSAccessibilityChildrenAttribute,
                 "AXWindows",
                 NSAccessibilityFocusedWindowAttribute,
                 NSAccessibilityMainWindowAttribute,
                 NSAccessibilityFocusedUIElementAttribute,
                 "AXFrontmost",
                 "AXHidden"};
        for (const auto& [name, value] : target.app->attributes_) names.push_back(name);
        return names;
    }
    const SimElement& e = *target.element;
    for (const char* name :
         {NSAccessibilityRoleAttribute, NSAccessibilitySubroleAttribute, NSAccessibilityParentAttribute,
          NSAccessibilityChildrenAttribute, NSAccessibilityWindowAttribute, NSAccessibilityPositionAttribute,
          NSAccessibilitySizeAttribute, NSAccessibilityFocusedAttribute, NSAccessibilityValueAttribute,
          NSAccessibilityNumberOfCharactersAttribute, NSAccessibilitySelectedTextRangeAttribute,
          NSAccessibilitySelectedTextAttribute, NSAccessibilityInsertionPointLineNumberAttribute,
          NSAccessibilityVisibleCharacterRangeAttribute, NSAccessibilityPlaceholderValueAttribute}) {
        const std::string n(name);
        // Role, parent, children and focused are listed for every element, though reading the
        // parent can still give no value. The others depend on the element: subrole, window and
        // frame on its own data, and the rest on whether the text model has them.
        const bool present =
            (n == NSAccessibilityRoleAttribute || n == NSAccessibilityParentAttribute ||
             n == NSAccessibilityChildrenAttribute || n == NSAccessibilityFocusedAttribute) ||
            (n == NSAccessibilitySubroleAttribute && e.subrole_) ||
            (n == NSAccessibilityWindowAttribute && e.role_ != NSAccessibilityWindowRole) ||
            ((n == NSAccessibilityPositionAttribute || n == NSAccessibilitySizeAttribute) && e.frame_) ||
            (e.text_ && e.text_->hasAttribute(n));
        if (present) names.push_back(n);
    }
    // Names with a null value are listed as well, in keeping with their no value answer. Linear
    // searches drop names already present, such as a scripted answer for the role.
    for (const auto& [name, value] : e.attributes_) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    for (const auto& [name, value] : e.answers_) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

// Adds up how much text has been handed out per application, in UTF-16 units: a string of one
// ASCII letter and one emoji outside the basic plane counts 3. Answers that are not text, and
// empty ones, add nothing and create no entry. It takes mutex_ itself, so it is called after call
// has returned and not from inside an answer.
void SimDesktop::noteTextRead(pid_t pid, const CFType& answer) {
    std::int64_t units = 0;
    if (const auto* text = answer.getIf<std::string>()) {
        units = static_cast<std::int64_t>(unicode::utf16Length(*text));
    } else if (const auto* attributed = answer.getIf<AXAttributedString>()) {
        units = static_cast<std::int64_t>(attributed->text.size());
    }
    if (units == 0) return;
    std::lock_guard lock(mutex_);
    textUnitsRead_[pid] += units;
}

// Reads the attribute and counts the read, and can also imitate an application whose value changes
// because it was read.
AXError SimDesktop::copyAttributeValue(const AXUIElement& element, const std::string& attribute, CFType& out) {
    const AXError result = call(element, true, attribute, [&](const Target& t) {
        const AXError read = readAttribute(t, attribute, out);
        // valueChangesWhenRead_ is a budget: set to 2, the first two successful reads of the value
        // each post a change notification and the third posts none. This keeps a listener that
        // reads again on every notification from going on for ever. The notification is only
        // queued here, so the reader gets its answer without waiting for it.
        if (read == kAXErrorSuccess && t.element && attribute == NSAccessibilityValueAttribute &&
            t.element->valueChangesWhenRead_ > 0) {
            --t.element->valueChangesWhenRead_;
            postLocked(t.app->pid_, t.element->node_, NSAccessibilityValueChangedNotification);
        }
        return read;
    });
    if (result == kAXErrorSuccess) noteTextRead(element.pid(), out);
    return result;
}

AXError SimDesktop::copyAttributeNames(const AXUIElement& element, std::vector<std::string>& out) {
    return call(element, false, {}, [&](const Target& t) {
        out = attributeNames(t);
        return kAXErrorSuccess;
    });
}

// Reads the whole value to count it, but this is not recorded as a read, and no text is charged.
// Only arrays have a count: three live children give 3, while a string is an illegal argument
// whatever its length.
AXError SimDesktop::getAttributeValueCount(const AXUIElement& element, const std::string& attribute,
                                           std::int64_t& count) {
    return call(element, false, {}, [&](const Target& t) {
        CFType value;
        const AXError e = readAttribute(t, attribute, value);
        if (e != kAXErrorSuccess) return e;
        const auto* array = value.getIf<CFArray>();
        if (!array) return kAXErrorIllegalArgument;
        count = static_cast<std::int64_t>(array->size());
        return kAXErrorSuccess;
    });
}

// Keeps unknown and read-only apart: a name that is neither listed nor in settable_ is
// unsupported, while a listed one that is not in settable_ succeeds with false.
AXError SimDesktop::isAttributeSettable(const AXUIElement& element, const std::string& attribute, bool& settable) {
    return call(element, false, {}, [&](const Target& t) {
        if (!t.element) {
            // Of an application only the two attributes that switch on web content can be set. The
            // system-wide element answers false for everything, with success.
            settable = !t.systemWide &&
                       (attribute == kAXEnhancedUserInterfaceAttribute || attribute == kAXManualAccessibilityAttribute);
            return kAXErrorSuccess;
        }
        const auto names = attributeNames(t);
        if (std::find(names.begin(), names.end(), attribute) == names.end() &&
            !t.element->settable_.contains(attribute)) {
            return kAXErrorAttributeUnsupported;
        }
        // The value of a secure text field is reported as not settable even when settable_
        // contains it.
        settable = t.element->settable_.contains(attribute) &&
                   !(t.element->text_ && t.element->text_->isSecure() && attribute == NSAccessibilityValueAttribute);
        return kAXErrorSuccess;
    });
}

// Applies a write in the order fault, permission to set, text model, frame, focus, plain
// attribute. Writes that succeed are appended to writes_; refused ones leave no record there.
AXError SimDesktop::setAttributeValue(const AXUIElement& element, const std::string& attribute, const CFType& value) {
    return call(element, false, {}, [&](const Target& t) {
        if (t.systemWide) return kAXErrorAttributeUnsupported;
        if (!t.element) {
            if (attribute != kAXEnhancedUserInterfaceAttribute && attribute != kAXManualAccessibilityAttribute) {
                return kAXErrorAttributeUnsupported;
            }
            t.app->attributes_[attribute] = value;
            // Recorded before the application may be terminated on the next line, so the write
            // that made it quit appears in the log and still reports success.
            writes_.push_back(AXWrite{t.app->pid_, AXUIElement::applicationNode(t.app->pid_), attribute, value});
            if (t.app->spec_.behaviour.quitsAfterEnhancedInterfaceWrite) terminateLocked(*t.app);
            return kAXErrorSuccess;
        }
        SimElement& e = *t.element;
        // Faults come before the settable check, so a scripted error is returned even for an
        // attribute that is not settable.
        if (const auto it = e.writeFaults_.find(attribute); it != e.writeFaults_.end()) return it->second;
        if (!e.settable_.contains(attribute)) return kAXErrorAttributeUnsupported;
        AXError result = kAXErrorSuccess;
        // The text model returns true when the attribute is its own, and puts the outcome in
        // result, which may be an error. False means that the branches below handle it.
        if (e.text_ && e.text_->write(attribute, value, result)) {
            // the text model applied it
        } else if (attribute == NSAccessibilityPositionAttribute || attribute == NSAccessibilitySizeAttribute) {
            const auto v = value.axValue();
            // Starts from the present frame because each write changes only half of it: at origin
            // (10, 20) and size 300 by 200, writing a size of 400 by 100 keeps (10, 20). An
            // element without a frame gains one, with the other half from a default CGRect.
            CGRect frame = e.frame_.value_or(CGRect());
            if (attribute == NSAccessibilityPositionAttribute) {
                // A value that is not a geometry value, or holds the wrong kind, is refused before
                // frame_ is touched.
                const auto p = v ? AXValueGetValue<CGPoint>(*v) : std::nullopt;
                if (!p) return kAXErrorIllegalArgument;
                frame.origin = *p;
            } else {
                const auto s = v ? AXValueGetValue<CGSize>(*v) : std::nullopt;
                if (!s) return kAXErrorIllegalArgument;
                frame.size = *s;
            }
            e.frame_ = frame;
        } else if (attribute == NSAccessibilityFocusedAttribute) {
            // Writing false does not take the focus away; it succeeds and is recorded, but changes
            // nothing. Focus moves only when an element is given true.
            if (value.boolean().value_or(false)) e.app_.focused_ = e.node_;
        } else {
            e.attributes_[attribute] = value;
        }
        if (result == kAXErrorSuccess) writes_.push_back(AXWrite{e.app_.pid_, e.node_, attribute, value});
        return result;
    });
}

// Tries scripted faults, then answers scripted for this exact parameter, then an answer for any
// parameter, and only then the real text logic. The read is counted under the attribute name
// alone, whatever the parameter.
AXError SimDesktop::copyParameterizedAttributeValue(const AXUIElement& element, const std::string& attribute,
                                                    const CFType& parameter, CFType& out) {
    const AXError result = call(element, true, attribute, [&](const Target& t) {
        if (!t.element) return kAXErrorParameterizedAttributeUnsupported;
        SimElement& e = *t.element;
        if (const auto it = e.readFaults_.find(attribute); it != e.readFaults_.end()) return it->second;
        if (const auto it = e.parameterizedAnswers_.find(attribute); it != e.parameterizedAnswers_.end()) {
            // The first entry with an equal parameter wins. With none equal the search goes on
            // below, so a test can script one range and leave the others to the text model.
            for (const auto& [p, v] : it->second) {
                if (p == parameter) {
                    out = v;
                    return kAXErrorSuccess;
                }
            }
        }
        if (const auto it = e.answers_.find(attribute); it != e.answers_.end()) {
            out = it->second;
            return kAXErrorSuccess;
        }
        if (isTextMarkerAttribute(attribute)) {
            // A text model can decline text markers altogether. An element without a text model is
            // not stopped here, since textMarkerAttribute works on the element and not on its text
            // alone.
            if (e.text_ && !e.text_->answersTextMarkers()) return kAXErrorParameterizedAttributeUnsupported;
            return textMarkerAttribute(e, attribute, parameter, out);
        }
        if (e.text_) return e.text_->parameterizedAttribute(attribute, parameter, out);
        return kAXErrorParameterizedAttributeUnsupported;
    });
    if (result == kAXErrorSuccess) noteTextRead(element.pid(), out);
    return result;
}

// An application or the system-wide element gets an empty list with success. Clearing first
// matters because scripted names are appended and the caller may pass a vector that is already
// filled.
AXError SimDesktop::copyParameterizedAttributeNames(const AXUIElement& element, std::vector<std::string>& out) {
    return call(element, false, {}, [&](const Target& t) {
        out.clear();
        if (t.element && t.element->text_) {
            out = {NSAccessibilityStringForRangeParameterizedAttribute,
                   NSAccessibilityAttributedStringForRangeParameterizedAttribute,
                   NSAccessibilityBoundsForRangeParameterizedAttribute,
                   NSAccessibilityRangeForLineParameterizedAttribute,
                   NSAccessibilityLineForIndexParameterizedAttribute,
                   kAXTextMarkerRangeForUIElementParameterizedAttribute,
                   kAXLengthForTextMarkerRangeParameterizedAttribute,
                   kAXStringForTextMarkerRangeParameterizedAttribute,
                   kAXAttributedStringForTextMarkerRangeParameterizedAttribute,
                   kAXStyleDescriptionForTextMarkerRangeParameterizedAttribute,
                   kAXBoundsForTextMarkerRangeParameterizedAttribute,
                   kAXPreviousTextMarkerForTextMarkerParameterizedAttribute,
                   kAXNextTextMarkerForTextMarkerParameterizedAttribute,
                   kAXPreviousLineStartTextMarkerForTextMarkerParameterizedAttribute,
                   kAXPreviousParagraphStartTextMarkerForTextMarkerParameterizedAttribute,
                   kAXLineTextMarkerRangeForTextMarkerParameterizedAttribute,
                   kAXParagraphTextMarkerRangeForTextMarkerParameterizedAttribute,
                   kAXTextMarkerForPositionParameterizedAttribute,
                   kAXUIElementForTextMarkerParameterizedAttribute,
                   kAXIndexForTextMarkerParameterizedAttribute,
                   kAXTextMarkerForIndexParameterizedAttribute};
        }
        if (t.element) {
            // Appended without looking for duplicates, so a scripted name that is also in the
            // fixed list occurs twice.
            for (const auto& [name, answers] : t.element->parameterizedAnswers_) out.push_back(name);
        }
        return kAXErrorSuccess;
    });
}

AXError SimDesktop::copyActionNames(const AXUIElement& element, std::vector<std::string>& out) {
    return call(element, false, {}, [&](const Target& t) {
        out.clear();
        if (t.element) {
            for (const auto& [name, handler] : t.element->actions_) out.push_back(name);
        }
        return kAXErrorSuccess;
    });
}

// Actions without a fixed wording are described by their own name.
AXError SimDesktop::copyActionDescription(const AXUIElement& element, const std::string& action, std::string& out) {
    return call(element, false, {}, [&](const Target& t) {
        if (!t.element || !t.element->actions_.contains(action)) return kAXErrorActionUnsupported;
        if (action == NSAccessibilityPressAction) {
            out = "press";
        } else if (action == NSAccessibilityRaiseAction) {
            out = "raise";
        } else if (action == NSAccessibilityShowMenuAction) {
            out = "show menu";
        } else {
            out = action;
        }
        return kAXErrorSuccess;
    });
}

// Works in two steps: under the lock the action is checked, recorded and its handler copied; the
// handler runs once call has returned. The copy keeps it usable even if the element's actions
// change in between, and the application's response time passes before it runs.
AXError SimDesktop::performAction(const AXUIElement& element, const std::string& action) {
    std::function<void()> handler;
    const AXError result = call(element, false, {}, [&](const Target& t) {
        if (!t.element) return kAXErrorActionUnsupported;
        const auto it = t.element->actions_.find(action);
        if (it == t.element->actions_.end()) return kAXErrorActionUnsupported;
        // The action must exist before its fault counts. A faulted action is neither recorded nor
        // run.
        if (const auto fault = t.element->actionFaults_.find(action); fault != t.element->actionFaults_.end()) {
            return fault->second;
        }
        handler = it->second;
        // Actions share the log with attribute writes, with the action name in place of the
        // attribute and an empty value.
        writes_.push_back(AXWrite{t.app->pid_, t.element->node_, action, CFType()});
        // Raising a window changes the stacking order here, before the handler runs, so the
        // handler already sees the window in its new place.
        if (action == NSAccessibilityRaiseAction && t.element->role_ == NSAccessibilityWindowRole) {
            raiseLocked(static_cast<SimWindow&>(*t.element));
        }
        return kAXErrorSuccess;
    });
    // The other application acts on its own; the handler may call back into the desktop.
    if (result == kAXErrorSuccess && handler) handler();
    return result;
}

// Finds the frontmost window that contains the point, then descends to the innermost element
// there. Passing an element searches all windows of its application, not only what lies below that
// element.
AXError SimDesktop::copyElementAtPosition(const AXUIElement& application, float x, float y, AXUIElement& out) {
    return call(application, false, {}, [&](const Target& t) {
        if (!t.app && !t.systemWide) return kAXErrorNoValue;
        const CGPoint point{x, y};
        // Returns the deepest match below node, or node itself if no child contains the point.
        // Children are tried from last to first, so of two that overlap the later one wins, and
        // the search does not return to its siblings. A child without a frame is skipped along
        // with everything inside it.
        std::function<std::uint64_t(std::uint64_t, int)> deepest = [&](std::uint64_t node, int depth) -> std::uint64_t {
            const SimElement* e = liveNode(node);
            if (!e || depth > kMaxHitTestDepth) return 0;
            for (auto it = e->children_.rbegin(); it != e->children_.rend(); ++it) {
                const SimElement* c = liveNode(*it);
                if (c && c->frame_ && c->frame_->contains(point)) {
                    // Zero means the cap was passed, and the child itself is then the answer: from
                    // a node at depth 64, the call for its child at depth 65 gives 0, and that
                    // child is returned.
                    const std::uint64_t inner = deepest(*it, depth + 1);
                    return inner ? inner : *it;
                }
            }
            return node;
        };
        // The system-wide element finds the topmost window of any application there.
        for (const SimWindow* window : windowsFrontToBackLocked(t.systemWide ? nullptr : t.app)) {
            if (window->frame_ && window->frame_->contains(point)) {
                out = handleFor(window->app_.pid_, deepest(window->node_, 0));
                return kAXErrorSuccess;
            }
        }
        return kAXErrorNoValue;
    });
}

// Window number 0 stands for no window, so such elements fail, as do an application and the
// system-wide element.
AXError SimDesktop::getWindow(const AXUIElement& element, std::uint32_t& windowNumber) {
    return call(element, false, {}, [&](const Target& t) {
        if (!t.element || t.element->windowNumber_ == 0) return kAXErrorFailure;
        windowNumber = t.element->windowNumber_;
        return kAXErrorSuccess;
    });
}

// Takes a pid and not an element, so it does not go through call: creating an observer for a hung
// or slow application returns at once, and the delay shows only when notifications are added.
AXError SimDesktop::createObserver(pid_t pid, AXObserverCallback callback, AXObserver& out) {
    std::lock_guard lock(mutex_);
    if (!permissions_.accessibility.load()) return kAXErrorAPIDisabled;
    if (failObserverCreation_.contains(pid) || !liveApp(pid)) return kAXErrorFailure;
    out = AXObserver::make(pid, std::move(callback), "observer");
    return kAXErrorSuccess;
}

// Registers interest in one element, or in a whole application when its own element is given. The
// registration holds the observer weakly and so ends with it.
AXError SimDesktop::addNotification(const AXObserver& observer, const AXUIElement& element,
                                    const std::string& notification, std::weak_ptr<void> refcon) {
    return call(element, false, {}, [&](const Target& t) {
        // The system-wide test comes first because its app may be null. An observer accepts only
        // elements of the application it was created for.
        if (t.systemWide || t.app->pid_ != observer.pid()) return kAXErrorIllegalArgument;
        const auto& behaviour = t.app->spec_.behaviour;
        // With no set given, every notification is supported; a set that is present but empty
        // supports none.
        if (behaviour.supportedNotifications && !behaviour.supportedNotifications->contains(notification)) {
            return kAXErrorNotificationUnsupported;
        }
        const std::uint64_t node = t.element ? t.element->node_ : AXUIElement::applicationNode(t.app->pid_);
        // Registrations of observers that have gone are cleared out here, before the search, so
        // that they neither pile up nor match.
        std::erase_if(registrations_, [](const Registration& r) { return r.observer.expired(); });
        const auto core = observer.weak().lock();
        for (const auto& r : registrations_) {
            // The refcon is not part of the identity: adding the same notification for the same
            // observer and node with another refcon is refused, and the first refcon stays.
            if (r.observer.lock() == core && r.node == node && r.notification == notification) {
                return kAXErrorNotificationAlreadyRegistered;
            }
        }
        registrations_.push_back(Registration{observer.weak(), t.app->pid_, node, notification, std::move(refcon)});
        return kAXErrorSuccess;
    });
}

// Expired observers are skipped because their entries remain in registrations_ until the next
// addNotification.
int SimDesktop::registrationCount(pid_t pid, const std::string& notification) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(registrations_.begin(), registrations_.end(), [&](const Registration& r) {
        return r.pid == pid && r.notification == notification && !r.observer.expired();
    }));
}

// Compares only the stored node number and does not resolve the element, so a registration can
// still be removed after its element or application has gone, and a hung application does not hold
// this up.
AXError SimDesktop::removeNotification(const AXObserver& observer, const AXUIElement& element,
                                       const std::string& notification) {
    std::lock_guard lock(mutex_);
    const auto core = observer.weak().lock();
    const auto it = std::find_if(registrations_.begin(), registrations_.end(), [&](const Registration& r) {
        return r.observer.lock() == core && r.node == element.node() && r.notification == notification;
    });
    if (it == registrations_.end()) return kAXErrorNotificationNotRegistered;
    registrations_.erase(it);
    return kAXErrorSuccess;
}

// Chooses the receivers now, under the lock, and queues a job on the main queue that delivers to
// them. Callbacks therefore never run inside the call that caused them, nor with mutex_ held, and
// may use the desktop freely. An application that has terminated posts nothing.
void SimDesktop::postLocked(pid_t pid, std::uint64_t node, const std::string& notification) {
    SimApp* app = liveApp(pid);
    if (!app || app->spec_.behaviour.droppedNotifications.contains(notification)) return;
    // Both references are weak so that a queued notification does not keep an observer or its
    // context alive.
    struct Delivery {
        std::weak_ptr<detail::AXObserverCore> observer;
        std::weak_ptr<void> refcon;
    };
    std::vector<Delivery> deliveries;
    for (const auto& r : registrations_) {
        if (r.pid != pid || r.notification != notification || r.observer.expired()) continue;
        // A registration on the application's node hears of all its elements. An observer
        // registered on both the element and the application gets two deliveries for one event.
        if (r.node != node && r.node != AXUIElement::applicationNode(pid)) continue;
        // Nobody listens to an observer whose source is in no run loop yet.
        const AXObserver observer = AXObserver::lock(r.observer);
        if (!observer || !sourceScheduled(observer.runLoopSource())) continue;
        deliveries.push_back(Delivery{r.observer, r.refcon});
    }
    if (deliveries.empty()) return;
    // The handle is made at posting time, so by the time of delivery it may name an element that
    // has since been removed.
    AXUIElement subject = handleFor(pid, node);
    auto job = [deliveries = std::move(deliveries), subject = std::move(subject), notification] {
        for (const auto& d : deliveries) {
            // Checked again because the observer may have been released while the job waited, for
            // instance by a callback earlier in this same loop.
            const AXObserver observer = AXObserver::lock(d.observer);
            if (!observer) continue;
            const CFRunLoopSourceRef source = observer.runLoopSource();
            // A source taken out of the run loop meanwhile delivers nothing more.
            if (!sourceScheduled(source)) continue;
            // Delivered in this job when nothing waits before it, so that accessibility and
            // workspace notifications arrive in the order they were posted.
            if (source->pendingCount() == 0 && RunLoop::main().isActive(*source)) {
                observer.deliver(subject, notification, d.refcon);
                continue;
            }
            // With deliveries already pending on the source, or the source not active in the
            // current mode, this one goes to the source to wait its turn. Delivering it directly
            // would overtake the earlier ones.
            source->signal([weak = d.observer, subject, notification, refcon = d.refcon] {
                if (const AXObserver o = AXObserver::lock(weak)) o.deliver(subject, notification, refcon);
            });
        }
    };
    const Duration delay = app->spec_.behaviour.notificationDelay;
    // The delay applies to the job as a whole, so all receivers of one notification wait equally.
    if (delay > Duration::zero()) {
        mainQueue().enqueueAfter(delay, std::move(job));
    } else {
        mainQueue().enqueue(std::move(job));
    }
}

// Queues a workspace notification on the same main queue as the accessibility ones, which keeps
// the two in posting order when no delay is set.
void SimDesktop::postWorkspaceLocked(const std::string& name, pid_t pid) {
    const SimApp* app = nullptr;
    // Does not use liveApp, since a notification about an application that has ended must still
    // carry its details. The last entry with the pid wins, and an unknown pid gives a notification
    // without identifier or name.
    for (const auto& a : apps_) {
        if (a->pid_ == pid) app = a.get();
    }
    auto userInfo =
        NSWorkspace::userInfo(pid, app ? app->spec_.bundleIdentifier : std::nullopt,
                              app && !app->spec_.name.empty() ? std::optional(app->spec_.name) : std::nullopt);
    mainQueue().enqueue(whileAlive(weakHandles_, [name, pid, userInfo = std::move(userInfo)](SimDesktop& desktop) {
        {
            // Held only for the record. The lock is released before the notification is posted, so
            // that receivers can call the desktop.
            std::lock_guard lock(desktop.mutex_);
            desktop.workspaceNotifications_.emplace_back(name, pid);
        }
        NSWorkspace::shared().notificationCenter().post(name, nullptr, userInfo);
    }));
}

// Reads the shared release log and nothing of this desktop, so releases recorded on behalf of
// another desktop count too.
int SimDesktop::releasesOffMain() const {
    int count = 0;
    for (const auto& r : AXReleaseLog::records()) count += r.onMainThread ? 0 : 1;
    return count;
}

}  // namespace quillet::sim
