#include "storage/context_properties.h"

#include <gtest/gtest.h>

#include "foundation/json/coding_error.h"

namespace quillet {
namespace {

using AppProperties = ContextAppProperties;
using TextFieldProperties = ContextTextFieldProperties;

TEST(AppPropertiesCodingTest, WritesPresentKeysInOrderWithoutTheProcessIdentifier) {
    AppProperties app{"Ada", "com.apple.Safari", 321, "Safari", std::nullopt, "https://example.com", "example.com"};
    EXPECT_EQ(app.encodedJSON(), R"({"osUsername":"Ada","bundleIdentifier":"com.apple.Safari","name":"Safari",)"
                                 R"("url":"https://example.com","typingContext":"example.com"})");
    auto decoded = AppProperties::decodeJSON(app.encodedJSON());
    app.pid = 0;  // not stored
    EXPECT_EQ(decoded, app);
}

TEST(AppPropertiesCodingTest, DecodingRequiresTheBundleIdentifierAndTextValues) {
    EXPECT_EQ(AppProperties::decodeJSON(R"({"bundleIdentifier":"b","name":null,"extra":1})"),
              (AppProperties{std::nullopt, "b", 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
    for (const char* json : {R"({"name":"Mail"})", R"({"bundleIdentifier":7})", R"({"bundleIdentifier":"b","url":1})",
                             "[]", "not json", ""}) {
        EXPECT_THROW(AppProperties::decodeJSON(json), DecodingError) << json;
    }
}

TEST(TextFieldPropertiesCodingTest, RoundTripsEveryFieldAndOmitsAbsentOnes) {
    TextFieldProperties field{"desc",     "placeholder", "help",  std::vector<std::string>{"a", "b"},
                              "composer", "Title",       "Label", "de"};
    EXPECT_EQ(TextFieldProperties::decodeJSON(field.encodedJSON()), field);
    EXPECT_EQ(TextFieldProperties{}.encodedJSON(), "{}");
    EXPECT_EQ(TextFieldProperties::decodeJSON("{}"), TextFieldProperties{});
    EXPECT_THROW(TextFieldProperties::decodeJSON(R"({"userInputLabels":"a"})"), DecodingError);
    EXPECT_THROW(TextFieldProperties::decodeJSON(R"({"userInputLabels":[1]})"), DecodingError);
}

TEST(AppPropertiesDomainTest, HostLowerCasedWithoutOneLeadingWww) {
    struct Case {
        std::optional<std::string> url;
        std::optional<std::string> domain;
    };
    for (const auto& c : std::vector<Case>{{"https://www.www.Example.com", "www.example.com"},
                                           {"https://[::1]:8080/", "::1"},
                                           {"mailto:someone@example.com", std::nullopt},
                                           {"https:///path", std::nullopt},
                                           {std::nullopt, std::nullopt}}) {
        AppProperties app;
        app.url = c.url;
        EXPECT_EQ(app.domain(), c.domain) << c.url.value_or("<none>");
    }
}

}  // namespace
}  // namespace quillet
