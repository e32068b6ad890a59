/*
 * Parses URL text into components, gives them back decoded, and adds or removes percent escapes.
 * URL::string cuts the text from left to right (scheme, authority, path, query, fragment) and
 * checks each piece against the characters that piece may hold. The components are stored still
 * encoded, and the accessors decode on the way out, after splitting, so an escaped delimiter never
 * acts as one. The full text is derived from the components, so code that changes one has to call
 * rebuild() before the URL is handed out.
 */
#include "platform/net/url.h"

#include <charconv>

#include "foundation/codecs/hex.h"
#include "foundation/text/unicode.h"

namespace quillet {

namespace {

constexpr std::string_view kAlphaNumeric = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kUnreservedMarks = "-._~";
constexpr std::string_view kSubDelims = "!$&'()*+,;=";

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

CharacterSet unreserved() { return CharacterSet(kAlphaNumeric).inserting(kUnreservedMarks); }

// What each component may hold besides "%XX" escapes (RFC 3986).
const CharacterSet& userInfoChars() {
    // The ":" is allowed because user and password are stored as one string and split only when
    // asked for.
    static const CharacterSet set = unreserved().inserting(kSubDelims).inserting(":");
    return set;
}
const CharacterSet& regNameChars() {
    // There is no ":" here, so in "a:b:80" the host part "a:b" is refused, or becomes "a%3Ab" when
    // encoding is on.
    static const CharacterSet set = unreserved().inserting(kSubDelims);
    return set;
}
const CharacterSet& pathChars() {
    static const CharacterSet set = unreserved().inserting(kSubDelims).inserting(":@/");
    return set;
}
const CharacterSet& queryChars() {
    // Used for the fragment too. "#" is missing, so a second one in the text is encoded or
    // refused.
    static const CharacterSet set = pathChars().inserting("?");
    return set;
}

// The component with characters outside `allowed` encoded (when allowed to) or refused.
// A "%" that begins a valid escape stays as it is.
std::optional<std::string> checkComponent(std::string_view text, const CharacterSet& allowed, bool encodeInvalid) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must lie inside the text, so a "%4" at the very end is not taken for an
        // escape.
        if (c == '%' && i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2])) {
            out.append(text.substr(i, 3));
            i += 2;
            continue;
        }
        // A "%" that gets here begins no valid escape and counts as an invalid character: "100%"
        // becomes "100%25" with encoding on and is refused without it.
        if (c != '%' && allowed.contains(c)) {
            out += c;
            continue;
        }
        if (!encodeInvalid) return std::nullopt;
        // The unsigned value keeps the shift below from dragging in a sign: byte C3 gives "%C3",
        // and a two-byte letter gives two escapes.
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += upperHexDigit(byte >> 4);
        out += upperHexDigit(byte);
    }
    return out;
}

std::string decodedOrAsWritten(const std::string& text) {
    if (text.find('%') == std::string::npos) return text;
    // Decoding fails on a broken escape or on bytes that are not UTF-8, and then the stored text
    // is returned: "%FF" stays "%FF".
    auto decoded = removingPercentEncoding(text);
    return decoded ? *decoded : text;
}

bool validScheme(std::string_view scheme) {
    // The first character has to be a letter, so "9p" is no scheme while "h2" is one.
    if (scheme.empty() || !isAlpha(scheme.front())) return false;
    for (char c : scheme) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

bool validIPLiteral(std::string_view literal) {
    // "[" IPv6address / IPvFuture "]": checked loosely by its alphabet.
    if (literal.size() < 3 || literal.front() != '[' || literal.back() != ']') return false;
    for (char c : literal.substr(1, literal.size() - 2)) {
        if (!isHexDigit(c) && c != ':' && c != '.' && c != 'v' && c != 'V' && !regNameChars().contains(c)) return false;
    }
    return true;
}

}  // namespace

// ---- character sets -------------------------------------------------------------------

CharacterSet::CharacterSet(std::string_view charactersInString) {
    for (char c : charactersInString) {
        // Bytes from 128 up are dropped, so a set holds ASCII only and the bytes of other letters
        // always end up encoded.
        if (static_cast<unsigned char>(c) < 128) members_.set(static_cast<unsigned char>(c));
    }
}

