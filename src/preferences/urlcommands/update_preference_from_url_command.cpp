/*
 * Turns a link into a change of one stored preference, or a stored preference into a link. handle
 * takes the URL, commandTokens strips its leading parts and Command::parse reads key, operation
 * and value; a change then has to pass the refusal checks and the person's confirmation before it
 * reaches the store, and an alert tells the outcome. In the other direction valueOfStoredObject
 * and linkTail build the link, and their encodings have to mirror what the parsers undo. Most
 * malformed links end in silence; numbers out of range and unusable keys are explained.
 */
#include "preferences/urlcommands/update_preference_from_url_command.h"

#include <locale.h>

#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <span>
#include <type_traits>

#include "foundation/codecs/base64.h"
#include "foundation/json/iso8601_date_formatter.h"
#include "foundation/outside_input.h"
#include "platform/appkit/ns_alert.h"
#include "platform/appkit/ns_pasteboard.h"
#include "platform/appkit/pasteboard_types.h"
#include "platform/net/url.h"
#include "platform/property_list.h"
#include "preferences/preferences_holder.h"
#include "preferences/urlcommands/link_text.h"
#include "preferences/urlcommands/outside_preference_policy.h"
#include "preferences/urlcommands/relaunch.h"
#include "preferences/urlcommands/url_command.h"
#include "preferences/urlcommands/url_command_services.h"

