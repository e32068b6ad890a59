/*
 * Finds or makes the defaults object of a store's domain and does the untyped reads and removals
 * that the typed templates in the header build on. Reads and writes ask defaultsObject() for it on
 * each call, and a write hands back an optional problem, where none means it was kept. The mutex
 * guards just the cached pointer, so it is released before the returned object is read or written.
 */
#include "preferences/preferences_holder.h"

#include "foundation/test_helper.h"
#include "platform/system/bundle.h"
#include "preferences/preferences_log.h"

namespace quillet {

namespace {

// The standard object lives for the whole process; a non-owning pointer is enough.
std::shared_ptr<UserDefaults> standardObject() {
    // Aliasing an empty shared_ptr gives a non-null pointer without a deleter, so dropping the
    // last copy does not destroy the standard object.
    return std::shared_ptr<UserDefaults>(std::shared_ptr<UserDefaults>(), &UserDefaults::standard());
}

}  // namespace

// The lock is held while the object is made, so racing first uses share one. defaultsDomainName()
// runs under it too: an override that called back into defaultsObject() would deadlock.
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

PreferencesHolder::WriteProblem PreferencesHolder::removeValue(std::string_view key) const {
    auto defaults = defaultsObject();
    if (!defaults) return noDefaultsObject();
    return defaults->removeObjectForKey(key);
}

PreferencesHolder::WriteProblem PreferencesHolder::noDefaultsObject() const {
    // Met already when the object could not be made; not logged again for every write.
    return UserDefaults::Problem{UserDefaults::Problem::Kind::unwritableFile,
                                 defaultsDomainName(),
                                 {},
                                 {},
                                 "the preferences could not be opened"};
}

// updateValue() calls this after updateObject() has returned, so the logging does not run under
// the domain's write lock.
PreferencesHolder::WriteProblem PreferencesHolder::refuseUnstorableUnsigned(std::string_view key) const {
    UserDefaults::Problem problem{UserDefaults::Problem::Kind::invalidValue,
                                  defaultsDomainName(),
                                  {},
                                  {},
                                  "the value of \"" + std::string(key) +
                                      "\" is a whole number above 9223372036854775807, which would not read back "
                                      "as it was"};
    logDefaultsProblem(problem);
    return problem;
}

// "userPrompt" gives {"defaultsObject.userPrompt"}; the two names excluded are properties of the
// store itself, not defaults keys.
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

// A stored object that does not convert to bool, such as the string "1", also gives false.
bool MainAppPreferences::lazyBoolPreference(std::string_view key) {
    return sharedInstance().storedBool(key).value_or(false);
}

bool MainAppPreferences::readBoolDefaultTrue(std::string_view key) {
    return sharedInstance().storedBool(key).value_or(true);
}

}  // namespace quillet
