// The newsletter sign-up's address rules: what is trimmed off a typed address, which addresses
// are sent, and the form body they go in. Nothing but the trimmed, accepted address reaches
// the request. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet {

struct NewsletterAddress {
    NewsletterAddress() = delete;

    // Without leading and trailing white space and line breaks; none when nothing is left.
    static std::optional<std::string> trimmed(std::string_view typed);
    // Whether the trimmed address is one to send: a local part of letters, digits and
    // "._%+-", an "@", a domain of letters, digits, dots and hyphens, and a final dot with a
    // top-level name of 2 to 64 letters.
    static bool isValid(std::string_view trimmedAddress);
    // "email=<address>&source=app-onboarding&list=download", the address percent-encoded for
    // a query with "+" encoded too (as %2B); none when it cannot be encoded.
    static std::optional<std::string> requestBody(std::string_view trimmedAddress);
};

}  // namespace quillet