namespace quillet {

namespace {

using Command = UpdatePreferenceFromURLCommand::Command;
using Value = Command::Value;
using IntMap = std::map<std::string, std::int64_t>;
using StringMap = std::map<std::string, std::string>;

constexpr std::string_view kRelaunchInformative = "You might need to relaunch Quillet for this change to take effect.";
constexpr std::string_view kConfirmInformative =
    "This request comes from a link or another application. Apply it only if you trust where it came from.";

std::string curlyQuoted(std::string_view text) { return "\u201C" + std::string(text) + "\u201D"; }

// ---- the value grammar ----------------------------------------------------------------

std::optional<std::int64_t> parseInt(std::string_view text) {
    // from_chars accepts a minus but no plus, so a plus is taken off first: "+42" is read as "42".
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // "+-1" is no number.
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports digits beyond 64 bits through ec, so 9223372036854775807 is read and
    // 9223372036854775808 is refused. integerOutOfRange relies on that refusal to tell a number
    // that is too large from other faults.
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// Reads the whole text or nothing. strtod_l would skip leading white space by itself, so the first
// character is checked before the call. It also takes "inf" and "nan" and turns "1e999" into
// infinity; such values pass here and are stopped by nonFiniteNumber in handle.
std::optional<double> parseDouble(const std::string& text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    // A fixed C locale keeps the decimal point a dot, whatever locale the process runs in. It is
    // created on the first call and kept for the life of the process.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char* end = nullptr;
    const double value = ::strtod_l(text.c_str(), &end, cLocale);
    // Measured against the full length: "1.5x" is refused, and so is a text with a NUL byte
    // inside, where strtod_l stops early.
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

// Undoes linkData: the characters that stand in for "+", "/" and "=" in a link are put back before
// decoding. Text already in the usual Base64 alphabet passes through the loop unchanged.
std::optional<Bytes> parseData(std::string text) {
    for (char& c : text) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
        else if (c == '.')
            c = '=';
    }
    return base64Decoded(text);
}

// Base64 without the characters that have a meaning of their own in a URL. The bytes FB FF encode
// to "+/8=" and leave as "-_8."; parseData has to keep the same three pairs.
std::string linkData(const Bytes& bytes) {
    std::string text = base64Encoded(bytes);
    for (char& c : text) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
        else if (c == '=')
            c = '.';
    }
    return text;
}

// Dictionary texts are decoded once more after the path's own decoding.
std::string extraDecoded(const std::string& text) { return removingPercentEncoding(text).value_or(text); }

// Components alternate between key and value, so "a", "1", "b", "2" gives two entries. An odd
// count or one value that parseValue turns down refuses the whole map, a repeated key keeps its
// last value, and no components at all give an empty map.
template <class Map, class ParseValue>
std::optional<Map> parsePairs(std::span<const std::string> components, ParseValue parseValue) {
    if (components.size() % 2 != 0) return std::nullopt;
    Map map;
    for (std::size_t i = 0; i < components.size(); i += 2) {
        auto value = parseValue(extraDecoded(components[i + 1]));
        if (!value) return std::nullopt;
        map.insert_or_assign(extraDecoded(components[i]), std::move(*value));
    }
    return map;
}

// Takes the operation name with its underscores already removed. The single-value operations read
// the first component and ignore those after it; the array and the dictionaries use them all. None
// means the operation is unknown or its value unreadable, a difference the caller does not see.
std::optional<Value> parseValue(std::string_view operation, std::span<const std::string> components) {
    auto first = [&]() -> const std::string* { return components.empty() ? nullptr : &components.front(); };
    if (operation == "bool") {
        if (!first()) return std::nullopt;
        if (*first() == "true") return Value{true};
        if (*first() == "false") return Value{false};
        return std::nullopt;
    }
    if (operation == "int") {
        if (!first()) return std::nullopt;
        if (auto v = parseInt(*first())) return Value{*v};
        return std::nullopt;
    }
    if (operation == "double") {
        if (!first()) return std::nullopt;
        if (auto v = parseDouble(*first())) return Value{*v};
        return std::nullopt;
    }
    if (operation == "string") {
        if (!first()) return std::nullopt;
        return Value{*first()};
    }
    if (operation == "stringArray") {
        return Value{std::vector<std::string>(components.begin(), components.end())};
    }
    if (operation == "data") {
        if (!first()) return std::nullopt;
        if (auto v = parseData(*first())) return Value{std::move(*v)};
        return std::nullopt;
    }
    if (operation == "date") {
        if (!first()) return std::nullopt;
        if (auto v = iso8601PlainFormatter().date(*first())) return Value{*v};
        return std::nullopt;
    }
    if (operation == "stringIntDictionary") {
        if (auto v = parsePairs<IntMap>(components, [](const std::string& s) { return parseInt(s); })) {
            return Value{std::move(*v)};
        }
        return std::nullopt;
    }
    if (operation == "stringStringDictionary") {
        auto v = parsePairs<StringMap>(components, [](const std::string& s) { return std::optional<std::string>(s); });
        if (v) return Value{std::move(*v)};
        return std::nullopt;
    }
    return std::nullopt;
}

// ---- links ----------------------------------------------------------------------------

// A text as one path component of a link. An empty text would vanish from the path (empty
// components are dropped), so it makes the link impossible.
std::optional<std::string> linkComponent(std::string_view text) {
    if (text.empty()) return std::nullopt;
    auto encoded = addingPercentEncoding(text, UpdatePreferenceFromURLCommand::linkAllowedCharacters());
    if (!encoded) return std::string();
    return encoded;
}

// Dictionary texts are decoded twice on the way back; a text with "%" in it is encoded twice
// so that what comes back is the text itself.
std::optional<std::string> linkDictionaryComponent(std::string_view text) {
    auto once = linkComponent(text);
    // One encoding is enough without a "%", since the second decoding then finds nothing to undo.
    // "50%" goes out as "50%2525": the path's decoding makes it "50%25" and extraDecoded makes it
    // "50%".
    if (!once || text.find('%') == std::string_view::npos) return once;
    return linkComponent(*once);
}

// Joins the entries in the map's sorted key order, so equal maps give equal links. One key or
// value that cannot be written gives no link rather than a link with an entry missing. An empty
// map gives an empty text, which linkTail turns into a lone slash.
template <class Map, class ValueText>
std::optional<std::string> linkPairs(const Map& map, ValueText valueText) {
    std::string out;
    for (const auto& [key, value] : map) {
        auto k = linkDictionaryComponent(key);
        auto v = valueText(value);
        if (!k || !v) return std::nullopt;
        out += "/" + *k + "/" + *v;
    }
    return out;
}

// The link tail of a value after the key, for example "/int/42".
std::optional<std::string> linkTail(const Value& value) {
    // Writes the operation names that parseValue reads, so a name changed here has to change
    // there. The last branch takes whatever type is left, which is the text dictionary; a type
    // added to Value needs a branch of its own above it.
    return std::visit(
        [](const auto& v) -> std::optional<std::string> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                return std::string("/bool/") + (v ? "true" : "false");
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return "/int/" + std::to_string(v);
            } else if constexpr (std::is_same_v<T, double>) {
                return "/double/" + UpdatePreferenceFromURLCommand::formatDouble(v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                auto c = linkComponent(v);
                if (!c) return std::nullopt;
                return "/string/" + *c;
            } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
                std::string out = "/stringArray";
                if (v.empty()) return out + "/";
                for (const auto& element : v) {
                    auto c = linkComponent(element);
                    // One empty element leaves the array without a link; dropped from the path, it
                    // would turn "a", "", "b" into two elements.
                    if (!c) return std::nullopt;
                    out += "/" + *c;
                }
                return out;
            } else if constexpr (std::is_same_v<T, Bytes>) {
                if (v.empty()) return std::nullopt;  // would be an empty component
                return "/data/" + linkData(v);
            } else if constexpr (std::is_same_v<T, Date>) {
                return "/date/" + iso8601PlainFormatter().string(v);
            } else if constexpr (std::is_same_v<T, IntMap>) {
                auto pairs = linkPairs(v, [](std::int64_t n) { return std::optional<std::string>(std::to_string(n)); });
                if (!pairs) return std::nullopt;
                return "/stringIntDictionary" + (pairs->empty() ? std::string("/") : *pairs);
            } else {
                auto pairs = linkPairs(v, [](const std::string& s) { return linkDictionaryComponent(s); });
                if (!pairs) return std::nullopt;
                return "/stringStringDictionary" + (pairs->empty() ? std::string("/") : *pairs);
            }
        },
        value.payload);
}

