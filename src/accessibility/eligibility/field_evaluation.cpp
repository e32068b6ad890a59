// Whether a focused element is an eligible text field, and the waiting field's observation.
#include <utility>

#include "accessibility/accessibility_constants.h"
#include "accessibility/app_categories.h"
#include "accessibility/ax_ui_element_extension.h"
#include "accessibility/completion_accessibility_monitor.h"
#include "accessibility/eligibility/completion_eligibility.h"
#include "accessibility/eligibility/focus_tracking_support.h"
#include "accessibility/eligibility/monitored_completion_manager.h"
#include "accessibility/focus_tracking_settings.h"
#include "accessibility/make_ax_observer.h"
#include "accessibility/ui_element_utilities.h"
#include "foundation/text/unicode.h"
#include "platform/accessibility/ax_calls.h"
#include "platform/accessibility/ax_names.h"
#include "platform/concurrency/executor.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/overrides/app_overrides_store.h"

namespace quillet {

namespace {

namespace Constants = AccessibilityConstants;
using Utilities = UIElementUtilities;

constexpr const char kCompletionsDisabled[] = "completionsDisabled";
constexpr const char kPresentationPathPrefix[] = "/presentation/";
constexpr const char kValueChanged[] = "AXValueChanged";
constexpr const char kSelectedTextChanged[] = "AXSelectedTextChanged";

// A substring test on the lower-cased text, so "userPassword" and "PASSCODE" both match.
bool containsPass(std::string_view text) { return unicode::lowercased(text).find("pass") != std::string::npos; }

// Looks at the DOM identifier first, then at the class names one by one. An element that offers
// neither attribute is not taken for a password field.
bool isPasswordField(const AXUIElement& element) {
    if (const auto id = stringAttribute(element, domIdentifierAttribute); id && containsPass(*id)) return true;
    if (const auto classes = stringArrayAttribute(element, domClassListAttribute)) {
        for (const std::string& entry : *classes) {
            if (containsPass(entry)) return true;
        }
    }
    return false;
}

// The three rules are independent: a missing attribute or a failed match falls through to the next
// one, so an application listed in both tables is tested against both.
bool isExcludedByApplicationRules(const AXUIElement& element, const std::string& bundleIdentifier) {
    if (const auto it = excludedIdentifiersByApplication().find(bundleIdentifier);
        it != excludedIdentifiersByApplication().end()) {
        const auto id = stringAttribute(element, NSAccessibilityIdentifierAttribute);
        if (id && it->second.contains(*id)) return true;
    }
    if (const auto it = excludedClassesByApplication().find(bundleIdentifier);
        it != excludedClassesByApplication().end()) {
        if (const auto classes = stringArrayAttribute(element, domClassListAttribute)) {
            for (const std::string& entry : *classes) {
                if (it->second.contains(entry)) return true;
            }
        }
    }
    if (bundleIdentifier == Constants::kForkBundleIdentifier) {
        const auto value = stringAttribute(element, NSAccessibilityValueAttribute);
        if (value && value->starts_with("@@")) return true;
    }
    return false;
}

// Resolves the page without an application, so an entry for the host counts in whichever
// application shows it. The stored snapshot is held in a local because the resolution works on a
// reference into it.
bool domainOverrideDisablesCompletions(const std::string& normalizedHost) {
    const AppOverridesStore::Snapshot stored = AppOverridesStore::shared().cache();
    static const AppOverridesByKey none;
    const AppOverrides effective = AppOverridesManager::resolveOverrides(
        std::nullopt, normalizedHost, stored ? *stored : none, AppOverridesManager::inCodeOverrides());
    return effective.boolValue(kCompletionsDisabled) == true;
}

// The document editor's text area on a page that has no accessibility support turned on.
bool isUnsupportedDocumentEditorTextArea(const AXUIElement& element, const std::optional<URL>& page) {
    // Tries the element's surroundings first: its parent web area, that area's listed grandparent,
    // and the docs class and editor child there. When this gives no match, the page address
    // decides, and the editor is looked up just for the docs host.
    if (const auto parent = parentWebArea(element)) {
        if (const auto grandparent = listedSubroleGrandparent(*parent)) {
            if (hasDocsClass(*grandparent) && documentEditorChild(*grandparent)) return true;
        }
    }
    if (!page || !page->percentEncodedHost()) return false;
    if (focus_tracking::normalizedHost(*page->percentEncodedHost()) != Constants::kDocsHost) return false;
    return googleDocsEditor(element).has_value();
}

}  // namespace

// The order of the tests matters. Vetoes come first: role, subrole, password, unfocused web area,
// overrides and exclusion tables. Recognised and sticky fields are accepted next, ahead of the
// role and class restrictions, which therefore cannot reject them. What remains is eligible, and
// the last step either shows or hides the document editor prompt. Moving an acceptance above a
// veto would let excluded fields through.
bool CompletionAccessibilityMonitor::evaluateFocusedField(const AXUIElement& element, std::int32_t pid) {
    const std::optional<std::string> elementRole = role(element);
    const std::optional<std::string> elementSubrole = subrole(element);
    focus_tracking::trace();
    const std::shared_ptr<MonitoredCompletionManager> manager = completionManager();
    if (!manager) return false;
    if (!elementRole || !acceptedTextRoles().contains(*elementRole)) return false;
    if (elementSubrole && rejectedTextSubroles().contains(*elementSubrole)) return false;
    if (*elementRole == NSAccessibilityTextFieldRole && isPasswordField(element)) return false;
    // A web area has to report itself as focused, and a missing or non-boolean value counts as not
    // focused. The isMailOnMacOS14 case is exempt from this.
    if (*elementRole == webAreaRole) {
        const auto focusedValue = Utilities::valueOfAttribute(NSAccessibilityFocusedAttribute, element);
        const bool reportsFocused = focusedValue && focusedValue->boolean() == true;
        if (!reportsFocused && !isMailOnMacOS14(pid)) return false;
    }

    const std::optional<std::string> bundleIdentifier = focus_tracking::bundleIdentifier(pid);
    const std::optional<URL> page = focus_tracking::pageURL(element);
    // Two forms of the host are kept. The normalized one serves the overrides and the docs
    // comparison; the one taken from the URL goes to the editor recognition and the domain role
    // restrictions.
    const std::optional<std::string> host = page ? page->percentEncodedHost() : std::nullopt;
    const std::optional<std::string> normalizedHost = focus_tracking::normalizedHostOf(host);

    if (bundleIdentifier && isCompletionDisabledForAppAndDomain(*manager, *bundleIdentifier, normalizedHost)) {
        return false;
    }
    // A normalized host equal to the docs host implies that a page was found, which is why page is
    // dereferenced here without its own test.
    if (normalizedHost == std::optional<std::string>(Constants::kDocsHost) &&
        page->percentEncodedPath().starts_with(kPresentationPathPrefix)) {
        return false;
    }
    if (bundleIdentifier && isExcludedByApplicationRules(element, *bundleIdentifier)) return false;
    // The check above resolved the application together with the host; this one asks about the
    // host alone. overridesTurnCompletionsOff combines the same two questions, so a change to one
    // belongs in the other.
    if (normalizedHost && domainOverrideDisablesCompletions(*normalizedHost)) return false;

    if (isRecognizedEditorField(element, bundleIdentifier, host)) return true;
    if (isStickyField(element, bundleIdentifier)) return true;
    if (bundleIdentifier) {
        // Comparing with true means that a check without a verdict does not reject the field.
        if (roleRestrictionViolated(element, *bundleIdentifier, roleRestrictedApplications()) == true) return false;
        if (classRestrictionViolated(element, *bundleIdentifier) == true) return false;
    }
    if (host && roleRestrictionViolated(element, *host, roleRestrictedDomains()) == true) return false;

    // The setting and the role are tested first, so the walk through the element's surroundings is
    // skipped when no prompt could follow.
    if (!googleDocsPromptDisabledSetting().value() && *elementRole == NSAccessibilityTextAreaRole &&
        isUnsupportedDocumentEditorTextArea(element, page)) {
        // Both frames are read now and copied into the block, so the main queue just shows the
        // prompt and does not query the element again. A field without a window passes no window
        // frame.
        const CGRect fieldFrame = Utilities::frameOfUIElement(element);
        std::optional<CGRect> windowFrame;
        if (const auto fieldWindow = window(element)) windowFrame = Utilities::frameOfUIElement(*fieldWindow);
        mainQueue().enqueue([weak = std::weak_ptr<MonitoredCompletionManager>(manager), fieldFrame, windowFrame] {
            if (const std::shared_ptr<MonitoredCompletionManager> owner = weak.lock()) {
                owner->showGoogleDocsEnableAccessibilityPrompt(fieldFrame, windowFrame);
            }
        });
        // The prompt is a side effect: the field still counts as eligible.
        return true;
    }
    // Reaching this point means that no prompt is wanted for this field, so one left from an
    // earlier field is taken down.
    hideGoogleDocsPromptOnMain(manager);
    return true;
}

// Records the field, builds its observer and then stores it. The observer is made between the two
// locked sections, so the state lock is not held during the accessibility calls.
void CompletionAccessibilityMonitor::startObservingTextFieldForStarting(const AXUIElement& element, std::int32_t pid) {
    focus_tracking::trace();
    const std::shared_ptr<MonitoredCompletionManager> manager = completionManager();
    if (!manager || !manager->active) return;
    state_.withLock([&](State& s) { s.currentlyObservedTextFieldForStarting.setValue(element); });

    const std::optional<std::string> elementRole = role(element);
    focus_tracking::captureLine(Constants::kFocusCaptureWaitingFieldFormat, focus_tracking::bundleIdentifier(pid), pid,
                                elementRole);

    pid_t observedPid = 0;
    // The process that owns the element may differ from the pid passed in, and the observer is
    // created for the owner. The argument is the fallback when the query fails or reports 0.
    if (AXUIElementGetPid(element, observedPid) != kAXErrorSuccess || observedPid == 0) observedPid = pid;
    std::vector<AXObserverRegistration> registrations{{element, kValueChanged}};
    const bool webAreaOutsideMail = elementRole == std::optional<std::string>(webAreaRole) && !isMailOnMacOS14(pid);
    // Value changes are registered in each case. Selection changes are added unless the element is
    // a web area outside the isMailOnMacOS14 case.
    if (!webAreaOutsideMail) registrations.emplace_back(element, kSelectedTextChanged);
    // The monitor is passed as a weak reference, so the registration does not keep it alive. An
    // empty result is stored as it is, leaving the field recorded without an observer.
    std::optional<AXObserver> observer =
        makeAXObserver(observedPid, registrations, textFieldObserverCallback(), weak_from_this());
    state_.withLock([&](State& s) {
        s.textFieldObserverForStarting.setValue(std::move(observer));
        s.checksSinceInput = 0;
    });
}

void CompletionAccessibilityMonitor::stopObservingTextFieldForStarting() {
    const std::shared_ptr<MonitoredCompletionManager> manager = completionManager();
    if (!manager || !manager->active) return;
    manager->stopObservingFocusedElement(true);
    // Field and observer are cleared under one lock, so a reader of the state cannot see one
    // without the other.
    state_.withLock([](State& s) {
        s.currentlyObservedTextFieldForStarting.setValue(std::nullopt);
        s.textFieldObserverForStarting.setValue(std::nullopt);
    });
    manager->isMirrorModeActive = false;
    manager->hideTextMirrorWindow();
}

// Brings the observation in line with the current focus: it stops when nothing is focused, stays
// when the focus has not really moved, and otherwise restarts on the new element if that is
// eligible.
void CompletionAccessibilityMonitor::reevaluateFocusedElement(std::int32_t pid) {
    const std::optional<AXUIElement> focused = anyAsAXUIElement(
        Utilities::valueOfAttribute(NSAccessibilityFocusedUIElementAttribute, AXUIElementCreateApplication(pid)));
    if (!focused) {
        stopObservingTextFieldForStarting();
        return;
    }
    if (const std::shared_ptr<MonitoredCompletionManager> manager = completionManager()) {
        if (const std::optional<AXUIElement> observed = focus_tracking::observedElement(*manager)) {
            // CFEqual compares the elements rather than the references, so a freshly fetched
            // reference to the same field leaves the running observation alone.
            if (CFEqual(*observed, *focused)) return;
            if (editorClassAncestorWalk(*focused, focus_tracking::bundleIdentifier(pid))) return;
        }
    }
    // Stopping comes before the evaluation, so a new element that turns out to be ineligible does
    // not leave the previous field observed.
    stopObservingTextFieldForStarting();
    if (evaluateFocusedField(*focused, pid)) startObservingTextFieldForStarting(*focused, pid);
}

}  // namespace quillet
