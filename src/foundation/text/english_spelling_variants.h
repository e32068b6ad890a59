// BESM: the English spelling variants: the setting `BESM` (auto, british, canadian, disabled), the
// detection of the user's variant, the American-to-British word table with its Canadian subset, and
// the rewriting of completions into that variant with letter case kept.
#pragma once

#include <array>
#include <concepts>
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

#include "foundation/bytes.h"

namespace quillet {

enum class EnglishSpellingTarget { british, canadian, none };

// A completion as the model runtime holds it (TZS): its tokens, the text of their bytes, and
// a token the program makes from an id, bytes and no scores. BESM reads completions through
// this, so that the text utilities need nothing of the runtime.
template <class C>
using CompletionTokenOf = typename decltype(std::declval<C&>().tokens)::value_type;
template <class C>
concept TokenizedCompletion = std::default_initializable<C> && requires(C c, Bytes bytes) {
    { c.tokens.empty() } -> std::convertible_to<bool>;
    { c.text() } -> std::same_as<std::optional<std::string>>;
    c.tokens.push_back(CompletionTokenOf<C>{std::int32_t{-1}, std::move(bytes), std::nullopt, std::nullopt});
};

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
    template <TokenizedCompletion C>
    static C applyToCompletion(std::optional<std::string_view> typedPrefix, C completion) {
        return applyToCompletion(typedPrefix, std::move(completion), effectiveTable());
    }
    template <TokenizedCompletion C>
    static C applyToCompletion(std::optional<std::string_view> typedPrefix, C completion, const WordTable& table) {
        if (completion.tokens.empty() || table.empty()) return completion;
        const std::optional<std::string> text = completion.text();
        if (!text) return completion;
        const std::string converted = convertText(*text, typedPrefix, table);
        if (converted == *text) return completion;
        C rewritten;
        rewritten.tokens.push_back(
            CompletionTokenOf<C>{-1, Bytes(converted.begin(), converted.end()), std::nullopt, std::nullopt});
        return rewritten;
    }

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
