/*
 * Runs a page whose three buttons mirror two system permissions. The constructor builds the views,
 * wires the actions, refreshes the buttons once and then starts a repeating one-second timer that
 * refreshes them again. Each refresh reads the permissions afresh, as neither is kept in a member.
 * Forward needs accessibility alone, while the timer runs until both permissions are there, the
 * page resigns or it is destroyed.
 */
#include "onboarding/pages/permission_refresh_controller.h"

#include <chrono>
#include <utility>

#include "analytics/analytics_wrapper.h"
#include "onboarding/elements/stacked_element_kinds.h"
#include "onboarding/pages/page_text_element.h"
#include "platform/accessibility/ax_trust.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/appkit/screen_capture_access.h"
#include "platform/concurrency/executor.h"
#include "platform/net/url.h"
#include "platform/system/bundle.h"
#include "platform/system/localized_string.h"
#include "settings/setupactions/setup_actions.h"

namespace quillet {

namespace {

// The same 0.4 and 0.6 that the paragraphs from pageTextElement fade in with, so a change to one
// side alone would put text and buttons out of step.
constexpr StackedElementSharedProperties kProperties{std::nullopt, std::nullopt, 0.4, 0.6};

// False keeps the system from prompting, which matters because this runs on every tick.
bool accessibilityTrusted() { return AXIsProcessTrustedWithOptions(false); }

std::shared_ptr<NSButton> makeButton(std::string title) {
    auto button = NSButton::withTitle(std::move(title));
    button->setBezelStyle(NSButton::BezelStyle::push);
    button->setControlSize(NSControl::ControlSize::large);
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    // 1000 is the required priority in Auto Layout, so a title is not cut short to fit a narrower
    // button.
    button->setContentCompressionResistancePriority(1000, NSView::Orientation::horizontal);
    return button;
}

// The English text doubles as the lookup key for translations, so an edit here must be matched in
// the string tables. Each newline ends a paragraph, which is where the paragraph spacing of 8
// applies, and the double asterisks are markup for the parser.
std::string explanation() {
    return NSLocalizedString(
        "A change in Quillet's code signing process means that the **permissions you previously granted to "
        "Quillet are no longer valid**.\n"
        "Therefore, we'll need you to reset those permissions. Don't worry, **this takes only a few seconds** and "
        "needs to be done only once!\n"
        "To go ahead, please **remove Quillet from both the Accessibility and Screen Recording permission lists "
        "using the '–' buttons, then add it back to both lists by dragging its app icon** from the Finder onto the "
        "corresponding list.\n"
        "And when System Settings asks you to **Quit & Reopen Quillet** after re-granting the Screen Recording "
        "permission, please do so.",
        "Onboarding text explaining permission refresh needed due to new code signature");
}

}  // namespace

std::shared_ptr<PermissionRefreshController> PermissionRefreshController::makeIfNeeded() {
    // The same test ends the polling, so the page is offered under exactly the condition that
    // keeps its timer going.
    if (accessibilityTrusted() && CGPreflightScreenCaptureAccess()) return nullptr;
    return std::make_shared<PermissionRefreshController>();
}

// The base starts with no elements because the button stack does not exist until the members are
// built, and setElements supplies them in the body. Members are initialised in the order the
// header declares them, so the three buttons must stay declared before the stack view that takes
// them.
PermissionRefreshController::PermissionRefreshController()
    : StackedElementsViewController({}, false),
      accessibilityButton_(makeButton(
          NSLocalizedString("Open Accessibility Preferences",
                            "Permission Refresh Controller: Button title to open Accessibility Preferences"))),
      screenRecordingButton_(makeButton(
          NSLocalizedString("Open Screen Recording Preferences",
                            "Permission Refresh Controller: Button title to open Screen Recording Preferences"))),
      finderButton_(makeButton(NSLocalizedString("Reveal Quillet in Finder (to easily drag it back)",
                                                 "Permission Refresh Controller: Button title to reveal Quillet in "
                                                 "Finder"))),
      buttonStackView_(NSStackView::stackViewWithViews({finderButton_, accessibilityButton_, screenRecordingButton_})) {
    buttonStackView_->setOrientation(NSView::Orientation::vertical);
    buttonStackView_->setSpacing(8);
    buttonStackView_->setDistribution(NSStackView::Distribution::equalSpacing);
    buttonStackView_->setAlignment(NSLayoutConstraint::Attribute::centerX);
    buttonStackView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    setElements({
        TextElement::title(
            NSLocalizedString("Permission Update Required", "Onboarding heading for permission refresh screen"),
            NSStackView::Gravity::top),
        std::make_shared<const SpacerElement>(24),
        pageTextElement(explanation(), 15, NSColor::textColor(), 8, NSStackView::Gravity::top),
        std::make_shared<const SpacerElement>(24),
        std::make_shared<const CustomViewElement>(buttonStackView_, kProperties, NSStackView::Gravity::center, false),
    });
    // These actions hold a bare pointer to the page, while the accessors hand out shared buttons
    // that can outlive it. The destructor clears them for that reason.
    accessibilityButton_->setAction([this](NSControl&) { openAccessibilityPreferences(); });
    screenRecordingButton_->setAction([this](NSControl&) { openScreenRecordingPreferences(); });
    finderButton_->setAction([this](NSControl&) { revealInFinder(); });
    view();
    // Ties both other buttons to the accessibility button's width. With compression resistance at
    // its maximum, all three end up at least as wide as the longest title needs.
    for (const auto& button : {screenRecordingButton_, finderButton_}) {
        button->widthAnchor().constraintEqualTo(accessibilityButton_->widthAnchor())->setActive(true);
    }
    // Sets the right state at once, as the first tick comes a full second later.
    updateButtons();
    // The page invalidates the timer when it goes, so a tick never sees a released page.
    checkTimer_ = Timer::scheduled(mainQueue(), std::chrono::seconds(1), true, [this](Timer&) {
        // Refresh first, then test for the end: the tick that finds both permissions must still
        // show the last grant before polling stops. A page built with both already present polls
        // until its first tick.
        updateButtons();
        if (accessibilityTrusted() && CGPreflightScreenCaptureAccess()) stopPolling();
    });
}

PermissionRefreshController::~PermissionRefreshController() {
    stopPolling();
    for (const auto& button : {accessibilityButton_, screenRecordingButton_, finderButton_}) button->setAction(nullptr);
}

// Reached from a tick, from resigning and from the destructor, so a repeated call has to do
// nothing. The reset also matters to isPolling, which only looks at whether the pointer is null.
void PermissionRefreshController::stopPolling() {
    if (!checkTimer_) return;
    checkTimer_->invalidate();
    checkTimer_.reset();
}

void PermissionRefreshController::updateButtons() {
    // Both permissions are read once up front, so the buttons, the Return key and forward agree
    // within one pass.
    const bool ax = accessibilityTrusted();
    const bool screen = CGPreflightScreenCaptureAccess();
    accessibilityButton_->setEnabled(!ax);
    if (ax) {
        accessibilityButton_->setTitle(
            NSLocalizedString("✓ Accessibility Permission Granted", "Button title when permission granted"));
    }
    accessibilityButton_->setKeyEquivalent(ax ? "" : "\r");
    screenRecordingButton_->setEnabled(!screen);
    if (screen) {
        screenRecordingButton_->setTitle(
            NSLocalizedString("✓ Screen Recording Permission Granted", "Button title when permission granted"));
    }
    // With both missing, accessibility takes Return and this button gets none. Once accessibility
    // is granted, the first button gives Return up and this one takes it, so the two never hold it
    // together.
    screenRecordingButton_->setKeyEquivalent(!screen && ax ? "\r" : "");
    // Stays enabled while either permission is missing, because the program has to be dragged into
    // each list.
    finderButton_->setEnabled(!(ax && screen));
    const auto window = delegate();
    // The will and did calls must enclose the change to forward. Without a window the state is
    // still updated, just not announced.
    if (window) window->willChangeButtonStates();
    setForwardButtonEnabled(ax);
    if (window) window->didChangeButtonStates();
}

// Asks the system again instead of trusting the forward button, whose state can be up to a tick
// old or older once polling has stopped.
bool PermissionRefreshController::shouldGoForward() { return accessibilityTrusted(); }

void PermissionRefreshController::complete(bool skipping, std::function<void(bool)> completion) {
    // Completion is optional and gets true whether or not the page is skipped; skipping only ends
    // up in the logged event.
    if (completion) completion(true);
    AnalyticsWrapper::logEvent("PermissionRefreshController.goForward", AnalyticsAttributes{{"isSkipping", skipping}},
                               AnalyticsWrapper::Flags(), 1.0);
}

void PermissionRefreshController::willResignCurrent() { stopPolling(); }

void PermissionRefreshController::openAccessibilityPreferences() { SetupActions::openAccessibilitySettings(); }

void PermissionRefreshController::openScreenRecordingPreferences() {
    // Unlike the preflight check used for polling, this call may make the system prompt, so it
    // belongs to a click and not to a tick. Its result is ignored and the settings pane is opened
    // either way.
    CGRequestScreenCaptureAccess();
    if (const auto url = URL::string(SetupActions::kScreenRecordingSettingsURL)) {
        NSWorkspace::shared().openURL(*url);
    }
}

void PermissionRefreshController::revealInFinder() {
    NSWorkspace::shared().activateFileViewerSelectingURLs({URL::fileURL(Bundle::main().bundlePath())});
}

}  // namespace quillet
