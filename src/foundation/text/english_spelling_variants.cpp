#include "foundation/text/english_spelling_variants.h"

#include <unicode/locid.h>

#include <span>

#include "foundation/text/english_spelling_word_lists.h"
#include "foundation/text/text_settings.h"
#include "foundation/text/unicode.h"

namespace quillet {

namespace {

// Language and region of a language tag such as "en-GB", "en_GB.UTF-8" or "en-Latn-001".
std::pair<std::string, std::string> languageAndRegion(std::string_view tag) {
    std::string cleaned(tag.substr(0, tag.find_first_of(".@")));
    for (char& c : cleaned) {
        if (c == '_') c = '-';
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(cleaned, status);
    if (U_FAILURE(status) || locale.isBogus()) return {};
    return {locale.getLanguage(), locale.getCountry()};
}

void insertBasePairs(BESM::WordTable& table, std::span<const besm_lists::WordPair> pairs) {
    for (const besm_lists::WordPair& pair : pairs) {
        const std::string a(pair.american);
        const std::string b(pair.british);
        table.insert_or_assign(a, b);
        table.insert_or_assign(a + "s", b + "s");
        if (a.ends_with("ize") && b.ends_with("ise")) {
            const std::string aStem = a.substr(0, a.size() - 1);
            const std::string bStem = b.substr(0, b.size() - 1);
            for (const char* ending : {"ed", "ing", "er", "ers"})
                table.insert_or_assign(aStem + ending, bStem + ending);
        }
        if (a.ends_with("or") && b.ends_with("our")) {
            const std::string aStem = a.substr(0, a.size() - 2);
            const std::string bStem = b.substr(0, b.size() - 3);
            table.insert_or_assign(aStem + "ored", bStem + "oured");
            table.insert_or_assign(aStem + "oring", bStem + "ouring");
        }
        if (a.ends_with("er") && b.ends_with("re")) {
            const std::string aStem = a.substr(0, a.size() - 2);
            const std::string bStem = b.substr(0, b.size() - 2);
            table.insert_or_assign(aStem + "ered", bStem + "red");
            table.insert_or_assign(aStem + "ering", bStem + "ring");
        }
    }
}

BESM::WordTable buildWordTable() {
    BESM::WordTable table;
    table.reserve(1100);
    insertBasePairs(table, besm_lists::kOrToOur);
    insertBasePairs(table, besm_lists::kErToRe);
    insertBasePairs(table, besm_lists::kIzeToIse);
    insertBasePairs(table, besm_lists::kSeToCe);
    insertBasePairs(table, besm_lists::kOgToOgue);
    for (const besm_lists::WordPair& pair : besm_lists::kDoubledL) {
        table.insert_or_assign(std::string(pair.american), std::string(pair.british));
        table.insert_or_assign(std::string(pair.american) + "s", std::string(pair.british) + "s");
    }
    for (const besm_lists::WordPair& pair : besm_lists::kSinglePairs) {
        table.insert_or_assign(std::string(pair.american), std::string(pair.british));
    }
    return table;
}

const std::string* lookUp(const BESM::WordTable& table, std::string_view word) {
    // Every word of a completion is looked up; short ASCII words are lower-cased without allocating.
    char buffer[32];
    if (word.size() <= sizeof buffer && unicode::isAscii(word)) {
        for (std::size_t i = 0; i < word.size(); ++i) {
            const char c = word[i];
            buffer[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        const auto found = table.find(std::string_view(buffer, word.size()));
        return found == table.end() ? nullptr : &found->second;
    }
    const auto found = table.find(unicode::lowercased(word));
    return found == table.end() ? nullptr : &found->second;
}

// The first word of a completion continues the letters the user typed: the word is looked up whole
// (typed prefix and continuation), and only the part after what was typed may change.
std::string continuation(std::string_view word, std::string_view typedPrefix, const BESM::WordTable& table) {
    const std::string full = std::string(typedPrefix) + std::string(word);
    const std::vector<std::size_t> boundaries = unicode::graphemeBoundaries(full);
    std::size_t letterStart = 0;
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        if (unicode::isLetterCharacter(
                std::string_view(full).substr(boundaries[i], boundaries[i + 1] - boundaries[i]))) {
            letterStart = boundaries[i];
            break;
        }
    }
    const std::string_view before = std::string_view(full).substr(0, letterStart);
    const std::string_view rest = std::string_view(full).substr(letterStart);
    const std::string* found = lookUp(table, rest);
    if (found == nullptr) return std::string(word);
    const std::string converted = std::string(before) + BESM::matchCase(rest, *found);
    if (!std::string_view(converted).starts_with(typedPrefix)) return std::string(word);
    return converted.substr(typedPrefix.size());
}

}  // namespace

std::optional<BESM> BESM::fromRawValue(std::string_view raw) {
    for (const auto& [value, text] : rawValues) {
        if (raw == text) return BESM(value);
    }
    return std::nullopt;
}

std::string_view BESM::rawValue() const { return rawValues[value_].second; }

const BESM::RegionSet& BESM::britishEnglishRegions() {
    static const RegionSet regions = {"GB", "UK", "IE", "AU", "NZ", "ZA", "IN", "PK", "NG", "KE",
                                      "GH", "HK", "SG", "MY", "MT", "CY", "BD", "LK", "TT", "JM",
                                      "BB", "FJ", "MU", "BW", "ZW", "TZ", "UG", "RW", "PG"};
    return regions;
}

const BESM::RegionSet& BESM::internationalEnglishRegions() {
    static const RegionSet regions = {"001", "150"};
    return regions;
}

EnglishSpellingTarget BESM::detectTarget(BESM mode, const LocaleFacts& facts) {
    switch (mode) {
        case british:
            return EnglishSpellingTarget::british;
        case canadian:
            return EnglishSpellingTarget::canadian;
        case disabled:
            return EnglishSpellingTarget::none;
        case auto_:
            break;
    }

    for (const std::string& tag : facts.preferredLanguages) {
        const auto [language, region] = languageAndRegion(tag);
        if (language != "en") continue;
        const std::string code = unicode::uppercased(region);
        if (code == "CA") return EnglishSpellingTarget::canadian;
        if (britishEnglishRegions().contains(code)) return EnglishSpellingTarget::british;
        if (internationalEnglishRegions().contains(code)) return EnglishSpellingTarget::british;
        if (code == "US") return EnglishSpellingTarget::none;
        break;
    }

    if (facts.localeRegion) {
        const std::string code = unicode::uppercased(*facts.localeRegion);
        if (code == "CA") return EnglishSpellingTarget::canadian;
        if (britishEnglishRegions().contains(code)) return EnglishSpellingTarget::british;
    }

    const std::string layout = unicode::lowercased(facts.keyboardLayoutIdentifier);
    if (layout.empty()) return EnglishSpellingTarget::none;
    if (layout.find("canadian") != std::string::npos) return EnglishSpellingTarget::canadian;
    for (const char* word : {"british", "australian", "irish", "newzealand", "india"}) {
        if (layout.find(word) != std::string::npos) return EnglishSpellingTarget::british;
    }
    return EnglishSpellingTarget::none;
}

BESM::LocaleFacts BESM::currentLocaleFacts() {
    const std::shared_ptr<const TextEnvironment> environment = TextEnvironment::current();
    LocaleFacts facts;
    facts.preferredLanguages = environment->preferredLanguages();
    const std::string identifier = environment->currentLocaleIdentifier();
    const icu::Locale locale = icu::Locale::createCanonical(identifier.c_str());
    if (!locale.isBogus() && locale.getCountry()[0] != '\0') facts.localeRegion = locale.getCountry();
    facts.keyboardLayoutIdentifier = environment->keyboardLayoutIdentifier();
    return facts;
}

EnglishSpellingTarget BESM::spellingTarget() {
    static const EnglishSpellingTarget target =
        detectTarget(TextSettings::current()->spellingVariantMode(), currentLocaleFacts());
    return target;
}

const BESM::WordTable& BESM::wordTable() {
    static const WordTable table = buildWordTable();
    return table;
}

const BESM::WordTable& BESM::canadianTable() {
    static const WordTable table = [] {
        WordTable canadian;
        for (const auto& [american, british] : wordTable()) {
            if (american.find("iz") == std::string::npos) canadian.emplace(american, british);
        }
        return canadian;
    }();
    return table;
}

const BESM::WordTable& BESM::effectiveTable() {
    static const WordTable& table = []() -> const WordTable& {
        static const WordTable none;
        switch (spellingTarget()) {
            case EnglishSpellingTarget::british:
                return wordTable();
            case EnglishSpellingTarget::canadian:
                return canadianTable();
            case EnglishSpellingTarget::none:
                break;
        }
        return none;
    }();
    return table;
}

std::string BESM::matchCase(std::string_view written, std::string_view replacement) {
    if (unicode::lowercased(written) == written) return std::string(replacement);
    if (unicode::uppercased(written) == written) return unicode::uppercased(replacement);
    const std::vector<std::size_t> writtenBounds = unicode::graphemeBoundaries(written);
    const std::vector<std::size_t> replacementBounds = unicode::graphemeBoundaries(replacement);
    const std::size_t writtenCount = writtenBounds.size() - 1;
    auto characterOf = [](std::string_view text, const std::vector<std::size_t>& bounds, std::size_t i) {
        return text.substr(bounds[i], bounds[i + 1] - bounds[i]);
    };
    std::string result;
    result.reserve(replacement.size());
    for (std::size_t i = 0; i + 1 < replacementBounds.size(); ++i) {
        // Past the end of the written word, its last character's case carries on.
        const std::size_t source = std::min(i, writtenCount - 1);
        const std::string_view character = characterOf(replacement, replacementBounds, i);
        result += unicode::isUppercaseCharacter(characterOf(written, writtenBounds, source))
                      ? unicode::uppercased(character)
                      : unicode::lowercased(character);
    }
    return result;
}

std::string BESM::convertText(std::string_view text, std::optional<std::string_view> typedPrefix,
                              const WordTable& table) {
    if (table.empty() || text.empty()) return std::string(text);
    const std::vector<std::size_t> bounds = unicode::graphemeBoundaries(text);
    const std::size_t count = bounds.size() - 1;
    auto characterAt = [&](std::size_t i) { return text.substr(bounds[i], bounds[i + 1] - bounds[i]); };

    std::string result;
    result.reserve(text.size() + 8);
    bool firstWordPending = true;
    std::size_t i = 0;
    while (i < count) {
        const std::string_view character = characterAt(i);
        if (!unicode::isLetterCharacter(character)) {
            result += character;
            firstWordPending = firstWordPending && character == " ";
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < count && unicode::isLetterCharacter(characterAt(j))) ++j;
        const std::string_view word = text.substr(bounds[i], bounds[j] - bounds[i]);
        if (firstWordPending && typedPrefix) {
            result += continuation(word, *typedPrefix, table);
        } else if (const std::string* found = lookUp(table, word)) {
            result += matchCase(word, *found);
        } else {
            result += word;
        }
        firstWordPending = false;
        i = j;
    }
    return result;
}

}  // namespace quillet
