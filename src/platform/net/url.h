// URL: a URL reference split into its RFC 3986 components, as the platform's URL type parses
// it, and percent-encoding with the platform's allowed character sets.
#pragma once

#include <bitset>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

// A set of ASCII characters; every other byte is never a member, so it is always encoded.
class CharacterSet {
public:
    CharacterSet() = default;
    explicit CharacterSet(std::string_view charactersInString);

    // The platform's sets: "!$&'()*+,-./0-9:=@A-Z_a-z~" for paths and so on.
    static const CharacterSet& urlUserAllowed();
    static const CharacterSet& urlPasswordAllowed();
    static const CharacterSet& urlHostAllowed();
    static const CharacterSet& urlPathAllowed();
    static const CharacterSet& urlQueryAllowed();
    static const CharacterSet& urlFragmentAllowed();

    bool contains(char c) const;
    CharacterSet inserting(std::string_view characters) const;
    CharacterSet removing(std::string_view characters) const;

    friend bool operator==(const CharacterSet&, const CharacterSet&) = default;

private:
    std::bitset<128> members_;
};

// Every byte outside `allowed` as "%XX" (upper-case hex); none when the text is not UTF-8.
std::optional<std::string> addingPercentEncoding(std::string_view text, const CharacterSet& allowed);
// Every "%XX" as its byte; none when a "%" is not followed by two hex digits or the result
// is not UTF-8.
std::optional<std::string> removingPercentEncoding(std::string_view text);

struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;
    friend bool operator==(const URLQueryItem&, const URLQueryItem&) = default;
};

class URL {
public:
    // None when the text is no URL reference. With encodingInvalidCharacters (the platform's
    // default) characters a component cannot hold (spaces, non-ASCII, a "%" that starts no
    // escape) are percent-encoded first; without it they make the text invalid. A scheme or
    // port that breaks the grammar is never repaired.
    static std::optional<URL> string(std::string_view text, bool encodingInvalidCharacters = true);
    // "file://" and the absolute path, percent-encoded.
    static URL fileURL(const std::filesystem::path& path);

    // The text as parsed (after any encoding of invalid characters).
    const std::string& absoluteString() const { return text_; }

    // As written, case kept: callers that compare schemes or hosts decide about case.
    const std::optional<std::string>& scheme() const { return scheme_; }
    // Percent-decoded; none without an authority ("//").
    std::optional<std::string> host() const;
    // As written in the address, percent escapes kept.
    const std::optional<std::string>& percentEncodedHost() const { return host_; }
    std::optional<std::string> user() const;
    std::optional<std::string> password() const;
    std::optional<int> port() const { return port_; }

    // Percent-decoded (left as written when it does not decode).
    std::string path() const;
    const std::string& percentEncodedPath() const { return path_; }
    // The path split at "/", empty components left out, each percent-decoded (kept as
    // written when it does not decode), with "/" first for an absolute path.
    std::vector<std::string> pathComponents() const;
    std::string lastPathComponent() const;
    std::string pathExtension() const;
    URL appendingPathComponent(std::string_view component) const;

    // As written (percent-encoded).
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }
    // "&"-separated items, split at the first "=", "+" kept, each part percent-decoded.
    std::optional<std::vector<URLQueryItem>> queryItems() const;

    bool isFileURL() const;

    friend bool operator==(const URL& a, const URL& b) { return a.text_ == b.text_; }

private:
    URL() = default;
    void rebuild();

    std::string text_;
    std::optional<std::string> scheme_;
    std::optional<std::string> userInfo_;  // percent-encoded, without "@"
    std::optional<std::string> host_;      // percent-encoded
    std::optional<int> port_;
    bool hasPortDelimiter_ = false;  // "host:" with an empty port
    std::string path_;               // percent-encoded
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

}  // namespace quillet
