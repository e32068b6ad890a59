#include "history/secret_sanitizer.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "storage/user_input_record.h"

namespace quillet {

namespace {

// Fixed texts: a pattern that does not compile is a programming error.
const icu::RegexPattern& compiled(const char* source, std::uint32_t flags = 0) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    icu::RegexPattern* pattern =
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(source), flags, parseError, status);
    if (U_FAILURE(status) || pattern == nullptr) std::abort();
    return *pattern;
}

// An environment-style assignment: an upper-case name directly followed by "=".
const icu::RegexPattern& envLineRegex() {
    static const icu::RegexPattern& pattern = compiled("^[ \\t]*(?:export[ \\t]+)?[A-Z][A-Z0-9_]*=");
    return pattern;
}

// Group 1: the name part up to and with "="; group 2: the value, from its first non-blank.
const icu::RegexPattern& assignmentRegex() {
    static const icu::RegexPattern& pattern =
        compiled("^([ \\t]*(?:export[ \\t]+)?[A-Za-z_][A-Za-z0-9_]*[ \\t]*=)[ \\t]*(\\S.*)$");
    return pattern;
}

const icu::RegexPattern& secretKeyNameRegex() {
    static const icu::RegexPattern& pattern = compiled(
        "secret|password|passwd|token|api[_-]?key|access[_-]?key|private[_-]?key|credential|client[_-]?secret|"
        "authorization",
        UREGEX_CASE_INSENSITIVE);
    return pattern;
}

// The token forms of the services whose keys people paste most, then compact web tokens and
// addresses that carry a user name and password.
const icu::RegexPattern& knownTokenRegex() {
    static const icu::RegexPattern& pattern = compiled(
        // AWS access key identifiers, long-term and temporary.
        "\\b(?:AKIA|ASIA)[A-Z0-9]{16}"
        // Stripe secret and restricted keys.
        "|\\b(?:sk|rk)_(?:live|test)_[A-Za-z0-9]{16,}"
        // OpenAI keys, with or without the project marker.
        "|\\bsk-(?:proj-)?[A-Za-z0-9_\\-]{20,}"
        // GitHub tokens: personal, OAuth, user-to-server, server-to-server, refresh.
        "|\\bgh[pousr]_[A-Za-z0-9]{20,}"
        // Google API keys.
        "|\\bAIza[A-Za-z0-9_\\-]{35}"
        // Slack tokens.
        "|\\bxox[baprs]-[A-Za-z0-9\\-]{10,}"
        // JSON Web Tokens: a header object in Base64url, a payload and a signature.
        "|\\beyJ[A-Za-z0-9_\\-]{8,}\\.[A-Za-z0-9_\\-]{8,}\\.[A-Za-z0-9_\\-]{8,}"
        // Addresses with embedded credentials.
        "|[A-Za-z][A-Za-z0-9+.\\-]*://[^\\s/:@]+:[^\\s/@]+@");
    return pattern;
}

// A PEM private-key block of any kind, up to the nearest end line.
const icu::RegexPattern& privateKeyBlockRegex() {
    static const icu::RegexPattern& pattern =
        compiled("-----BEGIN [A-Z0-9 ]*PRIVATE KEY-----[\\s\\S]*?-----END [A-Z0-9 ]*PRIVATE KEY-----");
    return pattern;
}

std::unique_ptr<icu::RegexMatcher> matcherFor(const icu::RegexPattern& pattern, const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(text, status));
    if (U_FAILURE(status) || !matcher) std::abort();
    return matcher;
}

bool findsIn(icu::RegexMatcher& matcher, std::int32_t start, std::int32_t end) {
    UErrorCode status = U_ZERO_ERROR;
    matcher.region(start, end, status);
    return U_SUCCESS(status) && matcher.find();
}

bool findsAnywhere(const icu::RegexPattern& pattern, const icu::UnicodeString& text) {
    return matcherFor(pattern, text)->find();
}

// Every token form holds one of these texts as written (the patterns are case-sensitive), so a
// text without any cannot match: the common case skips the costly search.
bool mayHoldKnownToken(std::string_view text) {
    for (std::string_view marker : {"AKIA", "ASIA", "_live_", "_test_", "sk-", "AIza", "xox", "eyJ", "://"}) {
        if (text.find(marker) != std::string_view::npos) return true;
    }
    for (std::size_t at = text.find("gh"); at != std::string_view::npos; at = text.find("gh", at + 1)) {
        if (at + 3 < text.size() && std::string_view("pousr").find(text[at + 2]) != std::string_view::npos &&
            text[at + 3] == '_') {
            return true;
        }
    }
    return false;
}

