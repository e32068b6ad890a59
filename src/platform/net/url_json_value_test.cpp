/*
 * Checks both directions of the URL's JSON conversion: jsonValue on a URL and on containers of
 * URLs, and hydrate back to a URL. The target type decides how unusable input shows, since
 * hydrate<URL> gives none where hydrate<std::optional<URL>> succeeds with an empty value.
 */
#include "platform/net/url_json_value.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quillet {
namespace {

TEST(URLJSONValueTest, AURLIsItsAbsoluteStringAndComesBackFromIt) {
    const URL url = *URL::string("https://quillet.example/setPreference/main/a b");
    EXPECT_EQ(jsonValue(url), JSONValue("https://quillet.example/setPreference/main/a%20b"));
    EXPECT_EQ(jsonValue(std::vector<URL>{url, *URL::string("quillet://x")}),
              JSONValue(JSONValue::Array{JSONValue(url.absoluteString()), JSONValue("quillet://x")}));
    EXPECT_EQ(jsonValue(std::optional<URL>()), JSONValue());
    EXPECT_EQ(jsonValue(std::map<std::string, URL>{{"link", url}}),
              JSONValue(JSONValue::Object{{"link", JSONValue(url.absoluteString())}}));

    const auto back = hydrate<URL>(jsonValue(url));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->absoluteString(), url.absoluteString());
    // A relative reference needs no scheme. The space becomes %20, the slash stays, and "ü" is
    // encoded as its two UTF-8 bytes, C3 and BC.
    EXPECT_EQ(hydrate<URL>(JSONValue("a b/ü"))->absoluteString(), "a%20b/%C3%BC");
}

TEST(URLJSONValueTest, OnlyTextThatParsesAsAURLHydrates) {
    EXPECT_FALSE(hydrate<URL>(std::nullopt));
    EXPECT_FALSE(hydrate<URL>(JSONValue("http://host:12x/")));
    EXPECT_FALSE(hydrate<URL>(JSONValue("")));
    EXPECT_FALSE(hydrate<URL>(JSONValue(true)));
    EXPECT_FALSE(hydrate<URL>(jsonValue(3.5)));
    EXPECT_FALSE(hydrate<URL>(JSONValue()));

    const auto absent = hydrate<std::optional<URL>>(std::nullopt);
    ASSERT_TRUE(absent);
    EXPECT_FALSE(*absent);
    // The "[" of the host is never closed, so the text does not parse.
    const auto unparsable = hydrate<std::optional<URL>>(JSONValue("http://[::1/"));
    ASSERT_TRUE(unparsable);
    EXPECT_FALSE(*unparsable);
}

}  // namespace
}  // namespace quillet
