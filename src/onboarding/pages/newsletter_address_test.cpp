/*
 * Pins down the three address steps with tables of inputs and expected results: what trimming
 * removes, which addresses pass the pattern, and the exact form body. Each table mixes ordinary
 * input with the cases at the edge of a rule.
 */
#include "onboarding/pages/newsletter_address.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(NewsletterAddressTest, TrimmingTakesWhiteSpaceAndLineBreaksFromBothEndsOnly) {
    struct Case {
        std::string_view typed;
        std::optional<std::string> trimmed;
    };
    // Blank input gives no value rather than an empty string, so callers have one case to test
    // for.
    const Case cases[] = {
        {"a@b.co", "a@b.co"},
        {"  a@b.co\t\n", "a@b.co"},
        {"\u00a0\u2003a@b.co\u2028", "a@b.co"},  // no-break, em space and line separator
        {"a @b.co", "a @b.co"},                  // inside stays
        {"", std::nullopt},
        {" \n\t\r ", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(NewsletterAddress::trimmed(c.typed), c.trimmed) << c.typed;
}

TEST(NewsletterAddressTest, OnlyThePatternDecidesWhichAddressesAreSent) {
    struct Case {
        std::string_view address;
        bool valid;
    };
    const Case cases[] = {
        {"someone@example.com", true},
        {"first.last+tag@sub.example.co.uk", true},
        {"a_b%c-d@x-y.io", true},
        {"UPPER@EXAMPLE.ORG", true},
        {"a@b.c", false},    // a one-letter top-level name
        {"a@b.co1", false},  // digits in it
        {"a@b.", false},
        {"@example.com", false},
        {"someone@", false},
        {"someone.example.com", false},
        {"some one@example.com", false},
        {"a@b@example.com", false},
        {"jörg@example.com", false},  // only ASCII letters in the local part
        {"a@example.com\nb@example.com", false},
        {"a@example.com ", false},  // trimming comes first; untrimmed text is refused
    };
    for (const Case& c : cases) EXPECT_EQ(NewsletterAddress::isValid(c.address), c.valid) << c.address;
    // Top-level names of up to 64 letters.
    EXPECT_TRUE(NewsletterAddress::isValid("a@b." + std::string(64, 'x')));
    // The only dot is followed by 65 letters, one more than the pattern takes before the end of
    // the text.
    EXPECT_FALSE(NewsletterAddress::isValid("a@b." + std::string(65, 'x')));
}

TEST(NewsletterAddressTest, TheBodyEncodesThePlusAndKeepsTheFixedFields) {
    struct Case {
        std::string_view address;
        std::optional<std::string> body;
    };
    // A typed "%" becomes %25, so the receiver decodes it back to "%" and not to an escape. The
    // lone byte 0xff has no encoding, which gives no body at all.
    const Case cases[] = {
        {"someone@example.com", "email=someone@example.com&source=app-onboarding&list=download"},
        {"a+b@example.com", "email=a%2Bb@example.com&source=app-onboarding&list=download"},
        {"a%b@example.com", "email=a%25b@example.com&source=app-onboarding&list=download"},
        {"\xff@example.com", std::nullopt},  // not UTF-8
    };
    for (const Case& c : cases) EXPECT_EQ(NewsletterAddress::requestBody(c.address), c.body) << c.address;
}

}  // namespace
}  // namespace quillet
