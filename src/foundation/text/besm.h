// English spelling variants: the setting `BESM` (auto, british, canadian, disabled), the detection of the
// user's variant, the American-to-British word table with its Canadian subset, and the rewriting of
// completions into that variant with letter case kept.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "runtime/tokenized_string.h"

namespace quillet {

enum class EnglishSpellingTarget { british, canadian, none };

struct TransparentStringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

class BESM {
public:
    // Stored by raw value: "auto", "british", "canadian", "disabled". (`auto_`: `auto` is a C++ keyword.)
    enum Value : std::uint8_t { auto_, british, canadian, disabled };

    // The stored raw values, in case order (the table a preference observer of `Value` stores by).
    static constexpr std::array<std::pair<Value, const char*>, 4> rawValues{
        {{auto_, "auto"}, {british, "british"}, {canadian, "canadian"}, {disabled, "disabled"}}};

    // American lower-case spelling to its British lower-case spelling.
    using WordTable = std::unordered_map<std::string, std::string, TransparentStringHash, std::equal_to<>>;
    using RegionSet = std::unordered_set<std::string, TransparentStringHash, std::equal_to<>>;

    // What the detection reads of the system.
    struct LocaleFacts {
        std::vector<std::string> preferredLanguages;  // language tags, most preferred first
        std::optional<std::string> localeRegion;      // region of the current locale
        std::string keyboardLayoutIdentifier;         // empty off the main thread or when unknown
    };

    constexpr BESM(Value value = auto_) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // None for an unknown raw value.
    static std::optional<BESM> fromRawValue(std::string_view raw);
    std::string_view rawValue() const;

    // The target of this process, decided on first use from `spellingVariantMode` and the system.
    static EnglishSpellingTarget spellingTarget();

    // The decision itself, from the mode and the facts.
    static EnglishSpellingTarget detectTarget(BESM mode, const LocaleFacts& facts);

    // The facts as the system states them now.
    static LocaleFacts currentLocaleFacts();

    static const RegionSet& britishEnglishRegions();
    static const RegionSet& internationalEnglishRegions();

    static const WordTable& wordTable();
    // wordTable without the entries whose key contains "iz": Canadian keeps -ize.
    static const WordTable& canadianTable();
    // The table of spellingTarget(), empty for none (decided on first use).
    static const WordTable& effectiveTable();

    // `text` with every table word rewritten; the first word, when `typedPrefix` is given, continues
    // the letters the user has typed and is changed only after them.
    static std::string convertText(std::string_view text, std::optional<std::string_view> typedPrefix,
                                   const WordTable& table);

    // The same completion when nothing changes, else one program-made token with the converted text.
    static TZS applyToCompletion(std::optional<std::string_view> typedPrefix, TZS completion);
    static TZS applyToCompletion(std::optional<std::string_view> typedPrefix, TZS completion, const WordTable& table);

    // `replacement` in the letter case of `written`: all lower, all upper, or character by character.
    static std::string matchCase(std::string_view written, std::string_view replacement);

private:
    Value value_;
};

}  // namespace quillet

template <>
struct std::hash<quillet::BESM> {
    std::size_t operator()(quillet::BESM mode) const { return std::hash<std::string_view>{}(mode.rawValue()); }
};
