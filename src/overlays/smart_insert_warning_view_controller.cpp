/*
 * Looks for certain menu items in another application's menu bar, matching them by title or
 * identifier, and presses them through the accessibility interface when the user asks. A new
 * target triggers a search that decides whether the button for this is shown. A click on it
 * searches again, presses what is found, explains the manual way in an alert if that did not work,
 * hides the window and logs the outcome. The second button just stores a setting and hides the
 * window. Create the controller through make(), since the button callbacks need a controller
 * already owned by a shared_ptr.
 */
#include "overlays/smart_insert_warning_view_controller.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <unordered_set>

#include "accessibility/ax_ui_element_extension.h"
#include "accessibility/ui_element_utilities.h"
#include "analytics/analytics_wrapper.h"
#include "foundation/text/text_normalization.h"
#include "foundation/while_alive.h"
#include "overlays/overlay_alerts.h"
#include "overlays/overlay_settings.h"
#include "overlays/overlay_window_texts.h"
#include "platform/accessibility/ax_calls.h"
#include "platform/accessibility/ax_names.h"
#include "platform/appkit/ns_window.h"
#include "platform/concurrency/clock.h"
#include "preferences/preference_observer.h"

namespace quillet {

namespace {

using Texts = OverlayWindowTexts;

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, const std::string& value) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

// The title is tried first and the identifier is read only when the title does not match, which
// saves one call into the other process. A missing attribute is compared as empty text.
bool matches(const AXUIElement& element) {
    const std::string title = stringAttribute(element, NSAccessibilityTitleAttribute).value_or("");
    if (contains(Texts::smartInsertMenuItemTitles, title)) return true;
    const std::string identifier = stringAttribute(element, NSAccessibilityIdentifierAttribute).value_or("");
    return contains(Texts::smartInsertMenuItemIdentifiers, identifier);
}

// Depth first; an element seen before (a looping tree) or one too deep is not searched again.
void search(const AXUIElement& element, int depth, std::unordered_set<AXUIElement>& seen,
            std::vector<AXUIElement>& found) {
    // The bar's children start at depth 1, so levels 1 to 50 are examined and level 51 is refused.
    // The depth test comes first, so a refused element is not marked as seen and can still be
    // searched if a shorter path leads to it.
    if (depth > SmartInsertWarningViewController::kMenuSearchDepthLimit || !seen.insert(element).second) return;
    // A match does not end the descent: the item's own children are searched too, and parents come
    // before their children in the result.
    if (role(element) == NSAccessibilityMenuItemRole && matches(element)) found.push_back(element);
    for (const AXUIElement& child : children(element)) search(child, depth + 1, seen, found);
}

// A name that is missing, or empty once trimmed, gives way to the fixed placeholder, so the alert
// texts have something to insert.
std::string applicationName(const NSRunningApplication& app) {
    if (app.localizedName()) {
        if (auto name = nonEmptyTrimmed(*app.localizedName())) return *name;
    }
    return std::string(Texts::unnamedApplication);
}

}  // namespace

std::shared_ptr<SmartInsertWarningViewController> SmartInsertWarningViewController::make() {
    auto controller = std::make_shared<SmartInsertWarningViewController>(Token{});
    // Made here and not in the constructor: makeButton() calls weak_from_this(), which is still
    // empty until make_shared has taken ownership of the controller.
    controller->dontShowAgainButton_ =
        controller->makeButton(Texts::dontShowAgainTitle, &SmartInsertWarningViewController::dontShowAgain);
    return controller;
}

SmartInsertWarningViewController::SmartInsertWarningViewController(Token)
    : messageOverlayViewController_(
          std::make_shared<MessageOverlayViewController>(std::string(Texts::smartInsertWarningMessage))) {}

void SmartInsertWarningViewController::loadView() { setView(messageOverlayViewController_->view()); }

std::shared_ptr<BlockActionButton> SmartInsertWarningViewController::makeButton(
    std::string_view title, void (SmartInsertWarningViewController::*action)()) {
    // The callback holds the controller weakly. The controller owns the button and the button owns
    // the callback, so a strong reference would close a cycle and keep all of them alive.
    auto button = std::make_shared<BlockActionButton>(
        std::string(title), whileAlive(weak_from_this(), [action](SmartInsertWarningViewController& self,
                                                                  BlockActionButton&) { (self.*action)(); }));
    button->setBezelStyle(NSButton::BezelStyle::push);
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Buttons line up in the order they are made: "Don't Show Again" from make() comes first, the
    // disable button after it.
    messageOverlayViewController_->buttonStackView()->addArrangedSubview(button);
    return button;
}

