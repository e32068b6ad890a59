// The URL's JSON forms: its absolute string out, text URL::string accepts back.
#include <gtest/gtest.h>

#include <any>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/json/json_value.h"
#include "foundation/json/json_value_convertible.h"
#include "platform/net/url.h"

namespace quillet {
namespace {

TEST(JSONValueConvertibleTest, AURLIsItsAbsoluteString) {
    // The space cannot stand in a path, so URL::string turns "a b" into "a%20b" while parsing, and
    // the JSON carries that encoded text, not the input.
    const URL url = *URL::string("https://quillet.example/setPreference/main/a b");
    EXPECT_EQ(jsonValue(url), JSONValue("https://quillet.example/setPreference/main/a%20b"));
    EXPECT_EQ(jsonValue(std::vector<URL>{url, *URL::string("quillet://x")}),
              JSONValue::array({url.absoluteString(), "quillet://x"}));
    EXPECT_EQ(jsonValue(std::optional<URL>()), JSONValue());
    EXPECT_EQ(jsonValue(std::map<std::string, URL>{{"link", url}}),
              JSONValue::object({{"link", url.absoluteString()}}));
    // Here the URL sits in a std::any inside a map of std::any, so its type has to be recovered at
    // run time, unlike in the statically typed calls above.
    EXPECT_EQ(JSONValue::fromAny(std::any(std::map<std::string, std::any>{{"link", std::any(url)}})),
              JSONValue::object({{"link", url.absoluteString()}}));
}

TEST(JSONValueHydratableTest, OnlyTextThatParsesAsAURLGivesOne) {
    const URL url = *URL::string("quillet://setPreference/main/k/bool/true");
    const auto back = hydrate<URL>(jsonValue(url));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->absoluteString(), url.absoluteString());
    EXPECT_EQ(hydrate<URL>(JSONValue("a b/\u00FC"))->absoluteString(), "a%20b/%C3%BC");
    // The first two are text but no URL ("12x" is not a port number, and a bad port is not
    // repaired); the others hold no text at all.
    for (const JSONValue& json :
         {JSONValue("http://host:12x/"), JSONValue(""), JSONValue(true), JSONValue(3.5), JSONValue()}) {
        EXPECT_FALSE(hydrate<URL>(json)) << json.debugDescription();
    }
    EXPECT_FALSE(hydrate<URL>(std::nullopt));

    // The outer optional tells whether hydration succeeded, the inner one whether there is a URL,
    // so absent input succeeds with an empty value.
    const auto absent = hydrate<std::optional<URL>>(std::nullopt);
    ASSERT_TRUE(absent);
    EXPECT_FALSE(*absent);
    const auto unparsable = hydrate<std::optional<URL>>(JSONValue("http://[::1/"));
    ASSERT_TRUE(unparsable);
    EXPECT_FALSE(*unparsable);
}

}  // namespace
}  // namespace quillet
