// GeneralSettingsPane: launch at login, the menu-bar icon and the accessory button; the model
// choice ("AI Settings"); whether completions are on by default and mid-line, and how long they
// may be; the analytics opt-out; and the typo settings. Switching completions off by default
// asks first. The two default-entry switches mirror the per-application store's "default:"
// entry and follow its changes while the pane is shown. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "foundation/while_alive.h"
#include "platform/swiftui/combine.h"
#include "platform/swiftui/declarative_views.h"
#include "platform/swiftui/observable_object.h"
#include "platform/swiftui/view_context.h"
#include "preferences/preference_observer_token.h"
#include "settings/panes/model_labels.h"
#include "settings/settings_services.h"

namespace quillet {

class AppOverridesManager;
class ModelRepository;

// What the pane keeps while it is shown. Made when the pane appears: the model list is
// reloaded, the download progress followed, the two switches read from the default entry, and
// the store's changes followed (each schedules a refresh on the main queue). The list is
// reloaded again whenever the application becomes active.
class GeneralPaneModel final : public ObservableObject {
public:
    GeneralPaneModel(ModelRepository& repository, AppOverridesManager& overridesManager,
                     State<bool> completionsEnabledByDefault, State<bool> midLineCompletionsEnabled);
    ~GeneralPaneModel() override;

    ModelDownloadProgress progress;

    // Sets the two switches from the default entry: off exactly when it holds true for the field.
    void refreshCompletionDefaults();

private:
    ModelRepository& repository_;
    AppOverridesManager& overridesManager_;
    State<bool> completionsEnabledByDefault_;
    State<bool> midLineCompletionsEnabled_;
    WeakHandleFactory<GeneralPaneModel> weakHandles_{this};
    std::shared_ptr<PreferenceObserverToken> overridesObserverToken_;
    ObserverToken becameActive_;
};

struct GeneralSettingsPane {
    static constexpr const char* kDisableTitle = "Disable completions by default?";
    static constexpr const char* kDisableMessage =
        "If Quillet isn't working the way you expect, please contact support so we can help \u2014 disabling "
        "completions globally is probably not what you actually want.";
    static constexpr const char* kScreenRecordingHint =
        "Granting Screen Recording permission in the Context settings improves the appearance of these completions.";

    // The analytics switch changed: on starts analytics and crash reporting through the
    // application delegate (only the adapters when they started before); off stops the
    // adapters and closes crash reporting when it runs.
    static void applyAnalyticsChoice(const SettingsServices& services, bool analyticsDisabled);
    static std::string analyticsDescription();

    SharedSettingsServices services{};

    AnyView body(ViewContext& ctx) const;
};

}  // namespace quillet
