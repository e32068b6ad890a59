// SettingsWindowManager: the one settings window. Made on the first show and kept for the life
// of the process (a close only hides it); later shows bring the same window forward, centred.
// The manager owns the root view's selected pane and attention badges, so an open window is
// switched to a pane by an ordinary state write. Its close hands the activation policy back to
// the application delegate. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/appkit/ns_window.h"
#include "platform/swiftui/ns_hosting_controller.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "preferences/urlcommands/pane_identifier.h"
#include "settings/settings_services.h"
#include "settings/settings_view.h"

namespace quillet {

// What decides whether a new window opens on Setup.
struct SetupFacts {
    bool accessibilityTrusted = false;
    bool screenCaptureGranted = false;
    bool inlinePredictionEnabled = false;
    bool modelAvailable = false;
};

class SettingsWindowManager final : public NSWindowDelegate {
public:
    using SetupFactsSource = std::function<SetupFacts()>;
    // The panes work with the services; setup facts none: the live trust, capture and
    // inline-prediction answers and the services' model repository's.
    explicit SettingsWindowManager(SharedSettingsServices services, SetupFactsSource setupFacts = {});
    ~SettingsWindowManager() override;
    SettingsWindowManager(const SettingsWindowManager&) = delete;
    SettingsWindowManager& operator=(const SettingsWindowManager&) = delete;

    // The process's window manager. It has no services until the application gives them.
    static SettingsWindowManager& shared();
    // The services of the panes of a window made from now on (the application's at start-up).
    void setServices(SharedSettingsServices services) { services_ = std::move(services); }
    const SharedSettingsServices& services() const { return services_; }

    // Asks all four questions, none of them with a prompt.
    static SetupFacts currentSetupFacts(const SettingsServices& services);
    // Missing trust or capture access, the system's own inline predictions on, or no model.
    static bool needsSetup(const SetupFacts& facts);

    // Shows the window (made when needed) on the pane; none: a new window starts on Setup when
    // set-up is needed, else General; an open one keeps its pane.
    void showSettings(std::optional<PaneIdentifier> pane);
    // Closes the window when it is shown.
    void close();

    // None before the first show.
    const std::shared_ptr<NSWindow>& settingsWindow() const { return window_; }
    const std::shared_ptr<NSHostingView>& hostingView() const { return host_; }
    bool isShown() const { return window_ && window_->isVisible(); }
    std::optional<PaneIdentifier> selectedPane() const;
    const AttentionBadges& attentionBadges() const;
    // Replaces the badges with the current issues' map.
    void refreshBadges();

    void windowDidBecomeKey(NSWindow& window) override;
    void windowWillClose(NSWindow& window) override;

private:
    class Invalidator;
    void makeWindow(PaneIdentifier firstPane);
    void bringForward();

    SharedSettingsServices services_;
    SetupFactsSource setupFacts_;
    std::shared_ptr<NSWindow> window_;
    std::shared_ptr<NSHostingController> controller_;
    std::shared_ptr<NSHostingView> host_;
    std::shared_ptr<Invalidator> invalidator_;
    std::shared_ptr<StateBox<PaneIdentifier>> selectedPane_;
    std::shared_ptr<StateBox<AttentionBadges>> badges_;
};

}  // namespace quillet
