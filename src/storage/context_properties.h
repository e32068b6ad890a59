// The application and field facts captured with the focused field's context, which the
// prompt coordinator names PromptCoordinator::Context::AppProperties and TextFieldProperties
// and the typing history stores with every record, as JSON. Plain values: here, so that the
// records need nothing of the prompt building.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

class AXUIElement;

// Facts about the application; stored as JSON, without the process identifier.
struct ContextAppProperties {
    std::optional<std::string> osUsername;
    std::string bundleIdentifier;
    std::int32_t pid = 0;
    std::optional<std::string> name;
    std::optional<std::string> windowTitle;
    std::optional<std::string> url;
    std::optional<std::string> typingContext;

    // The host of `url`, lower-cased and without one leading "www."; none without an
    // address or a host.
    std::optional<std::string> domain() const;
    // Whether the field is in a document of the online word processor (its document host).
    bool isGoogleDocs() const;

    // How the prompt names the user: "Full Name (login)", the full name alone when it already
    // holds the login name (case-insensitive, in the locale's terms), whichever of the two is
    // non-empty when only one is, none when both are empty.
    static std::optional<std::string> osUsernameFor(std::string_view fullName, std::string_view userName,
                                                    std::string_view localeIdentifier);
    // The same for the person running the program, under the current locale.
    static std::optional<std::string> currentOsUsername();

    // Keys in field order, absent values left out; `pid` is not written and reads as 0.
    // Decoding throws DecodingError for text that is not a JSON object, a missing
    // "bundleIdentifier" or a value of another type under any key.
    std::string encodedJSON() const;
    static ContextAppProperties decodeJSON(std::string_view json);

    friend bool operator==(const ContextAppProperties&, const ContextAppProperties&) = default;
};

// Facts about the field, as its accessibility attributes label it; stored as JSON.
struct ContextTextFieldProperties {
    std::optional<std::string> description;
    std::optional<std::string> placeholderValue;
    std::optional<std::string> help;
    std::optional<std::vector<std::string>> userInputLabels;
    std::optional<std::string> identifier;
    std::optional<std::string> title;
    std::optional<std::string> titleUIElement;
    std::optional<std::string> language;

    // The labels the element's accessibility attributes give. Every text is trimmed and absent
    // when blank; a value of another kind counts as absent; the identifier keeps its part
    // before the first "_"; blank user-input labels drop out. No read fails the whole.
    static ContextTextFieldProperties init(const AXUIElement& element);

    // The labels in one line, repeats dropped, for the diagnostic log; none when there is none.
    std::optional<std::string> summary() const;

    std::string encodedJSON() const;
    static ContextTextFieldProperties decodeJSON(std::string_view json);

    friend bool operator==(const ContextTextFieldProperties&, const ContextTextFieldProperties&) = default;
};

// The host part of an address (as URL components parse it), lower-cased, without one leading
// "www."; none when the address does not parse or has no host. A bare "www." gives "".
std::optional<std::string> urlHostDomain(std::string_view url);

}  // namespace quillet
