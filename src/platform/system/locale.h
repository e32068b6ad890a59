// Locale: the user's language and region, as identifiers (ICU's locale data behind them).
// Locale::current() and the preferred languages come from the installed system backend:
// LC_ALL, LC_MESSAGES and LANG, and LANGUAGE, in production.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillet {

class Locale {
public:
    explicit Locale(std::string identifier);

    static Locale current();
    // Language tags such as "en-GB", most preferred first; possibly empty.
    static std::vector<std::string> preferredLanguages();

    // Such as "en_GB".
    const std::string& identifier() const { return identifier_; }
    // The language code ("en"), none when the identifier names no language.
    std::optional<std::string> languageCode() const;
    // The region code ("GB"), none when the identifier names no region.
    std::optional<std::string> regionCode() const;

private:
    std::string identifier_;
};

}  // namespace quillet