// The same for the secret names, for ASCII text only: outside ASCII, case folding can turn
// other characters into these letters, so such text always goes to the pattern.
bool mayHoldSecretName(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (static_cast<unsigned char>(c) >= 0x80) return true;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (std::string_view marker :
         {"secret", "password", "passwd", "token", "api", "access", "private", "credential", "authorization"}) {
        if (lower.find(marker) != std::string::npos) return true;
    }
    return false;
}

struct Line {
    std::int32_t start;
    std::int32_t end;  // before its line feed
};

// Lines at every line feed; empty lines stay.
std::vector<Line> splitLines(const icu::UnicodeString& text) {
    std::vector<Line> lines;
    std::int32_t start = 0;
    while (true) {
        const std::int32_t feed = text.indexOf(static_cast<char16_t>(u'\n'), start);
        if (feed < 0) break;
        lines.push_back({start, feed});
        start = feed + 1;
    }
    lines.push_back({start, text.length()});
    return lines;
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::optional<std::string> SecretSanitizer::redactSecrets(std::string_view text) {
    if (text.empty()) return std::string(text);
    const icu::UnicodeString subject =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    const std::vector<Line> lines = splitLines(subject);

    auto envLine = matcherFor(envLineRegex(), subject);
    std::size_t envLineCount = 0;
    for (const Line& line : lines) {
        if (findsIn(*envLine, line.start, line.end)) ++envLineCount;
    }
    const bool hasToken = mayHoldKnownToken(text) && findsAnywhere(knownTokenRegex(), subject);
    const bool hasPrivateKey = findsAnywhere(privateKeyBlockRegex(), subject);
    const bool hasSecretName = mayHoldSecretName(text) && findsAnywhere(secretKeyNameRegex(), subject);
    if (envLineCount == 0 && !hasToken && !hasPrivateKey && !hasSecretName) return std::string(text);

    auto assignment = matcherFor(assignmentRegex(), subject);
    auto secretName = matcherFor(secretKeyNameRegex(), subject);
    auto token = matcherFor(knownTokenRegex(), subject);
    icu::UnicodeString rewritten;
    bool changed = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (i > 0) rewritten.append(static_cast<char16_t>(u'\n'));
        UErrorCode status = U_ZERO_ERROR;
        const bool assigns = findsIn(*assignment, line.start, line.end);
        const std::int32_t nameStart = assigns ? assignment->start(1, status) : -1;
        const std::int32_t nameEnd = assigns ? assignment->end(1, status) : -1;
        const std::int32_t valueStart = assigns ? assignment->start(2, status) : -1;
        const std::int32_t valueEnd = assigns ? assignment->end(2, status) : -1;
        const bool bothGroups = assigns && U_SUCCESS(status) && nameStart >= 0 && valueStart >= 0;
        // A part of the text holds a name or token only when the whole text does.
        const bool redacted =
            bothGroups && (envLineCount >= 2 || (hasSecretName && findsIn(*secretName, nameStart, nameEnd)) ||
                           (hasToken && findsIn(*token, valueStart, valueEnd)));
        if (redacted) {
            rewritten.append(subject, nameStart, nameEnd - nameStart).append(u"[redacted]");
            changed = true;
        } else {
            rewritten.append(subject, line.start, line.end - line.start);
        }
    }

    if (hasPrivateKey) {
        UErrorCode status = U_ZERO_ERROR;
        rewritten = matcherFor(privateKeyBlockRegex(), rewritten)->replaceAll(u"[redacted]", status);
        if (U_FAILURE(status)) std::abort();
        changed = true;
    }
    // Nothing rewritten: the text as it came (no round trip through UTF-16).
    if (!changed) {
        if (hasToken) return std::nullopt;
        return std::string(text);
    }
    std::string result = toUtf8(rewritten);
    if (mayHoldKnownToken(result) && findsAnywhere(knownTokenRegex(), rewritten)) return std::nullopt;
    return result;
}

bool SecretSanitizer::sanitizeSecrets(UserInputRecord& record) {
    const auto redactInPlace = [](std::string& field) {
        auto result = redactSecrets(field);
        if (!result) return false;
        field = std::move(*result);
        return true;
    };
    if (!redactInPlace(record.textUpToCursor)) return false;
    for (std::optional<std::string>* field : {&record.textAfterCursor, &record.selectedText, &record.screenshotText}) {
        if (*field && !redactInPlace(**field)) return false;
    }
    return true;
}

}  // namespace quillet