// The stored object as the first of the nine types it converts to.
std::optional<Value> valueOfStoredObject(const PropertyList& object) {
    // The order decides the operation in the link: an object that converts to both an integer and
    // a double is written as an integer. Moving a line can therefore change the links of
    // preferences already stored.
    if (auto v = PreferencesHolder::convertStoredObject<bool>(object)) return Value{*v};
    if (auto v = PreferencesHolder::convertStoredObject<std::int64_t>(object)) return Value{*v};
    if (auto v = PreferencesHolder::convertStoredObject<double>(object)) return Value{*v};
    if (auto v = PreferencesHolder::convertStoredObject<std::string>(object)) return Value{*v};
    if (auto v = PreferencesHolder::convertStoredObject<std::vector<std::string>>(object)) return Value{*v};
    if (auto v = PreferencesHolder::convertStoredObject<Bytes>(object)) return Value{*v};
    if (auto v = PreferencesHolder::convertStoredObject<Date>(object)) return Value{*v};
    if (auto v = PreferencesHolder::convertStoredObject<IntMap>(object)) return Value{*v};
    if (auto v = PreferencesHolder::convertStoredObject<StringMap>(object)) return Value{*v};
    return std::nullopt;
}

PropertyList objectOf(const Value& value) {
    return std::visit([](const auto& v) { return toPropertyList(v); }, value.payload);
}

// Whether the store can keep the key and value as they are: the file form refuses texts
// that are not UTF-8 or hold control characters, and the write would then be lost.
bool storable(std::string_view key, const Value& value) {
    // A trial run of the serializer on a dictionary with this one entry; nothing is written to the
    // store. The key goes in with the value because it is a text in the file too.
    PropertyList::Dictionary entry;
    entry.emplace(std::string(key), objectOf(value));
    return PropertyListSerialization::propertyList(PropertyList(std::move(entry)),
                                                   PropertyListSerialization::PropertyListFormat::xml);
}

// ---- alerts ---------------------------------------------------------------------------

bool confirmChange(std::string messageText) {
    NSAlert alert;
    alert.messageText = std::move(messageText);
    alert.informativeText = kConfirmInformative;
    // The button added first is the one NSAlertFirstButtonReturn stands for, so Apply must stay
    // ahead of Cancel; otherwise cancelling would count as consent.
    alert.addButton("Apply");
    alert.addButton("Cancel");
    return alert.runModal() == NSAlertFirstButtonReturn;
}

