/*
 * Holds two process-wide sets of getters, one for settings and one for the environment, each as a
 * shared pointer to a constant value. Installing replaces empty getters with defaults and swaps
 * the pointer under one mutex shared by both sets. Reading copies the pointer under that mutex, so
 * a reader keeps a consistent set even if another is installed meanwhile.
 */
#include "foundation/text/text_settings.h"

#include <unicode/locid.h>

#include <mutex>

namespace quillet {

namespace {

// A function-local static is created at first use, so other static initialisers may already
// install or read.
std::mutex& installMutex() {
    static std::mutex mutex;
    return mutex;
}

TextSettings withDefaults(TextSettings settings) {
    if (!settings.spellingVariantMode) settings.spellingVariantMode = [] { return BESM(BESM::auto_); };
    if (!settings.smartQuotesEnabled) settings.smartQuotesEnabled = [] { return true; };
    if (!settings.quoteDelimitersOverride) {
        settings.quoteDelimitersOverride = [] { return std::optional<std::vector<std::string>>(); };
    }
    return settings;
}

TextEnvironment withDefaults(TextEnvironment environment) {
    if (!environment.preferredLanguages) {
        environment.preferredLanguages = [] {
            // Asked at each call and not stored, so a later change of ICU's default locale shows.
            // A failed or empty tag gives an empty list.
            UErrorCode status = U_ZERO_ERROR;
            const std::string tag = icu::Locale::getDefault().toLanguageTag<std::string>(status);
            return U_SUCCESS(status) && !tag.empty() ? std::vector<std::string>{tag} : std::vector<std::string>{};
        };
    }
    if (!environment.currentLocaleIdentifier) {
        environment.currentLocaleIdentifier = [] { return std::string(icu::Locale::getDefault().getName()); };
    }
    if (!environment.keyboardLayoutIdentifier) environment.keyboardLayoutIdentifier = [] { return std::string(); };
    return environment;
}

// Returns the slot itself by reference, so callers must hold installMutex() for as long as they
// use it.
std::shared_ptr<const TextSettings>& installedSettings() {
    static std::shared_ptr<const TextSettings> settings =
        std::make_shared<const TextSettings>(withDefaults(TextSettings{}));
    return settings;
}

std::shared_ptr<const TextEnvironment>& installedEnvironment() {
    static std::shared_ptr<const TextEnvironment> environment =
        std::make_shared<const TextEnvironment>(withDefaults(TextEnvironment{}));
    return environment;
}

}  // namespace

TextSettings TextSettings::install(TextSettings settings) {
    // Built before the lock is taken, which leaves only the copy and the swap under it.
    auto next = std::make_shared<const TextSettings>(withDefaults(std::move(settings)));
    std::lock_guard lock(installMutex());
    // The value returned already has its defaults filled in, so passing it back to install
    // restores the former state.
    TextSettings previous = *installedSettings();
    installedSettings() = std::move(next);
    return previous;
}

std::shared_ptr<const TextSettings> TextSettings::current() {
    std::lock_guard lock(installMutex());
    return installedSettings();
}

TextEnvironment TextEnvironment::install(TextEnvironment environment) {
    auto next = std::make_shared<const TextEnvironment>(withDefaults(std::move(environment)));
    std::lock_guard lock(installMutex());
    TextEnvironment previous = *installedEnvironment();
    installedEnvironment() = std::move(next);
    return previous;
}

std::shared_ptr<const TextEnvironment> TextEnvironment::current() {
    std::lock_guard lock(installMutex());
    return installedEnvironment();
}

}  // namespace quillet
