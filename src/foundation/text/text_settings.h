// What the text utilities read of the settings and of the system, behind getters: the preference layer
// points the three settings at its observers, the platform layer the locale facts at its Locale and
// keyboard layout. Until they install theirs, the built-in defaults and ICU's default locale answer.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text/english_spelling_variants.h"

namespace quillet {

struct TextSettings {
    std::function<BESM()> spellingVariantMode;  // built-in default: auto
    std::function<bool()> smartQuotesEnabled;   // built-in default: on
    // Double begin, double end, single begin, single end; built-in default: absent.
    std::function<std::optional<std::vector<std::string>>()> quoteDelimitersOverride;

    // Installs the getters, an empty one meaning the built-in default; returns what was installed before.
    static TextSettings install(TextSettings settings);

    // The installed getters, every one set; safe to call from any thread.
    static std::shared_ptr<const TextSettings> current();
};

struct TextEnvironment {
    // Language tags, most preferred first. Default: ICU's default locale.
    std::function<std::vector<std::string>()> preferredLanguages;
    // Identifier of the current locale, such as "en_GB". Default: ICU's default locale.
    std::function<std::string()> currentLocaleIdentifier;
    // Identifier of the current keyboard layout input source; must answer "" off the main thread.
    // Default: "".
    std::function<std::string()> keyboardLayoutIdentifier;

    static TextEnvironment install(TextEnvironment environment);
    static std::shared_ptr<const TextEnvironment> current();
};

}  // namespace quillet