bool CharacterSet::contains(char c) const {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 128 && members_.test(byte);
}

CharacterSet CharacterSet::inserting(std::string_view characters) const {
    // Works on a copy, so the shared static sets stay as they are and calls can be chained.
    CharacterSet out = *this;
    out.members_ |= CharacterSet(characters).members_;
    return out;
}

CharacterSet CharacterSet::removing(std::string_view characters) const {
    CharacterSet out = *this;
    out.members_ &= ~CharacterSet(characters).members_;
    return out;
}

const CharacterSet& CharacterSet::urlUserAllowed() {
    // None of these sets holds "%", so addingPercentEncoding encodes an existing escape once more:
    // "%41" becomes "%2541".
    static const CharacterSet set = CharacterSet(kAlphaNumeric).inserting("!$&'()*+,-.;=_~");
    return set;
}
const CharacterSet& CharacterSet::urlPasswordAllowed() { return urlUserAllowed(); }
const CharacterSet& CharacterSet::urlHostAllowed() {
    static const CharacterSet set = CharacterSet(kAlphaNumeric).inserting("!$&'()*+,-.:;=[]_~");
    return set;
}
const CharacterSet& CharacterSet::urlPathAllowed() {
    // Lacks the ";" that pathChars() accepts: parsing keeps a ";" in a path, while
    // appendingPathComponent and fileURL write it as "%3B".
    static const CharacterSet set = CharacterSet(kAlphaNumeric).inserting("!$&'()*+,-./:=@_~");
    return set;
}
const CharacterSet& CharacterSet::urlQueryAllowed() {
    // "&", "=" and "+" are in the set, so a single query value that may hold them needs a set with
    // these removed first.
    static const CharacterSet set = CharacterSet(kAlphaNumeric).inserting("!$&'()*+,-./:;=?@_~");
    return set;
}
const CharacterSet& CharacterSet::urlFragmentAllowed() { return urlQueryAllowed(); }

std::optional<std::string> addingPercentEncoding(std::string_view text, const CharacterSet& allowed) {
    if (!unicode::isValidUtf8(text)) return std::nullopt;
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (allowed.contains(c)) {
            out += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += upperHexDigit(byte >> 4);
            out += upperHexDigit(byte);
        }
    }
    return out;
}

std::optional<std::string> removingPercentEncoding(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // One broken escape fails the whole text; nothing is returned half decoded.
        if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return std::nullopt;
        out += static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
        i += 2;
    }
    // Checked only after all bytes are joined, because one escape may be part of a letter:
    // "%C3%A9" passes, "%C3" alone does not.
    if (!unicode::isValidUtf8(out)) return std::nullopt;
    return out;
}

// ---- URL ------------------------------------------------------------------------------

