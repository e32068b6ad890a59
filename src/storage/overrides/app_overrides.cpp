#include "storage/overrides/app_overrides.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>

#include "foundation/json/coding_error.h"

namespace quillet {

namespace {

using Key = AppOverrides::CodingKeys;
using Json = nlohmann::ordered_json;

// Calls visit(key, member pointer) for every field, in field order.
template <class Visit>
constexpr void forEachField(Visit&& visit) {
    visit(Key::completionsDisabled, &AppOverrides::completionsDisabled);
    visit(Key::midLineCompletionsDisabled, &AppOverrides::midLineCompletionsDisabled);
    visit(Key::autocorrectDisabled, &AppOverrides::autocorrectDisabled);
    visit(Key::tabShortcutsDisabled, &AppOverrides::tabShortcutsDisabled);
    visit(Key::smartQuotesDisabled, &AppOverrides::smartQuotesDisabled);
    visit(Key::textMirroringEnabled, &AppOverrides::textMirroringEnabled);
    visit(Key::ignoreSizeThresholds, &AppOverrides::ignoreSizeThresholds);
    visit(Key::emojiCompletionsDisabled, &AppOverrides::emojiCompletionsDisabled);
    visit(Key::emojiSearchDisabled, &AppOverrides::emojiSearchDisabled);
    visit(Key::requiresNonBreakingSpaceWorkaround, &AppOverrides::requiresNonBreakingSpaceWorkaround);
    visit(Key::requiresSpaceKeyEventWorkaround, &AppOverrides::requiresSpaceKeyEventWorkaround);
    visit(Key::requiresPasteAndMatchStyleWorkaround, &AppOverrides::requiresPasteAndMatchStyleWorkaround);
    visit(Key::requiresBackspaceRightAfterPaste, &AppOverrides::requiresBackspaceRightAfterPaste);
    visit(Key::stringInjectionChunkSize, &AppOverrides::stringInjectionChunkSize);
    visit(Key::fontSizeAdjustmentFactor, &AppOverrides::fontSizeAdjustmentFactor);
    visit(Key::verticalAlignmentOffset, &AppOverrides::verticalAlignmentOffset);
    visit(Key::greySuggestionColorEnabled, &AppOverrides::greySuggestionColorEnabled);
    visit(Key::needsEnhancedUserInterface, &AppOverrides::needsEnhancedUserInterface);
    visit(Key::trainingDataCollectionDisabled, &AppOverrides::trainingDataCollectionDisabled);
    visit(Key::customInstructions, &AppOverrides::customInstructions);
}

// The field list above pairs each key with its member; it must name every key once, in order.
static_assert([] {
    std::size_t next = 0;
    bool inOrder = true;
    forEachField([&](Key key, auto) { inOrder = inOrder && static_cast<std::size_t>(key) == next++; });
    return inOrder && next == AppOverrides::kFieldCount;
}());

// The Boolean field of that name, or null.
std::optional<bool> AppOverrides::*boolField(std::string_view name) {
    std::optional<bool> AppOverrides::*found = nullptr;
    forEachField([&](Key key, auto member) {
        if constexpr (std::is_same_v<decltype(member), std::optional<bool> AppOverrides::*>) {
            if (found == nullptr && AppOverrides::stringValue(key) == name) found = member;
        }
    });
    return found;
}

template <class T>
void putMember(Json& json, std::string_view name, const T& value) {
    if constexpr (std::is_same_v<T, double>) {
        if (!std::isfinite(value)) {
            throw EncodingError::invalidValue(std::to_string(value), {std::string(name)},
                                              "Unable to encode a non-finite number in JSON.");
        }
    }
    json[std::string(name)] = value;
}

template <class T>
std::optional<T> readMember(const Json& json, std::string_view name) {
    auto found = json.find(std::string(name));
    if (found == json.end() || found->is_null()) return std::nullopt;
    const CodingPath path{std::string(name)};
    if constexpr (std::is_same_v<T, bool>) {
        if (!found->is_boolean()) throw DecodingError::typeMismatch(path, "Expected to decode Bool.");
        return found->get<bool>();
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        if (found->is_number_integer() && !found->is_number_unsigned()) return found->get<std::int64_t>();
        if (found->is_number_unsigned()) {
            const auto value = found->get<std::uint64_t>();
            if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return static_cast<std::int64_t>(value);
            }
            throw DecodingError::dataCorrupted(path, "Number does not fit in Int64.");
        }
        if (found->is_number_float()) {
            // A whole number written as a real (1.0, 1e1) is that integer, as the platform's
            // decoders read it; -2^63 <= value < 2^63 is exactly the range that converts.
            const double value = found->get<double>();
            if (std::trunc(value) == value && value >= -0x1p63 && value < 0x1p63) {
                return static_cast<std::int64_t>(value);
            }
            throw DecodingError::dataCorrupted(path, "Number does not fit in Int64.");
        }
        throw DecodingError::typeMismatch(path, "Expected to decode Int64.");
    } else if constexpr (std::is_same_v<T, double>) {
        if (!found->is_number()) throw DecodingError::typeMismatch(path, "Expected to decode Double.");
        const double value = found->get<double>();
        if (!std::isfinite(value)) throw DecodingError::dataCorrupted(path, "Number does not fit in Double.");
        return value;
    } else {
        if (!found->is_string()) throw DecodingError::typeMismatch(path, "Expected to decode String.");
        return found->get<std::string>();
    }
}

}  // namespace

