#include "storage/context_properties.h"

#include <nlohmann/json.hpp>

#include "foundation/json/coding_error.h"
#include "foundation/text/text_normalization.h"
#include "foundation/text/unicode.h"
#include "platform/accessibility/ax_calls.h"
#include "platform/accessibility/ax_names.h"
#include "platform/system/locale.h"
#include "platform/system/user_name.h"

namespace quillet {

namespace {

using Json = nlohmann::ordered_json;

bool isSchemeCharacter(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return letter;
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The authority's host as RFC 3986 reads it: "scheme://[userinfo@]host[:port]/...". None
// when the text has no authority or the authority holds characters no address may hold.
std::optional<std::string_view> urlHost(std::string_view url) {
    std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) {
        if (!isSchemeCharacter(url[i], i == 0)) return std::nullopt;
    }
    std::string_view rest = url.substr(colon + 1);
    if (rest.substr(0, 2) != "//") return std::nullopt;
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    for (char c : authority) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
            c == '{' || c == '|' || c == '}') {
            return std::nullopt;
        }
    }
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (!authority.empty() && authority.front() == '[') {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        return authority.substr(1, close - 1);
    }
    return authority.substr(0, authority.find(':'));
}

void putOptional(Json& json, const char* key, const std::optional<std::string>& value) {
    if (value) json[key] = *value;
}

Json parse(std::string_view text) {
    Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        throw DecodingError::dataCorrupted({}, "The given data was not a JSON object.");
    return json;
}

// Missing and null read as absent, as a keyed decoder's decodeIfPresent does.
std::optional<std::string> optionalString(const Json& json, const char* key) {
    auto found = json.find(key);
    if (found == json.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) throw DecodingError::typeMismatch({key}, "Expected to decode String.");
    return found->get<std::string>();
}

// One attribute of another application's element: none when the call fails.
std::optional<CFType> attributeValue(const AXUIElement& element, const char* attribute) {
    CFType value;
    if (AXUIElementCopyAttributeValue(element, attribute, value) != kAXErrorSuccess) return std::nullopt;
    return value;
}

std::optional<std::string> trimmedStringAttribute(const AXUIElement& element, const char* attribute) {
    auto value = attributeValue(element, attribute);
    if (!value) return std::nullopt;
    const std::string* text = value->getIf<std::string>();
    if (!text) return std::nullopt;
    return nonEmptyTrimmed(*text);
}

}  // namespace

std::optional<std::string> urlHostDomain(std::string_view url) {
    auto host = urlHost(url);
    if (!host || host->empty()) return std::nullopt;
    std::string domain = unicode::lowercased(*host);
    if (domain.starts_with("www.")) domain.erase(0, 4);
    return domain;
}

std::optional<std::string> ContextAppProperties::domain() const {
    if (!url) return std::nullopt;
    return urlHostDomain(*url);
}

bool ContextAppProperties::isGoogleDocs() const { return domain() == std::optional<std::string>(kDocsHost); }

std::optional<std::string> ContextAppProperties::osUsernameFor(std::string_view fullName, std::string_view userName,
                                                               std::string_view localeIdentifier) {
    if (userName.empty()) {
        if (fullName.empty()) return std::nullopt;
        return std::string(fullName);
    }
    if (fullName.empty()) return std::string(userName);
    if (unicode::localizedCaseInsensitiveContains(fullName, userName, localeIdentifier)) return std::string(fullName);
    return std::string(fullName) + " (" + std::string(userName) + ")";
}

std::optional<std::string> ContextAppProperties::currentOsUsername() {
    return osUsernameFor(NSFullUserName(), NSUserName(), Locale::current().identifier());
}

