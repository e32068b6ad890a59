#include "diagnostics/diagnostics_settings.h"

#include "preferences/preferences_holder.h"

namespace quillet {

namespace {
MainAppPreferences& store() { return MainAppPreferences::sharedInstance(); }
}  // namespace

std::optional<std::int64_t> DiagnosticsSettings::storedLogLevel() { return store().storedInt(kLogLevelKey); }

bool DiagnosticsSettings::logFileEnabled() { return store().storedBool(kLogFileEnabledKey).value_or(false); }

std::optional<std::string> DiagnosticsSettings::logFilterPattern() {
    return store().storedString(kLogFilterPatternKey);
}

std::optional<std::string> DiagnosticsSettings::logDirectoryOverride() {
    return store().storedString(kLogDirectoryKey);
}

std::optional<Date> DiagnosticsSettings::captureEndDate() { return store().storedDate(kCaptureEndDateKey); }

void DiagnosticsSettings::setCaptureEndDate(Date date) {
    store().setDate(date, kCaptureEndDateKey);
    if (auto defaults = store().defaultsObject()) defaults->synchronize();
}

void DiagnosticsSettings::removeCaptureEndDate() {
    if (auto defaults = store().defaultsObject()) defaults->removeObjectForKey(kCaptureEndDateKey);
    if (auto fallback = store().defaultsObjectFallback()) fallback->removeObjectForKey(kCaptureEndDateKey);
}

}  // namespace quillet
