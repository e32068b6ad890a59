/*
 * Opens, reuses and closes a single settings window and holds the state its root view draws from.
 * The first showSettings picks a pane and builds the window through makeWindow; later calls write
 * the selected-pane box, so the set-up facts are asked once. Both state boxes are attached to an
 * invalidator that points at the hosting view, which is how a write made here asks for an update.
 * Window events return through the delegate methods: one posts a notification, the other tells the
 * application's delegate.
 */
#include "settings/settings_window_manager.h"

#include "attention/attention_center.h"
#include "models/model_repository.h"
#include "platform/accessibility/ax_trust.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_spell_checker.h"
#include "platform/appkit/screen_capture_access.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/system/ns_notification_center.h"
#include "preferences/urlcommands/preference_url_commands.h"
#include "preferences/urlcommands/url_command_services.h"
#include "settings/settings_window_notifications.h"

namespace quillet {

// The manager's own state boxes are not a view's, so their writes reach the host through this.
class SettingsWindowManager::Invalidator final : public HostInvalidator {
public:
    // Weak, and empty until makeWindow sets it, so a write with no host to redraw is simply
    // dropped.
    std::weak_ptr<NSHostingView> host;
    void setNeedsUpdate() override {
        if (const auto h = host.lock()) h->setNeedsUpdate();
    }
};

SettingsWindowManager::SettingsWindowManager(SharedSettingsServices services, SetupFactsSource setupFacts)
    : services_(std::move(services)),
      setupFacts_(std::move(setupFacts)),
      invalidator_(std::make_shared<Invalidator>()) {}

SettingsWindowManager::~SettingsWindowManager() {
    // The window is shared and can outlive the manager, so it must not keep a pointer to a
    // destroyed delegate.
    if (window_ && window_->delegate() == this) window_->setDelegate(nullptr);
}

SettingsWindowManager& SettingsWindowManager::shared() {
    // Lives as long as the process: its window must not outlast the window list at exit.
    static SettingsWindowManager* const manager = new SettingsWindowManager(nullptr);
    return *manager;
}

SetupFacts SettingsWindowManager::currentSetupFacts(const SettingsServices& services) {
    SetupFacts facts;
    facts.accessibilityTrusted = AXIsProcessTrustedWithOptions(false);
    facts.screenCaptureGranted = CGPreflightScreenCaptureAccess();
    facts.inlinePredictionEnabled = NSSpellChecker::isAutomaticInlinePredictionEnabled();
    facts.modelAvailable = services.modelRepository().currentModelAvailable();
    return facts;
}

bool SettingsWindowManager::needsSetup(const SetupFacts& facts) {
    if (!facts.accessibilityTrusted || !facts.screenCaptureGranted) return true;
    // This flag counts the other way round: with all four fields true the answer is still true,
    // because inline prediction is on.
    return facts.inlinePredictionEnabled || !facts.modelAvailable;
}

std::optional<PaneIdentifier> SettingsWindowManager::selectedPane() const {
    if (!selectedPane_) return std::nullopt;
    return selectedPane_->get();
}

const AttentionBadges& SettingsWindowManager::attentionBadges() const {
    static const AttentionBadges none;
    return badges_ ? badges_->get() : none;
}

void SettingsWindowManager::refreshBadges() {
    if (badges_) badges_->set(AttentionCenter::attentionBadgesByPane());
}

void SettingsWindowManager::makeWindow(PaneIdentifier firstPane) {
    selectedPane_ = std::make_shared<StateBox<PaneIdentifier>>(firstPane);
    badges_ = std::make_shared<StateBox<AttentionBadges>>(AttentionBadges{});
    selectedPane_->attach(invalidator_);
    badges_->attach(invalidator_);

    // The pane closure keeps its own copy, so a later setServices does not change the panes of
    // this window.
    const SharedSettingsServices services = services_;
    SettingsView root{State<PaneIdentifier>(selectedPane_),
                      State<AttentionBadges>(badges_),
                      [] { createSupportRequest(); },
                      [services](PaneIdentifier pane) { return settingsPane(services, pane); },
                      {},
                      services};
    controller_ = std::make_shared<NSHostingController>(AnyView(std::move(root)));
    host_ = controller_->hostingView();
    invalidator_->host = host_;
    window_ = NSHostingController::makeWindow(controller_);
    window_->setDelegate(this);
}

void SettingsWindowManager::bringForward() {
    window_->makeKeyAndOrderFront(nullptr);
    window_->center();
    NSApplication::shared().activate(true);
}

void SettingsWindowManager::showSettings(std::optional<PaneIdentifier> pane) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Tests for existence, not visibility: a closed window also takes this path and keeps its last
    // pane.
    if (window_) {
        if (pane) selectedPane_->set(*pane);
        bringForward();
        return;
    }
    // Without a facts source this dereferences services_, so shared() needs setServices before its
    // first show.
    const SetupFacts facts = setupFacts_ ? setupFacts_() : currentSetupFacts(*services_);
    makeWindow(pane ? *pane : needsSetup(facts) ? PaneIdentifier::setup : PaneIdentifier::general);
    bringForward();
}

void SettingsWindowManager::close() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // A repeated close stops here, so the delegate is not told twice.
    if (isShown()) window_->close();
}

void SettingsWindowManager::windowDidBecomeKey(NSWindow&) {
    NSNotificationCenter::defaultCenter().post(kSettingsWindowDidBecomeKey);
}

void SettingsWindowManager::windowWillClose(NSWindow&) {
    if (const auto delegate = services_->appDelegate()) delegate->settingsWindowWillClose();
}

}  // namespace quillet