std::string ContextAppProperties::encodedJSON() const {
    Json json = Json::object();
    putOptional(json, "osUsername", osUsername);
    json["bundleIdentifier"] = bundleIdentifier;
    putOptional(json, "name", name);
    putOptional(json, "windowTitle", windowTitle);
    putOptional(json, "url", url);
    putOptional(json, "typingContext", typingContext);
    // Ill-formed UTF-8 is replaced rather than failing the whole record.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

ContextAppProperties ContextAppProperties::decodeJSON(std::string_view text) {
    Json json = parse(text);
    auto bundle = json.find("bundleIdentifier");
    if (bundle == json.end() || !bundle->is_string())
        throw DecodingError::dataCorrupted({"bundleIdentifier"}, "No string value for key bundleIdentifier.");
    ContextAppProperties properties;
    properties.osUsername = optionalString(json, "osUsername");
    properties.bundleIdentifier = bundle->get<std::string>();
    properties.name = optionalString(json, "name");
    properties.windowTitle = optionalString(json, "windowTitle");
    properties.url = optionalString(json, "url");
    properties.typingContext = optionalString(json, "typingContext");
    return properties;
}

ContextTextFieldProperties ContextTextFieldProperties::init(const AXUIElement& element) {
    ContextTextFieldProperties properties;
    properties.description = trimmedStringAttribute(element, NSAccessibilityDescriptionAttribute);
    properties.placeholderValue = trimmedStringAttribute(element, NSAccessibilityPlaceholderValueAttribute);
    properties.help = trimmedStringAttribute(element, NSAccessibilityHelpAttribute);
    if (auto value = attributeValue(element, kAXUserInputLabelsAttribute)) {
        if (const CFArray* labels = value->getIf<CFArray>()) {
            std::vector<std::string> kept;
            for (const CFType& label : *labels) {
                const std::string* text = label.getIf<std::string>();
                if (!text) continue;
                if (auto trimmed = nonEmptyTrimmed(*text)) kept.push_back(std::move(*trimmed));
            }
            if (!kept.empty()) properties.userInputLabels = std::move(kept);
        }
    }
    if (auto value = attributeValue(element, NSAccessibilityIdentifierAttribute)) {
        if (const std::string* identifier = value->getIf<std::string>()) {
            const std::string_view text(*identifier);
            properties.identifier = nonEmptyTrimmed(text.substr(0, text.find('_')));
        }
    }
    properties.title = trimmedStringAttribute(element, NSAccessibilityTitleAttribute);
    if (auto value = attributeValue(element, NSAccessibilityTitleUIElementAttribute)) {
        if (const AXUIElement* titleElement = value->getIf<AXUIElement>()) {
            properties.titleUIElement = trimmedStringAttribute(*titleElement, NSAccessibilityValueAttribute);
        }
    }
    properties.language = trimmedStringAttribute(element, kAXLanguageAttribute);
    return properties;
}

std::optional<std::string> ContextTextFieldProperties::summary() const {
    std::vector<std::string> entries;
    const auto add = [&](const std::optional<std::string>& value) {
        if (value && !value->empty()) entries.push_back(*value);
    };
    add(description);
    add(placeholderValue);
    add(help);
    if (userInputLabels) {
        for (const std::string& label : *userInputLabels) add(label);
    }
    add(identifier);
    add(title);
    add(titleUIElement);
    if (language && !language->empty()) entries.push_back("language " + *language);
    entries = uniqued(entries);
    if (entries.empty()) return std::nullopt;
    std::string line;
    for (const std::string& entry : entries) {
        if (!line.empty()) line += ", ";
        line += entry;
    }
    return line;
}

std::string ContextTextFieldProperties::encodedJSON() const {
    Json json = Json::object();
    putOptional(json, "description", description);
    putOptional(json, "placeholderValue", placeholderValue);
    putOptional(json, "help", help);
    if (userInputLabels) json["userInputLabels"] = *userInputLabels;
    putOptional(json, "identifier", identifier);
    putOptional(json, "title", title);
    putOptional(json, "titleUIElement", titleUIElement);
    putOptional(json, "language", language);
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

ContextTextFieldProperties ContextTextFieldProperties::decodeJSON(std::string_view text) {
    Json json = parse(text);
    ContextTextFieldProperties properties;
    properties.description = optionalString(json, "description");
    properties.placeholderValue = optionalString(json, "placeholderValue");
    properties.help = optionalString(json, "help");
    if (auto labels = json.find("userInputLabels"); labels != json.end() && !labels->is_null()) {
        if (!labels->is_array())
            throw DecodingError::typeMismatch({"userInputLabels"}, "Expected to decode Array<String>.");
        std::vector<std::string> values;
        for (const auto& label : *labels) {
            if (!label.is_string())
                throw DecodingError::typeMismatch({"userInputLabels"}, "Expected to decode String.");
            values.push_back(label.get<std::string>());
        }
        properties.userInputLabels = std::move(values);
    }
    properties.identifier = optionalString(json, "identifier");
    properties.title = optionalString(json, "title");
    properties.titleUIElement = optionalString(json, "titleUIElement");
    properties.language = optionalString(json, "language");
    return properties;
}

}  // namespace quillet