void showRefusal(std::string_view key) {
    NSAlert alert;
    alert.messageText = "The preference " + curlyQuoted(key) + " cannot be changed from a link.";
    alert.informativeText =
        "Preferences that name a file or folder, a server, your privacy choices, diagnostics, debug data or "
        "timing limits can be changed only in Quillet itself.";
    alert.addButton("OK");
    alert.runModal();
}

// Data the program acts on as stored (an archived always-on shortcut) that the key's table
// refuses: told with its reason, never offered.
std::optional<std::string> refusalOfValue(std::string_view key, const Value& value) {
    const auto* data = std::get_if<Bytes>(&value.payload);
    return data ? OutsideInputRegistry::refusalOfData(key, *data) : std::nullopt;
}

void showRefusedValue(std::string_view key, const std::string& reason) {
    NSAlert alert;
    alert.messageText = "The preference " + curlyQuoted(key) + " cannot be set to this value from a link.";
    alert.informativeText = reason;
    alert.addButton("OK");
    alert.runModal();
}

// A key the link cannot name: told, with the key's controls shown as escapes.
void showUnparsableKey(std::string_view key, std::string_view problem) {
    NSAlert alert;
    // The key is escaped here because it failed the name check. The other alerts quote it as it
    // is, since handle lets no key with a name problem get that far.
    alert.messageText = "The preference " + curlyQuoted(LinkText::escapedForAlert(key)) + " could not be parsed.";
    alert.informativeText = "A preference name never holds control characters or text that is not UTF-8; this one " +
                            std::string(problem) + ".";
    alert.addButton("OK");
    alert.runModal();
}

// A value that reads as a number but one the store cannot keep as written: told to the
// person rather than dropped, because the link looks right.
struct UnusableNumber {
    // For an integer the text from the link, for a double the formatted value: "1e999" is shown as
    // "inf".
    std::string text;
    // A view that owns nothing: it must point to text that outlives the struct, as the two
    // constants below do.
    std::string_view reason;
};

constexpr std::string_view kFiniteOnly = "Only finite numbers can be stored.";
constexpr std::string_view kIntegerRange =
    "Whole numbers must lie between -9223372036854775808 and 9223372036854775807.";

