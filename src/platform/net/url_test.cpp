#include "platform/net/url.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

struct ComponentsCase {
    std::string text;
    std::optional<std::string> scheme;
    std::optional<std::string> host;
    std::string path;
    std::vector<std::string> pathComponents;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

TEST(URLTest, SplitsIntoComponents) {
    const std::vector<ComponentsCase> cases = {
        {"quillet://setPreference", "quillet", "setPreference", "", {}, std::nullopt, std::nullopt},
        {"quillet://setPreference/", "quillet", "setPreference", "/", {"/"}, std::nullopt, std::nullopt},
        // Host case is kept: the commands compare it exactly.
        {"quillet://ContactSupport/a?b=1#c", "quillet", "ContactSupport", "/a", {"/", "a"}, "b=1", "c"},
        {"https://quillet.example/setPreference/main/k%20x/string/a%2Fb",
         "https",
         "quillet.example",
         "/setPreference/main/k x/string/a/b",
         {"/", "setPreference", "main", "k x", "string", "a/b"},
         std::nullopt,
         std::nullopt},
        // Empty components vanish; a trailing slash adds nothing.
        {"quillet://x//a///b/", "quillet", "x", "//a///b/", {"/", "a", "b"}, std::nullopt, std::nullopt},
        // A component that does not decode to UTF-8 is kept as written.
        {"quillet://x/%FF", "quillet", "x", "/%FF", {"/", "%FF"}, std::nullopt, std::nullopt},
        {"mailto:someone@example.com",
         "mailto",
         std::nullopt,
         "someone@example.com",
         {"someone@example.com"},
         std::nullopt,
         std::nullopt},
        {"relative/path?q", std::nullopt, std::nullopt, "relative/path", {"relative", "path"}, "q", std::nullopt},
        {"quillet://", "quillet", "", "", {}, std::nullopt, std::nullopt},
        {"quillet://x?", "quillet", "x", "", {}, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = URL::string(c.text);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->absoluteString(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->pathComponents(), c.pathComponents);
        EXPECT_EQ(url->query(), c.query);
        EXPECT_EQ(url->fragment(), c.fragment);
    }
}

TEST(URLTest, AuthorityParts) {
    auto url = URL::string("https://user:p%40ss@Example.COM:8443/a/b.tar.gz");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->user(), "user");
    EXPECT_EQ(url->password(), "p@ss");
    EXPECT_EQ(url->host(), "Example.COM");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->lastPathComponent(), "b.tar.gz");
    EXPECT_EQ(url->pathExtension(), "gz");

    auto literal = URL::string("http://[::1]:80/");
    ASSERT_TRUE(literal);
    EXPECT_EQ(literal->host(), "[::1]");
    EXPECT_EQ(literal->port(), 80);
}

TEST(URLTest, RejectsWhatIsNoURL) {
    for (const char* text : {"", "1abc:foo", "http://host:12x/", "http://host:-1/", "http://[::1/", "a b:c"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(URL::string(text).has_value());
    }
}

TEST(URLTest, InvalidCharactersAreEncodedByDefaultAndRefusedWhenAsked) {
    auto url = URL::string("quillet://x/a b/ü/100%/%41#frag#ment");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), "quillet://x/a%20b/%C3%BC/100%25/%41#frag%23ment");
    EXPECT_EQ(url->pathComponents(), (std::vector<std::string>{"/", "a b", "ü", "100%", "A"}));
    EXPECT_EQ(url->fragment(), "frag%23ment");

    EXPECT_FALSE(URL::string("quillet://x/a b", false));
    EXPECT_FALSE(URL::string("quillet://x/100%", false));
    EXPECT_TRUE(URL::string("quillet://x/100%25", false));
}

TEST(URLTest, QueryItemsDecodeNamesAndValues) {
    auto url = URL::string("https://h/p?a=1&b&c=x%20y&=z&d=e=f");
    ASSERT_TRUE(url);
    const std::vector<URLQueryItem> expected = {{"a", "1"}, {"b", std::nullopt}, {"c", "x y"}, {"", "z"}, {"d", "e=f"}};
    EXPECT_EQ(url->queryItems(), expected);
    EXPECT_FALSE(URL::string("https://h/p")->queryItems());
}

TEST(URLTest, FileURLsAndAppendedComponents) {
    URL file = URL::fileURL("/tmp/with space/x.txt");
    EXPECT_EQ(file.absoluteString(), "file:///tmp/with%20space/x.txt");
    EXPECT_TRUE(file.isFileURL());
    EXPECT_EQ(file.path(), "/tmp/with space/x.txt");
    EXPECT_FALSE(URL::string("https://h/")->isFileURL());

    URL appended = URL::string("https://h/a")->appendingPathComponent("b/c d");
    EXPECT_EQ(appended.absoluteString(), "https://h/a/b%2Fc%20d");
    EXPECT_EQ(appended.lastPathComponent(), "b/c d");
}

TEST(PercentEncodingTest, AllowedSetsAndRoundTrips) {
    // The path set keeps sub-delimiters, ":" and "@", but not ";", "?", "#" or "%".
    EXPECT_EQ(addingPercentEncoding("a/b;c?d#e%f:g@h+i", CharacterSet::urlPathAllowed()), "a/b%3Bc%3Fd%23e%25f:g@h+i");
    EXPECT_EQ(addingPercentEncoding("a b", CharacterSet::urlQueryAllowed()), "a%20b");
    EXPECT_EQ(addingPercentEncoding("ü", CharacterSet::urlHostAllowed()), "%C3%BC");
    EXPECT_EQ(addingPercentEncoding("\xFF", CharacterSet::urlPathAllowed()), std::nullopt);

    const CharacterSet narrowed = CharacterSet::urlPathAllowed().removing("/.+");
    EXPECT_FALSE(narrowed.contains('/'));
    EXPECT_FALSE(narrowed.contains('.'));
    EXPECT_TRUE(narrowed.contains('~'));

    EXPECT_EQ(removingPercentEncoding("a%20b%2F"), "a b/");
    EXPECT_EQ(removingPercentEncoding("100%"), std::nullopt);
    EXPECT_EQ(removingPercentEncoding("%zz"), std::nullopt);
    EXPECT_EQ(removingPercentEncoding("%FF"), std::nullopt);  // not UTF-8

    for (const std::string text : {"plain", "a b/c?d#e%f", "ü€😀", "%41", ""}) {
        auto encoded = addingPercentEncoding(text, narrowed);
        ASSERT_TRUE(encoded);
        EXPECT_EQ(removingPercentEncoding(*encoded), text);
    }
}

}  // namespace
}  // namespace quillet