void SmartInsertWarningViewController::setTargetApplication(std::shared_ptr<NSRunningApplication> app) {
    targetApplication_ = std::move(app);
    // A null application counts as having no items, which hides the button. Just the yes or no is
    // kept here; the elements found are dropped.
    const bool hasItems = targetApplication_ && !findSmartInsertMenuItems(*targetApplication_).empty();
    // One button for every showing: made on first need, then only shown or hidden.
    if (hasItems && !disableButton_) {
        disableButton_ =
            makeButton(Texts::disableAutomaticallyTitle, &SmartInsertWarningViewController::disableAutomatically);
    }
    if (disableButton_) disableButton_->setHidden(!hasItems);
}

std::vector<AXUIElement> SmartInsertWarningViewController::findSmartInsertMenuItems(const NSRunningApplication& app) {
    std::vector<AXUIElement> found;
    const AXUIElement application = AXUIElementCreateApplication(app.processIdentifier());
    const auto menuBar =
        anyAsAXUIElement(UIElementUtilities::valueOfAttribute(NSAccessibilityMenuBarAttribute, application));
    if (!menuBar) return found;
    // The bar itself counts as seen, so a descendant that refers back to it does not start the
    // search over.
    std::unordered_set<AXUIElement> seen{*menuBar};
    for (const AXUIElement& child : children(*menuBar)) search(child, 1, seen, found);
    return found;
}

void SmartInsertWarningViewController::disableAutomatically() {
    if (!targetApplication_) return;
    // This copy keeps the application alive and ties the alert and the log entry to it, even if
    // another target is set before the method ends.
    const std::shared_ptr<NSRunningApplication> target = targetApplication_;
    // Searched afresh, because setTargetApplication() keeps no elements and the menus may have
    // changed since.
    const std::vector<AXUIElement> items = findSmartInsertMenuItems(*target);
    if (items.empty()) {
        showManualInstructions(*target, false);
        closeWindow();
        logOutcome(*target, false, false);
        return;
    }
    // Activation, then the pause, then the presses: the order matters, as the items are meant to
    // be pressed once their application is in front.
    target->activate();
    blockFor(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(kPressDelaySeconds)));
    bool allPressed = true;
    // Every item is pressed, also after a failure.
    for (const AXUIElement& item : items) {
        // The flag can only drop from true to false. If the second of three items fails, the third
        // is still pressed, the alert appears and the log gets foundMenuItems true,
        // performedActions false.
        if (AXUIElementPerformAction(item, NSAccessibilityPressAction) != kAXErrorSuccess) allPressed = false;
    }
    if (!allPressed) showManualInstructions(*target, true);
    closeWindow();
    logOutcome(*target, true, allPressed);
}

void SmartInsertWarningViewController::dontShowAgain() {
    OverlaySettings::smartInsertWarningOff().setValue(true);
    closeWindow();
}

void SmartInsertWarningViewController::showManualInstructions(const NSRunningApplication& target, bool foundMenuItems) {
    const std::string name = applicationName(target);
    std::string informativeText = foundMenuItems ? Texts::pressFailedText(name) : Texts::noMenuItemsText(name);
    // An application without a bundle identifier compares unequal here, so it gets no extra
    // paragraph.
    if (target.bundleIdentifier() == Texts::extraParagraphBundleIdentifier) {
        informativeText += Texts::extraParagraphText(name);
    }
    OverlayAlerts::runInformationalAlert(
        std::string(foundMenuItems ? Texts::pressFailedTitle : Texts::noMenuItemsTitle), informativeText);
}

void SmartInsertWarningViewController::closeWindow() {
    // Asking for view() would load a view that does not exist yet, just to find that it has no
    // window. orderOut hides the window without closing it, so it can be shown again.
    if (!isViewLoaded()) return;
    if (NSWindow* window = view()->window()) window->orderOut(nullptr);
}

// performedActions is true only when every press succeeded. False together with foundMenuItems
// true means at least one failed, though others may have worked.
void SmartInsertWarningViewController::logOutcome(const NSRunningApplication& target, bool foundMenuItems,
                                                  bool performedActions) {
    AnalyticsWrapper::logEvent(Texts::smartInsertWarningEvent,
                               AnalyticsAttributes{{"bundleIdentifier", target.bundleIdentifier().value_or("(nil)")},
                                                   {"foundMenuItems", foundMenuItems},
                                                   {"performedActions", performedActions}});
}

}  // namespace quillet