// Optional sign and digits only, as the integer grammar asks.
bool hasIntegerForm(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// A value that parses but is no finite number.
std::optional<UnusableNumber> nonFiniteNumber(const Value& value) {
    const auto* number = std::get_if<double>(&value.payload);
    if (!number || std::isfinite(*number)) return std::nullopt;
    return UnusableNumber{UpdatePreferenceFromURLCommand::formatDouble(*number), kFiniteOnly};
}

// For tokens that form no command: a whole number beyond the signed 64-bit range (an unsigned
// value above 2^63, say) where an integer is read, in a command otherwise well formed.
std::optional<UnusableNumber> integerOutOfRange(const std::vector<std::string>& tokens) {
    // Starts as Command::parse does, with the same length check and the same removal of
    // underscores, so both see the same operation in "int_" and "int".
    if (tokens.size() < 2 || tokens[0].empty()) return std::nullopt;
    std::string operation;
    for (char c : tokens[1]) {
        if (c != '_') operation += c;
    }
    // Once the form is right, parseInt can fail only on the range: "9223372036854775808" counts,
    // "12a" does not.
    auto outOfRange = [](const std::string& text) { return hasIntegerForm(text) && !parseInt(text); };
    if (operation == "int") {
        if (tokens.size() > 2 && outOfRange(tokens[2])) return UnusableNumber{tokens[2], kIntegerRange};
        return std::nullopt;
    }
    // The key, the operation and whole pairs make an even number of tokens; an odd one means a
    // dictionary key without a value.
    if (operation != "stringIntDictionary" || tokens.size() % 2 != 0) return std::nullopt;
    std::optional<UnusableNumber> found;
    // Index 0 is the preference key, 1 the operation and 2 the first dictionary key, so the values
    // stand at 3, 5, 7 and so on.
    for (std::size_t i = 3; i < tokens.size(); i += 2) {
        const std::string text = extraDecoded(tokens[i]);
        if (outOfRange(text)) {
            // The first number out of range is the one reported, but the loop goes on, because a
            // later malformed value still silences the whole link.
            if (!found) found = UnusableNumber{text, kIntegerRange};
        } else if (!parseInt(text)) {
            return std::nullopt;  // another fault: silent, as every malformed link
        }
    }
    return found;
}

void showUnusableNumber(std::string_view key, const UnusableNumber& number) {
    NSAlert alert;
    alert.messageText =
        "The value " + curlyQuoted(number.text) + " for the preference " + curlyQuoted(key) + " could not be parsed.";
    alert.informativeText = std::string(number.reason);
    alert.addButton("OK");
    alert.runModal();
}

// A text the preferences file cannot hold: told, as a number it cannot keep is, with the value
// shown escaped.
void showUnstorableValue(std::string_view key, std::string_view displayText) {
    NSAlert alert;
    alert.messageText =
        "The value " + curlyQuoted(displayText) + " for the preference " + curlyQuoted(key) + " could not be parsed.";
    alert.informativeText =
        "The preferences file cannot keep it: it holds a character the file cannot hold, such as a control character "
        "other than a tab or a line break, or bytes that are not UTF-8.";
    alert.addButton("OK");
    alert.runModal();
}

// The write did not reach the file: saying "has been set" and offering a restart would lose it.
void showNotSaved(std::string_view key, const std::optional<std::string>& displayText,
                  const UserDefaults::Problem& problem) {
    NSAlert alert;
    const std::string change = displayText ? "set to " + curlyQuoted(*displayText) : std::string("reset");
    if (problem.kind == UserDefaults::Problem::Kind::unwritableFile) {
        alert.messageText =
            "The preference " + curlyQuoted(key) + " has been " + change + " for now, but it could not be saved.";
        alert.informativeText = "The preferences file could not be written (" + problem.reason +
                                "). The change is lost when Quillet quits.";
    } else {
        alert.messageText = "The preference " + curlyQuoted(key) + " was not " + change + ": it could not be saved.";
        alert.informativeText = "The preferences file could not take it (" + problem.reason + ").";
    }
    alert.addButton("OK");
    alert.runModal();
}

std::vector<std::string> commandTokens(const URL& url) {
    std::vector<std::string> components = url.pathComponents();
    const std::string host = URLCommand::webHost();
    // Only leading parts are dropped. After the first component that does not match, everything is
    // kept, so a later value that equals the path component survives as a value.
    std::size_t first = 0;
    while (first < components.size()) {
        const std::string& c = components[first];
        // Dropping these lets both link forms begin with the domain. The check for an empty host
        // is needed because find reports a match for an empty text in every component, which would
        // drop them all.
        const bool skip = c == "/" || c == UpdatePreferenceFromURLCommand::kPathComponent ||
                          (!host.empty() && c.find(host) != std::string::npos);
        if (!skip) break;
        ++first;
    }
    return {components.begin() + static_cast<std::ptrdiff_t>(first), components.end()};
}

}  // namespace

// ---- Value ----------------------------------------------------------------------------

std::string UpdatePreferenceFromURLCommand::Command::Value::displayText() const {
    // Text for a person, not for a link: nothing is encoded and control characters stay as they
    // are, so handle escapes the result before showing it. The types are told apart at compile
    // time, and the last branch serves both dictionaries.
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                return v ? "true" : "false";
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return std::to_string(v);
            } else if constexpr (std::is_same_v<T, double>) {
                return formatDouble(v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return v;
            } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
                std::string out;
                for (const auto& element : v) out += (out.empty() ? "" : ", ") + element;
                return out;
            } else if constexpr (std::is_same_v<T, Bytes>) {
                return std::to_string(v.size()) + " bytes";
            } else if constexpr (std::is_same_v<T, Date>) {
                return iso8601PlainFormatter().string(v);
            } else {
                std::string out;
                bool firstEntry = true;
                for (const auto& [key, value] : v) {
                    if (!firstEntry) out += ", ";
                    firstEntry = false;
                    out += key + ": ";
                    if constexpr (std::is_same_v<T, IntMap>) {
                        out += std::to_string(value);
                    } else {
                        out += value;
                    }
                }
                return out;
            }
        },
        payload);
}

