#include "app/support_wiring.h"

#include "analytics/analytics_preference_keys.h"
#include "analytics/device_identifier.h"
#include "models/model_repository.h"
#include "preferences/preference_keys.h"
#include "preferences/preferences_holder.h"
#include "preferences/system/autostart_helper.h"
#include "storage/overrides/app_overrides_manager.h"

namespace quillet {

SupportDiagnosticsSources supportDiagnosticsSources() {
    SupportDiagnosticsSources sources;
    sources.deviceIdentifier = [] { return deviceIdentifier(); };
    sources.firstLaunchDate = [] {
        return MainAppPreferences::sharedInstance().storedDate(PreferenceKeys::firstLaunchDate);
    };
    sources.lastCrash = [] {
        return MainAppPreferences::sharedInstance().storedString(AnalyticsPreferenceKeys::crashRecord);
    };
    sources.modelKey = [] { return ModelRepository::shared().defaultModel().key(); };
    sources.selectedAdapter = [] { return ModelRepository::shared().selectedAdapter; };
    sources.modelsFolder = [] { return ModelRepository::modelsDirectoryPath(); };
    sources.overridesSnapshot = [] { return AppOverridesManager::shared().overridesSnapshot(); };
    sources.launchAtLogin = [] { return AutostartHelper::shared().shouldLaunchAtLogin(); };
    return sources;
}

}  // namespace quillet