std::optional<URL> URL::string(std::string_view text, bool encodingInvalidCharacters) {
    if (text.empty()) return std::nullopt;
    URL url;
    std::string_view rest = text;

    // A scheme is the text before the first ":" that comes before any "/", "?" or "#".
    const std::size_t colon = rest.find(':');
    const std::size_t delimiter = rest.find_first_of("/?#");
    // In "a/b:c" the "/" comes first, so the text is a relative path; in "mailto:x" the scheme is
    // "mailto" and "x" is left as the path.
    if (colon != std::string_view::npos && (delimiter == std::string_view::npos || colon < delimiter)) {
        const std::string_view scheme = rest.substr(0, colon);
        // A relative path may not have a ":" in its first segment, so this must be a scheme.
        if (!validScheme(scheme)) return std::nullopt;
        url.scheme_ = std::string(scheme);
        rest.remove_prefix(colon + 1);
    }

    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        // The authority ends at the next delimiter or, when there is none, at the end of the text;
        // min turns npos into that length.
        const std::size_t end = std::min(rest.find_first_of("/?#"), rest.size());
        std::string_view authority = rest.substr(0, end);
        rest.remove_prefix(end);

        // The last "@" separates the host. An earlier one belongs to the user info, where it is
        // not allowed: "a@b@h" is refused, or its user info becomes "a%40b".
        const std::size_t at = authority.rfind('@');
        if (at != std::string_view::npos) {
            auto info = checkComponent(authority.substr(0, at), userInfoChars(), encodingInvalidCharacters);
            if (!info) return std::nullopt;
            url.userInfo_ = std::move(*info);
            authority.remove_prefix(at + 1);
        }
        std::string_view hostPart = authority;
        std::string_view portPart;
        bool hasPort = false;
        // An IPv6 address has colons of its own, so the port is looked for only after the "]":
        // "[::1]:80" gives the host "[::1]" and the port text "80".
        if (authority.starts_with('[')) {
            const std::size_t close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            hostPart = authority.substr(0, close + 1);
            const std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':') return std::nullopt;
                hasPort = true;
                portPart = after.substr(1);
            }
            if (!validIPLiteral(hostPart)) return std::nullopt;
            url.host_ = std::string(hostPart);
        } else {
            const std::size_t portColon = authority.rfind(':');
            if (portColon != std::string_view::npos) {
                hostPart = authority.substr(0, portColon);
                portPart = authority.substr(portColon + 1);
                hasPort = true;
            }
            auto host = checkComponent(hostPart, regNameChars(), encodingInvalidCharacters);
            if (!host) return std::nullopt;
            url.host_ = std::move(*host);
        }
        if (hasPort) {
            url.hasPortDelimiter_ = true;
            if (!portPart.empty()) {
                int port = 0;
                auto [ptr, ec] = std::from_chars(portPart.data(), portPart.data() + portPart.size(), port);
                // Overflow of int and trailing text as in "80x" are refused. The digit test is for
                // "-0", which parses to 0 and would pass the test for negative numbers.
                if (ec != std::errc() || ptr != portPart.data() + portPart.size() || port < 0 ||
                    !isDigit(portPart.front())) {
                    return std::nullopt;
                }
                url.port_ = port;
            }
        }
    }

    const std::size_t pathEnd = std::min(rest.find_first_of("?#"), rest.size());
    auto path = checkComponent(rest.substr(0, pathEnd), pathChars(), encodingInvalidCharacters);
    if (!path) return std::nullopt;
    url.path_ = std::move(*path);
    rest.remove_prefix(pathEnd);

    if (rest.starts_with('?')) {
        rest.remove_prefix(1);
        const std::size_t end = std::min(rest.find('#'), rest.size());
        auto query = checkComponent(rest.substr(0, end), queryChars(), encodingInvalidCharacters);
        if (!query) return std::nullopt;
        // A bare "?" gives an empty query, which is not the same as none: rebuild() writes the "?"
        // again and queryItems() returns a list.
        url.query_ = std::move(*query);
        rest.remove_prefix(end);
    }
    if (rest.starts_with('#')) {
        rest.remove_prefix(1);
        // A second "#" is no delimiter and not allowed in a fragment.
        auto fragment = checkComponent(rest, queryChars(), encodingInvalidCharacters);
        if (!fragment) return std::nullopt;
        url.fragment_ = std::move(*fragment);
    }
    // A path without an authority may not begin with "//" (it would read as one).
    if (!url.host_ && url.path_.starts_with("//")) return std::nullopt;

    // The text is still empty at this point, since the steps above fill only the components.
    url.rebuild();
    return url;
}

URL URL::fileURL(const std::filesystem::path& path) {
    // A relative path is taken from the current directory, and "." and ".." are resolved by text
    // alone, without following symbolic links.
    std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
    URL url;
    url.scheme_ = "file";
    url.host_ = "";
    url.path_ = addingPercentEncoding(absolute, CharacterSet::urlPathAllowed()).value_or(std::string());
    url.rebuild();
    return url;
}

void URL::rebuild() {
    text_.clear();
    if (scheme_) text_ += *scheme_ + ":";
    // User info and port are written only along with a host. The components are already encoded
    // and go in unchanged.
    if (host_) {
        text_ += "//";
        if (userInfo_) text_ += *userInfo_ + "@";
        text_ += *host_;
        if (hasPortDelimiter_) text_ += ":";
        if (port_) text_ += std::to_string(*port_);
    }
    text_ += path_;
    if (query_) text_ += "?" + *query_;
    if (fragment_) text_ += "#" + *fragment_;
}