// Writes a finite value in the fewest digits that read back as the same double, plain for decimal
// exponents from -4 to 15 and with an exponent outside that range. A plain result has a point even
// for whole numbers, so 42 becomes "42.0".
std::string UpdatePreferenceFromURLCommand::formatDouble(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The shortest round-tripping digits and their decimal exponent.
    char buffer[64];
    // The longest results, such as "-1.7976931348623157e+308", have 24 characters, so the buffer
    // suffices and the error code can be ignored.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    (void)ec;
    std::string scientific(buffer, end);
    const std::size_t e = scientific.find('e');
    std::string mantissa = scientific.substr(0, e);
    const int exponent = std::stoi(scientific.substr(e + 1));
    const bool negative = mantissa.starts_with('-');
    if (negative) mantissa.erase(0, 1);
    // The digits without the point, which is placed anew below: 123.45 arrives as "1.2345e+02" and
    // leaves "12345" with exponent 2.
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') digits += c;
    }

    std::string out = negative ? "-" : "";
    // 0.0001 has exponent -4 and stays plain, 0.00001 becomes "1e-05"; at the upper end 1e15 stays
    // plain and 1e16 becomes "1e+16".
    if (exponent < -4 || exponent >= 16) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        const int magnitude = std::abs(exponent);
        out += exponent < 0 ? "e-" : "e+";
        if (magnitude < 10) out += "0";
        out += std::to_string(magnitude);
        return out;
    }
    if (exponent < 0) {
        // For 0.0012 the exponent is -3 and the digits are "12": two zeros after the point, then
        // the digits.
        out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        return out;
    }
    const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
    // 1500 has the digits "15" and four integer places, so two zeros are added and the result is
    // "1500.0"; zero comes out as "0.0".
    if (digits.size() <= integerDigits) {
        out += digits + std::string(integerDigits - digits.size(), '0') + ".0";
    } else {
        out += digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
    }
    return out;
}

// ---- Command --------------------------------------------------------------------------

std::optional<Command> UpdatePreferenceFromURLCommand::Command::parse(const std::vector<std::string>& tokens) {
    if (tokens.size() < 2 || tokens[0].empty()) return std::nullopt;
    const std::string& key = tokens[0];
    const std::string& token = tokens[1];
    // A trailing underscore asks to write only when the key has no value yet: "int_" leaves a
    // stored value alone, "int" replaces it. handle acts on the flag; deleting and asking for a
    // link ignore it.
    const bool allowOverwriting = !token.ends_with('_');
    std::string operation;
    for (char c : token) {
        if (c != '_') operation += c;
    }
    if (operation == "delete") return Command{Delete{key}};
    if (operation == "getURL") return Command{GetURL{key}};
    // subspan(2) is valid because of the length check above and may be empty. It only views
    // tokens, and the values taken from it are copies.
    auto value = parseValue(operation, std::span<const std::string>(tokens).subspan(2));
    if (!value) return std::nullopt;
    return Command{Set{std::move(*value), key, allowOverwriting}};
}

std::optional<std::string> UpdatePreferenceFromURLCommand::Command::url(const PreferencesHolder& store,
                                                                        std::string_view domain, std::string_view key) {
    if (key.find('/') != std::string_view::npos) return std::nullopt;
    auto encodedKey = linkComponent(key);
    auto encodedDomain = linkComponent(domain);
    if (!encodedKey || !encodedDomain) return std::nullopt;
    const std::string prefix = linkBase() + "/" + *encodedDomain + "/" + *encodedKey;

    auto defaults = store.defaultsObject();
    // A missing defaults object and a missing value are treated alike. The link then says delete,
    // which brings whoever applies it to the same state: no stored value.
    std::optional<PropertyList> object = defaults ? defaults->objectForKey(key) : std::nullopt;
    if (!object) return prefix + "/delete";
    auto value = valueOfStoredObject(*object);
    if (!value) return std::nullopt;
    auto tail = linkTail(*value);
    if (!tail) return std::nullopt;
    return prefix + *tail;
}

