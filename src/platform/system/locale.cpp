/*
 * Holds a locale identifier and has ICU parse it anew for each language or region query; the
 * current identifier and the preferred languages come from the installed SystemBackend.
 */
#include "platform/system/locale.h"

#include <unicode/locid.h>

#include "platform/system/system_backend.h"

namespace quillet {

Locale::Locale(std::string identifier) : identifier_(std::move(identifier)) {}

Locale Locale::current() { return Locale(SystemBackend::installed()->currentLocaleIdentifier()); }

std::vector<std::string> Locale::preferredLanguages() { return SystemBackend::installed()->preferredLanguages(); }

std::optional<std::string> Locale::languageCode() const {
    const icu::Locale locale = icu::Locale::createCanonical(identifier_.c_str());
    // Without a language ICU returns an empty string, not null.
    if (locale.isBogus() || locale.getLanguage()[0] == '\0') return std::nullopt;
    return std::string(locale.getLanguage());
}

std::optional<std::string> Locale::regionCode() const {
    const icu::Locale locale = icu::Locale::createCanonical(identifier_.c_str());
    // "en_US" gives "US"; a bare "en" has no region and gives nullopt.
    if (locale.isBogus() || locale.getCountry()[0] == '\0') return std::nullopt;
    return std::string(locale.getCountry());
}

}  // namespace quillet
