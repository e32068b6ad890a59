/*
 * Checks host patterns through tables of cases: which hosts match and how specifically, which
 * patterns may be stored, and how specificities sort. Matching and validation are tested apart
 * because they accept different patterns. The ordering test sorts in ascending order, so the most
 * specific match comes last.
 */
#include "storage/overrides/domain_pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quillet {
namespace {

using Specificity = DomainPattern::Specificity;

TEST(DomainPatternTest, Matching) {
    struct Case {
        const char* pattern;
        const char* host;
        std::optional<Specificity> expected;
    };
    // An empty expectation means no match, whether the host differs or the pattern itself is
    // unusable. "example..com" does match, because the core is compared literally, and it scores
    // two labels since the empty one is not counted.
    const Case cases[] = {
        {"example.com", "example.com", Specificity{0, 2}},
        {"example.com", "a.example.com", std::nullopt},
        {"*.example.com", "a.example.com", Specificity{1, 2}},
        {"*.example.com", "x.y.example.com", Specificity{1, 2}},
        {"*.example.com", "example.com", std::nullopt},
        {"*.example.com", ".example.com", std::nullopt},
        {"example.*", "example.de", Specificity{1, 1}},
        {"example.*", "example.co.uk", std::nullopt},
        {"example.*", "example.", std::nullopt},
        {"example.*", "example", std::nullopt},
        {"example.*", "myexample.de", std::nullopt},
        {"*.example.*", "a.example.com", Specificity{2, 1}},
        {"*.example.*", "example.com", std::nullopt},
        {"*.example.*", "a.example.co.uk", std::nullopt},
        {"*.example.*", "x.example.example.com", std::nullopt},  // only the first occurrence counts
        {"*.mail.example.com", "a.mail.example.com", Specificity{1, 3}},
        {"Example.com", "example.com", std::nullopt},  // case-sensitive
        {"example..com", "example..com", Specificity{0, 2}},
        {"a.*.com", "a.b.com", std::nullopt},
        {"*.*", "a.b", std::nullopt},
        {"*.", "a.", std::nullopt},
        {".*", "a.b", std::nullopt},
        {"*", "a", std::nullopt},
        {"", "", std::nullopt},
        {"*.b\u00fccher.de", "x.b\u00fccher.de", Specificity{1, 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DomainPattern::matchDomainPattern(c.pattern, c.host), c.expected) << c.pattern << " / " << c.host;
    }
}

TEST(DomainPatternTest, Validation) {
    // One label is enough, so "com" and "*.com" pass, and an IPv4 address passes as digits and
    // dots.
    for (const char* valid :
         {"example.com", "*.example.com", "example.*", "*.example.*", "*.com", "com", "my-site.example",
          "_dmarc.example.com", "b\u00fccher.de", "*.\u0645\u062b\u0627\u0644.\u0625\u062e\u062a\u0628\u0627\u0631",
          "xn--bcher-kva.de", "192.168.0.1"}) {
        EXPECT_TRUE(DomainPattern::isValidPattern(valid)) << valid;
    }
    // Characters no host name holds: white space, controls, an address's parts, markup.
    for (const char* invalid :
         {"Has Space.com", "a/b:c", "exa mple.com", "<b>bold</b>", "user@example.com", "https://example.com/",
          "example.com:8443", "example.com/login?next=1", "exa\tmple.com", "exa\nmple.com", "exa\u00a0mple.com",
          "exa\u200bmple.com", "example.com\u2028", "ex\"ample.com", "ex%20ample.com", "\xff.example"}) {
        EXPECT_FALSE(DomainPattern::isValidPattern(invalid)) << invalid;
    }
    // The explicit length of 12 carries the text past its NUL. Passed as a plain C string it would
    // end after "exa", which is a valid pattern.
    EXPECT_FALSE(DomainPattern::isValidPattern(std::string_view("exa\0mple.com", 12)));
    // These fail on form rather than on odd characters: a star that is not a whole label at either
    // end, an empty label, or no core. "*..com" loses its "*." and leaves ".com", which starts
    // with a dot.
    for (const char* invalid : {"", ".example.com", "example.com.", "example..com", "*example.com", "**.example.com",
                                "*..com", "*.*", "*.", ".*", "*", "a.*.com", "example.*.*", "*.*.example"}) {
        EXPECT_FALSE(DomainPattern::isValidPattern(invalid)) << invalid;
    }
}

TEST(DomainPatternTest, OrderingRanksFewerStarsThenMoreLabels) {
    std::vector<Specificity> sorted = {{1, 2}, {0, 2}, {2, 1}, {1, 3}};
    // Ascending order puts the least specific first: two stars, then one star with two and three
    // labels, then none.
    std::stable_sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<Specificity>{{2, 1}, {1, 2}, {1, 3}, {0, 2}}));

    // Stars are compared before labels, so five labels do not make up for a second star.
    EXPECT_LT((Specificity{2, 5}), (Specificity{1, 1}));
    EXPECT_LT((Specificity{1, 1}), (Specificity{1, 2}));
    EXPECT_FALSE((Specificity{1, 2}) < (Specificity{1, 2}));
    EXPECT_LE((Specificity{1, 2}), (Specificity{1, 2}));

    // Equal specificities keep the order they were gathered in.
    std::vector<std::pair<Specificity, std::string>> matches = {
        {{1, 2}, "first"}, {{0, 2}, "exact"}, {{1, 2}, "second"}};
    // The comparator ignores the strings, so the two equal entries can keep their order only
    // through the stable sort. "exact" has no star and moves from the middle to the end.
    std::stable_sort(matches.begin(), matches.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    EXPECT_EQ(matches[0].second, "first");
    EXPECT_EQ(matches[1].second, "second");
    EXPECT_EQ(matches[2].second, "exact");
}

}  // namespace
}  // namespace quillet