// ---- the command ----------------------------------------------------------------------

const CharacterSet& UpdatePreferenceFromURLCommand::linkAllowedCharacters() {
    // A slash inside a text would split it into two components, and a text of "." or ".." would be
    // taken for a step in the path, so these are encoded on top of what a URL path requires.
    static const CharacterSet set = CharacterSet::urlPathAllowed().removing("/.+");
    return set;
}

std::string UpdatePreferenceFromURLCommand::linkBase() {
    const std::string host = URLCommand::webHost();
    // Without a web host the link uses the program's own scheme. Both forms have to match the
    // prefixes that handle compares with, or the program would not accept its own links.
    if (host.empty()) return std::string(URLCommand::kScheme) + "://" + std::string(kPathComponent);
    return "https://" + host + "/" + std::string(kPathComponent);
}

std::optional<UserDefaults::Problem> UpdatePreferenceFromURLCommand::write(const PreferencesHolder& store,
                                                                           std::string_view key,
                                                                           const Command::Value& value) {
    return std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                return store.setBool(v, key);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return store.setInt(v, key);
            } else if constexpr (std::is_same_v<T, double>) {
                return store.setDouble(v, key);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return store.setString(v, key);
            } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
                return store.setStringArray(v, key);
            } else if constexpr (std::is_same_v<T, Bytes>) {
                return store.setData(v, key);
            } else if constexpr (std::is_same_v<T, Date>) {
                return store.setDate(v, key);
            } else if constexpr (std::is_same_v<T, IntMap>) {
                return store.setStringIntDictionary(v, key);
            } else {
                return store.setStringStringDictionary(v, key);
            }
        },
        value.payload);
}

void UpdatePreferenceFromURLCommand::showResultAlert(const ResultAlert& result) {
    NSAlert alert;
    bool isLink = false;
    std::string link;
    if (auto* set = std::get_if<ResultAlert::Set>(&result.kind)) {
        alert.messageText =
            "The preference " + curlyQuoted(set->key) + " has been set to " + curlyQuoted(set->displayText) + ".";
    } else if (auto* reset = std::get_if<ResultAlert::Reset>(&result.kind)) {
        alert.messageText = "The preference " + curlyQuoted(reset->key) + " has been reset.";
    } else {
        isLink = true;
        link = std::get<ResultAlert::Link>(result.kind).link;
        alert.messageText = "Here is a link to apply the desired preference:";
    }
    // The first button added is the one acted on below, so Copy Link and Restart Quillet have to
    // come before their alternatives.
    if (isLink) {
        alert.informativeText = link;
        alert.addButton("Copy Link");
        alert.addButton("Dismiss");
    } else {
        alert.informativeText = kRelaunchInformative;
        alert.addButton("Restart Quillet");
        alert.addButton("Later");
    }
    if (alert.runModal() != NSAlertFirstButtonReturn) return;
    if (isLink) {
        NSPasteboard& pasteboard = NSPasteboard::general();
        pasteboard.clearContents();
        pasteboard.setString(link, NSPasteboardTypeString);
    } else {
        relaunch();
    }
}

// The helper is started first because it is given this process's identifier and watches it. It
// sleeps 5 seconds, then waits up to 60 more for the process to end; if quitting takes longer, it
// gives up without starting the application again.
void UpdatePreferenceFromURLCommand::relaunch() {
    // A failed start is logged by the helper's starter; the application ends all the same.
    Relaunch::startHelper(Relaunch::helperArguments(5));
    Relaunch::terminateApplication();
}