std::optional<std::string> URL::host() const {
    if (!host_) return std::nullopt;
    return decodedOrAsWritten(*host_);
}

std::optional<std::string> URL::user() const {
    if (!userInfo_) return std::nullopt;
    // Cut before decoding, so a "%3A" stays part of the user name. Without a colon, find gives
    // npos and the whole text is the user.
    return decodedOrAsWritten(userInfo_->substr(0, userInfo_->find(':')));
}

std::optional<std::string> URL::password() const {
    if (!userInfo_) return std::nullopt;
    // The first colon separates; later ones belong to the password, so "u:p:q" gives "p:q".
    const std::size_t colon = userInfo_->find(':');
    if (colon == std::string::npos) return std::nullopt;
    return decodedOrAsWritten(userInfo_->substr(colon + 1));
}

std::string URL::path() const { return decodedOrAsWritten(path_); }

std::vector<std::string> URL::pathComponents() const {
    std::vector<std::string> components;
    // The leading "/" is a component of its own and empty segments are skipped: "/a//b/" gives
    // "/", "a" and "b". A "%2F" is decoded only after the split and so stays inside its component.
    if (path_.starts_with('/')) components.emplace_back("/");
    std::size_t start = 0;
    while (start <= path_.size()) {
        std::size_t end = path_.find('/', start);
        if (end == std::string::npos) end = path_.size();
        if (end > start) components.push_back(decodedOrAsWritten(path_.substr(start, end - start)));
        start = end + 1;
    }
    return components;
}

std::string URL::lastPathComponent() const {
    auto components = pathComponents();
    // A trailing slash does not matter ("/a/" gives "a"), the root gives "/", and an empty path
    // gives an empty string.
    return components.empty() ? std::string() : components.back();
}

std::string URL::pathExtension() const {
    const std::string last = lastPathComponent();
    const std::size_t dot = last.rfind('.');
    // A leading or trailing dot makes no extension, so ".profile" and "a." give none, while
    // "a.tar.gz" gives "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return {};
    return last.substr(dot + 1);
}

URL URL::appendingPathComponent(std::string_view component) const {
    URL url = *this;
    if (!url.path_.ends_with('/')) url.path_ += '/';
    // With "/" removed from the set the argument stays one component: "b/c" added to "/a" gives
    // "/a/b%2Fc". Query and fragment are kept.
    url.path_ += addingPercentEncoding(component, CharacterSet::urlPathAllowed().removing("/")).value_or(std::string());
    url.rebuild();
    return url;
}

std::optional<std::vector<URLQueryItem>> URL::queryItems() const {
    if (!query_) return std::nullopt;
    std::vector<URLQueryItem> items;
    std::size_t start = 0;
    // The bound includes the size, so an empty query still gives one item with an empty name. The
    // last pass sets start to size + 1, which ends the loop.
    while (start <= query_->size()) {
        std::size_t end = query_->find('&', start);
        if (end == std::string::npos) end = query_->size();
        const std::string item = query_->substr(start, end - start);
        // The first "=" separates, and a missing one differs from an empty value: "a=1&b&c=" gives
        // "1", no value and "". A "+" is left as it is.
        const std::size_t equals = item.find('=');
        if (equals == std::string::npos) {
            items.push_back({decodedOrAsWritten(item), std::nullopt});
        } else {
            items.push_back({decodedOrAsWritten(item.substr(0, equals)), decodedOrAsWritten(item.substr(equals + 1))});
        }
        start = end + 1;
    }
    return items;
}

bool URL::isFileURL() const {
    if (!scheme_ || scheme_->size() != 4) return false;
    for (std::size_t i = 0; i < 4; ++i) {
        // Setting bit 0x20 turns an ASCII capital into its small letter, so "FILE" matches too;
        // the length test above keeps the index in range.
        if ((static_cast<unsigned char>((*scheme_)[i]) | 0x20) != "file"[i]) return false;
    }
    return true;
}

}  // namespace quillet
