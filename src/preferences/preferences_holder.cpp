#include "preferences/preferences_holder.h"

#include "foundation/test_helper.h"
#include "platform/system/bundle.h"

namespace quillet {

namespace {

// The standard object lives for the whole process; a non-owning pointer is enough.
std::shared_ptr<UserDefaults> standardObject() {
    return std::shared_ptr<UserDefaults>(std::shared_ptr<UserDefaults>(), &UserDefaults::standard());
}

}  // namespace

std::shared_ptr<UserDefaults> PreferencesHolder::defaultsObject() const {
    std::lock_guard lock(mutex_);
    if (defaults_) return defaults_;
    const std::string name = defaultsDomainName();
    defaults_ = name == kBundleIdentifier ? standardObject() : UserDefaults::suite(name);
    return defaults_;
}

std::shared_ptr<UserDefaults> PreferencesHolder::defaultsObjectFallback() const {
    return UserDefaults::suite(defaultsDomainName() + ".fallback");
}

std::optional<PropertyList> PreferencesHolder::storedObject(std::string_view key) const {
    auto defaults = defaultsObject();
    if (!defaults) return std::nullopt;
    return defaults->persistentDomainObject(defaultsDomainName(), key);
}

void PreferencesHolder::removeValue(std::string_view key) const {
    if (auto defaults = defaultsObject()) defaults->removeObjectForKey(key);
}

std::set<std::string> PreferencesHolder::keyPathsForValuesAffectingValueForKey(std::string_view key) {
    if (key == "defaultsObject" || key == "defaultsDomainName") return {};
    return {kvoKeyPath(key)};
}

MainAppPreferences& MainAppPreferences::sharedInstance() {
    // Never destroyed, as the log file and the capture that read it: a line logged while the
    // process exits still finds it.
    static const auto* instance = new std::shared_ptr<MainAppPreferences>(std::make_shared<MainAppPreferences>());
    return **instance;
}

std::string MainAppPreferences::domainName() {
    std::string name = kBundleIdentifier;
    if (TestHelper::isRunningTests()) name += ".test";
    return name;
}

bool MainAppPreferences::lazyBoolPreference(std::string_view key) {
    return sharedInstance().storedBool(key).value_or(false);
}

bool MainAppPreferences::readBoolDefaultTrue(std::string_view key) {
    return sharedInstance().storedBool(key).value_or(true);
}

}  // namespace quillet