// True means the link was meant for this command and is dealt with, even when it was dropped
// without a word; false means it has another form or is no valid URL. A change goes through
// refusal, confirmation, write and result, in that order.
bool UpdatePreferenceFromURLCommand::handle(std::string_view absoluteString) {
    const std::string customPrefix = std::string(URLCommand::kScheme) + "://" + std::string(kPathComponent);
    const std::string host = URLCommand::webHost();
    const bool webForm =
        !host.empty() && absoluteString.starts_with("https://" + host + "/" + std::string(kPathComponent));
    if (!absoluteString.starts_with(customPrefix) && !webForm) return false;
    auto url = URL::string(absoluteString);
    if (!url) return false;

    const std::vector<std::string> tokens = commandTokens(*url);
    // Another domain is dropped in silence but still counts as handled.
    if (tokens.empty() || tokens.front() != kMainDomain) return true;
    const std::vector<std::string> commandPart(tokens.begin() + 1, tokens.end());
    if (commandPart.size() >= 2) {
        if (const auto problem = LinkText::nameProblem(commandPart[0])) {
            showUnparsableKey(commandPart[0], *problem);
            return true;
        }
    }
    auto command = Command::parse(commandPart);
    if (!command) {
        auto number = integerOutOfRange(commandPart);
        if (number && commandPart[1].ends_with('_')) {
            // A write-if-absent for a key that has a value is dropped before its value matters.
            auto defaults = MainAppPreferences::sharedInstance().defaultsObject();
            if (defaults && defaults->objectForKey(commandPart[0])) return true;
        }
        if (number) {
            // A key that may not be set from a link gets that answer first, whatever is wrong with
            // its number.
            if (OutsidePreferencePolicy::isRefused(commandPart[0])) {
                showRefusal(commandPart[0]);
            } else {
                showUnusableNumber(commandPart[0], *number);
            }
        }
        return true;
    }

    const PreferencesHolder& store = MainAppPreferences::sharedInstance();
    if (auto* remove = std::get_if<Command::Delete>(&command->kind)) {
        if (OutsidePreferencePolicy::isRefused(remove->key)) {
            showRefusal(remove->key);
            return true;
        }
        if (!confirmChange("Reset the preference " + curlyQuoted(remove->key) + "?")) return true;
        const auto problem = store.removeValue(remove->key);
        // Logged once the store has been called, whether it succeeded or not, and with the key
        // alone.
        URLCommandEvents::log("UpdatePreferenceFromURLCommand.delete", {{"key", remove->key}});
        if (problem) {
            showNotSaved(remove->key, std::nullopt, *problem);
        } else {
            showResultAlert({ResultAlert::Reset{remove->key}});
        }
    } else if (auto* set = std::get_if<Command::Set>(&command->kind)) {
        auto defaults = store.defaultsObject();
        // The write-if-absent case ends before any alert, even for a refused key, so opening such
        // a link again after it has taken effect disturbs no one.
        if (!set->allowOverwriting && defaults && defaults->objectForKey(set->forKey)) return true;
        if (OutsidePreferencePolicy::isRefused(set->forKey)) {
            showRefusal(set->forKey);
            return true;
        }
        // This and the checks down to storable come before the question, so that a value known to
        // be unusable is not offered for approval. The write itself can still fail, which
        // showNotSaved tells.
        if (auto number = nonFiniteNumber(set->value)) {
            showUnusableNumber(set->forKey, *number);
            return true;
        }
        if (auto refusal = refusalOfValue(set->forKey, set->value)) {
            showRefusedValue(set->forKey, *refusal);
            return true;
        }
        // Shown with its controls as escapes: a line break in the value adds no line to the alert.
        const std::string display = LinkText::escapedForAlert(set->value.displayText());
        if (!storable(set->forKey, set->value)) {
            showUnstorableValue(set->forKey, display);
            return true;
        }
        if (!confirmChange("Set the preference " + curlyQuoted(set->forKey) + " to " + curlyQuoted(display) + "?"))
            return true;
        const auto problem = write(store, set->forKey, set->value);
        URLCommandEvents::log("UpdatePreferenceFromURLCommand.set", {{"key", set->forKey}});
        if (problem) {
            showNotSaved(set->forKey, display, *problem);
        } else {
            showResultAlert({ResultAlert::Set{set->forKey, display}});
        }
    } else {
        const auto& key = std::get<Command::GetURL>(command->kind).key;
        URLCommandEvents::log("UpdatePreferenceFromURLCommand.getURL", {{"key", key}});
        auto link = Command::url(store, kMainDomain, key);
        // A stored value with no link form, such as an empty text, ends here without an alert.
        if (!link) return true;
        showResultAlert({ResultAlert::Link{*link}});
    }
    return true;
}

}  // namespace quillet
