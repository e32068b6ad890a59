#include "diagnostics/diagnostics_settings.h"

#include "platform/system/user_defaults.h"

namespace quillet {

namespace {

// The shared preference store's domain, read as the store reads it (the persistent domain
// only), without the store itself: the preferences log through Log::log.
UserDefaults& defaults() { return UserDefaults::standard(); }

template <class T>
std::optional<T> stored(std::string_view key) {
    auto object = defaults().persistentDomainObject(defaults().domainName(), key);
    if (!object) return std::nullopt;
    return object->as<T>();
}

}  // namespace

std::optional<std::int64_t> DiagnosticsSettings::storedLogLevel() { return stored<std::int64_t>(kLogLevelKey); }

bool DiagnosticsSettings::logFileEnabled() { return stored<bool>(kLogFileEnabledKey).value_or(false); }

std::optional<std::string> DiagnosticsSettings::logFilterPattern() { return stored<std::string>(kLogFilterPatternKey); }

std::optional<std::string> DiagnosticsSettings::logDirectoryOverride() { return stored<std::string>(kLogDirectoryKey); }

std::optional<Date> DiagnosticsSettings::captureEndDate() { return stored<Date>(kCaptureEndDateKey); }

void DiagnosticsSettings::setCaptureEndDate(Date date) {
    defaults().setObject(PropertyList(date), kCaptureEndDateKey);
    defaults().synchronize();
}

void DiagnosticsSettings::removeCaptureEndDate() {
    defaults().removeObjectForKey(kCaptureEndDateKey);
    if (auto fallback = UserDefaults::suite(defaults().domainName() + ".fallback")) {
        fallback->removeObjectForKey(kCaptureEndDateKey);
    }
}

}  // namespace quillet