const std::array<AppOverrides::PropertyInfo, 16>& AppOverrides::propertyInfos() {
    static const std::array<PropertyInfo, 16> infos = {{
        {"completionsDisabled", "Disable Completions", true, false},
        {"midLineCompletionsDisabled", "Disable Completions Inside Existing Text", true, false},
        {"autocorrectDisabled", "Disable Autocorrect", true, false},
        {"tabShortcutsDisabled", "Disable Tab Key", true, true},
        {"trainingDataCollectionDisabled", "Stop Recording Your Writing", true, false},
        {"smartQuotesDisabled", "Disable Smart Quotes", false, true},
        {"textMirroringEnabled", "Enable Text Mirroring", false, true},
        {"ignoreSizeThresholds", "Ignore Size Thresholds", false, true},
        {"greySuggestionColorEnabled", "Grey Suggestion Color", false, false},
        {"emojiCompletionsDisabled", "Disable Emoji Completions", false, false},
        {"emojiSearchDisabled", "Disable Emoji Search", false, false},
        {"requiresNonBreakingSpaceWorkaround", "Non-Breaking Space Workaround", false, false},
        {"requiresSpaceKeyEventWorkaround", "Space Key Event Workaround", false, false},
        {"requiresPasteAndMatchStyleWorkaround", "Paste and Match Style", false, false},
        {"requiresBackspaceRightAfterPaste", "Backspace After Paste", false, false},
        {"needsEnhancedUserInterface", "Enhanced User Interface", false, true},
    }};
    return infos;
}

bool AppOverrides::isAppOnly(CodingKeys key) {
    switch (key) {
        case Key::tabShortcutsDisabled:
        case Key::smartQuotesDisabled:
        case Key::textMirroringEnabled:
        case Key::ignoreSizeThresholds:
        case Key::fontSizeAdjustmentFactor:
        case Key::verticalAlignmentOffset:
        case Key::needsEnhancedUserInterface:
            return true;
        default:
            return false;
    }
}

bool AppOverrides::isEmpty() const {
    bool empty = true;
    forEachField([&](Key, auto member) { empty = empty && !(this->*member).has_value(); });
    return empty;
}

std::optional<bool> AppOverrides::boolValue(std::string_view key) const {
    auto member = boolField(key);
    if (member == nullptr) return std::nullopt;
    return this->*member;
}

void AppOverrides::setBoolValue(std::optional<bool> value, std::string_view key) {
    if (auto member = boolField(key)) this->*member = value;
}

AppOverrides AppOverrides::merging(const AppOverrides& other) const {
    AppOverrides result = *this;
    forEachField([&](Key, auto member) {
        if (!(result.*member)) result.*member = other.*member;
    });
    return result;
}

bool AppOverrides::hasOnlyHiddenOverrides() const {
    if (isEmpty() || customInstructions) return false;
    for (const PropertyInfo& info : propertyInfos()) {
        if (info.isUserVisible && boolValue(info.name)) return false;
    }
    return true;
}

AppOverrides AppOverrides::withoutAppOnlyFields() const {
    AppOverrides result = *this;
    forEachField([&](Key key, auto member) {
        if (isAppOnly(key)) (result.*member).reset();
    });
    return result;
}

bool AppOverrides::hasOnlyFiniteNumbers() const {
    auto finite = [](const std::optional<double>& value) { return !value || std::isfinite(*value); };
    return finite(fontSizeAdjustmentFactor) && finite(verticalAlignmentOffset);
}

std::string AppOverrides::encodedJSON(bool sortedMembers) const {
    Json json = Json::object();
    auto put = [&](Key key, auto member) {
        if (const auto& value = this->*member) putMember(json, stringValue(key), *value);
    };
    if (sortedMembers) {
        std::map<std::string_view, Key> byName;
        for (Key key : allCodingKeys()) byName.emplace(stringValue(key), key);
        for (const auto& entry : byName) {
            const Key wanted = entry.second;  // a local: clang before 16 cannot capture a binding
            forEachField([&](Key key, auto member) {
                if (key == wanted) put(key, member);
            });
        }
    } else {
        forEachField(put);
    }
    // Ill-formed UTF-8 in the instructions is replaced rather than failing the whole entry.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

AppOverrides AppOverrides::decodeJSON(std::string_view text) {
    Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        throw DecodingError::dataCorrupted({}, "The given data was not a JSON object.");
    }
    AppOverrides entry;
    forEachField([&](Key key, auto member) {
        using Value = typename std::remove_reference_t<decltype(entry.*member)>::value_type;
        entry.*member = readMember<Value>(json, stringValue(key));
    });
    return entry;
}

}  // namespace quillet
