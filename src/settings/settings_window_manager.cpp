#include "settings/settings_window_manager.h"

#include "app/attention/attention_center.h"
#include "models/model_repository.h"
#include "platform/accessibility/ax_trust.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_spell_checker.h"
#include "platform/appkit/screen_capture_access.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/system/key_value_observable.h"
#include "preferences/urlcommands/preference_url_commands.h"
#include "preferences/urlcommands/url_command_services.h"
#include "settings/overrides/app_overrides_settings_pane.h"
#include "settings/panes/about_settings_pane.h"
#include "settings/panes/completion_stats_pane.h"
#include "settings/panes/personalization_settings_pane.h"

namespace quillet {

// The manager's own state boxes are not a view's, so their writes reach the host through this.
class SettingsWindowManager::Invalidator final : public HostInvalidator {
public:
    std::weak_ptr<NSHostingView> host;
    void setNeedsUpdate() override {
        if (const auto h = host.lock()) h->setNeedsUpdate();
    }
};

SettingsWindowManager::SettingsWindowManager(SetupFactsSource setupFacts)
    : setupFacts_(setupFacts ? std::move(setupFacts) : SetupFactsSource(&SettingsWindowManager::currentSetupFacts)),
      invalidator_(std::make_shared<Invalidator>()) {}

SettingsWindowManager::~SettingsWindowManager() {
    if (window_ && window_->delegate() == this) window_->setDelegate(nullptr);
}

SettingsWindowManager& SettingsWindowManager::shared() {
    // Lives as long as the process: its window must not outlast the window list at exit.
    static SettingsWindowManager* const manager = new SettingsWindowManager();
    return *manager;
}

SetupFacts SettingsWindowManager::currentSetupFacts() {
    SetupFacts facts;
    facts.accessibilityTrusted = AXIsProcessTrustedWithOptions(false);
    facts.screenCaptureGranted = CGPreflightScreenCaptureAccess();
    facts.inlinePredictionEnabled = NSSpellChecker::isAutomaticInlinePredictionEnabled();
    facts.modelAvailable = ModelRepository::shared().currentModelAvailable();
    return facts;
}

bool SettingsWindowManager::needsSetup(const SetupFacts& facts) {
    if (!facts.accessibilityTrusted || !facts.screenCaptureGranted) return true;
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

    SettingsView root{State<PaneIdentifier>(selectedPane_), State<AttentionBadges>(badges_),
                      [] { createSupportRequest(); },
                      [](PaneIdentifier pane) {
                          switch (pane) {
                              case PaneIdentifier::about:
                                  return AnyView(AboutSettingsPane());
                              case PaneIdentifier::statistics:
                                  return AnyView(CompletionStatsPane());
                              case PaneIdentifier::personalization:
                                  return AnyView(PersonalizationSettingsPane());
                              case PaneIdentifier::appSettings:
                                  return AnyView(AppOverridesSettingsPane{});
                              default:
                                  return placeholderPane(pane);
                          }
                      }};
    host_ = std::make_shared<NSHostingView>(AnyView(std::move(root)));
    invalidator_->host = host_;

    const CGRect content{{0, 0}, {SettingsMetricsWindow::idealWidth, SettingsMetricsWindow::idealHeight}};
    window_ = std::make_shared<NSWindow>(
        content, NSWindow::titled | NSWindow::closable | NSWindow::miniaturizable | NSWindow::resizable);
    window_->setContentView(host_);
    window_->setReleasedWhenClosed(false);
    window_->setDelegate(this);
    window_->setStyleMask(window_->styleMask() | NSWindow::fullSizeContentView);
    window_->setTitleVisibility(NSWindow::TitleVisibility::hidden);
    window_->setTitlebarAppearsTransparent(true);
    window_->center();

    // The markers follow the issues: on both notifications, delivered on the main queue.
    auto& centre = NSNotificationCenter::defaultCenter();
    const auto refresh = [this](const NSNotification&) { refreshBadges(); };
    badgeObservers_[0] = centre.addObserver(std::string(kDidBecomeKey), nullptr, &mainQueue(), refresh);
    badgeObservers_[1] =
        centre.addObserver(std::string(AttentionCenter::issuesMayHaveChanged), nullptr, &mainQueue(), refresh);
    // A finished download or a removed model flips the availability without a notification.
    lastModelAvailable_ = ModelRepository::shared().currentModelAvailable();
    modelAvailability_ = ModelRepository::shared().observe("currentModelAvailable", [this](const std::string&) {
        mainQueue().enqueue([this, alive = std::weak_ptr<Invalidator>(invalidator_)] {
            if (alive.expired()) return;
            const bool available = ModelRepository::shared().currentModelAvailable();
            if (available == lastModelAvailable_) return;
            lastModelAvailable_ = available;
            refreshBadges();
        });
    });
}

void SettingsWindowManager::bringForward() {
    window_->makeKeyAndOrderFront(nullptr);
    window_->center();
    NSApplication::shared().activate(true);
    NSNotificationCenter::defaultCenter().post(kDidBecomeKey);
}

void SettingsWindowManager::showSettings(std::optional<PaneIdentifier> pane) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (window_) {
        if (pane) selectedPane_->set(*pane);
        bringForward();
        return;
    }
    makeWindow(pane ? *pane : needsSetup(setupFacts_()) ? PaneIdentifier::setup : PaneIdentifier::general);
    refreshBadges();
    bringForward();
}

void SettingsWindowManager::close() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (isShown()) window_->close();
}

void SettingsWindowManager::windowWillClose(NSWindow&) {
    if (const auto delegate = AppDelegateCommands::current()) delegate->settingsWindowWillClose();
}

}  // namespace quillet
