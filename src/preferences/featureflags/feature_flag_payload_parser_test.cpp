/*
 * These tests feed payload texts to SFF::parsePayload and compare both its result and the
 * analytics events it logs. Small builders make the JSON text, and a recorder turns the logged
 * events into short strings, so that a test can check the reasons, their order and the absence of
 * further events in one comparison. The cases go from the envelope to single flags, then to
 * values, and end with the rules that span several flags. Most tables put valid and invalid input
 * side by side at the exact limits.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "analytics/analytics_test_support.h"
#include "preferences/featureflags/feature_flag_store.h"
#include "preferences/preference_keys.h"

namespace quillet {
namespace {

using json = nlohmann::json;
using testing::RecordedAnalytics;

// These keys must be server-defaultable with the types given here, or the tests would fail with
// keyNotServerDefaultable or invalidValue instead of the reason they aim at.
const std::string kTokens(PreferenceKeys::maxScreenshotTokens);  // int, 100 to 1000
const std::string kStep(PreferenceKeys::tokenBudgetRedistributionStepSize);
const std::string kStrategy(PreferenceKeys::preloadStrategy);   // string
const std::string kShift(PreferenceKeys::kvShiftReuseEnabled);  // bool

// Wraps the flags in an otherwise valid envelope, so that a test about flags cannot fail on the
// version.
std::string payloadText(const json& flags) { return json{{"version", 1}, {"flags", flags}}.dump(); }

// The smallest shape that passes: an unassigned flag needs neither cohort nor master.
json unassigned(json defaults) { return json{{"assigned", false}, {"defaults", std::move(defaults)}}; }

// What the parser reported, in order: "payload:<reason>" or "flag:<name>:<reason>[:<key>]".
std::vector<std::string> reports(const testing::RecordingAnalyticsAdapter& recorder) {
    std::vector<std::string> out;
    for (const auto& event : recorder.events()) {
        const auto& a = *event.attributes;
        if (event.name == "SFF.payloadRejected") {
            out.push_back("payload:" + *a.at("reason").text());
        } else if (event.name == "SFF.flagRejected") {
            std::string line = "flag:" + *a.at("flagName").text() + ":" + *a.at("reason").text();
            // The key is appended only when the event carries one, so an expected string without
            // it also proves that no key was reported.
            if (auto key = a.find("key"); key != a.end()) line += ":" + *key->second.text();
            out.push_back(line);
        } else {
            // Other events are kept under a prefix of their own, so an unexpected one breaks the
            // comparison instead of vanishing.
            out.push_back("other:" + event.name);
        }
    }
    return out;
}

// A payload object padded with an ignored member to exactly `bytes` bytes.
std::string paddedPayload(std::size_t bytes) {
    // Head and tail take 31 and 2 bytes, so a request for 16384 gives 16351 padding characters.
    // The size asked for must be at least 33, since the unsigned subtraction would wrap below
    // that.
    const std::string head = R"({"version":1,"flags":{},"pad":")";
    const std::string tail = R"("})";
    return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
}

// Covers each reason that refuses a whole payload, next to neighbours that just pass. The accepted
// cases all have empty flags, which is why the loop can expect an empty list for them.
TEST(SFFPayloadParser, RejectsWholePayloads) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> reason;  // none: accepted
    };
    // The third case is both too long and malformed. It must report payloadTooLarge, which shows
    // that the size is tested before the text is parsed.
    const Case cases[] = {
        {"exactly 16384 bytes", paddedPayload(16384), std::nullopt},
        {"16385 bytes, before any parsing", paddedPayload(16385), "payloadTooLarge"},
        {"16385 bytes of no JSON", std::string(16385, '{'), "payloadTooLarge"},
        {"not JSON", "flags", "invalidJSON"},
        {"top level array", "[1]", "invalidJSON"},
        {"version 2", R"({"version":2,"flags":{}})", "unsupportedVersion"},
        {"version missing", R"({"flags":{}})", "unsupportedVersion"},
        {"version as text", R"({"version":"1","flags":{}})", "unsupportedVersion"},
        {"version as Boolean", R"({"version":true,"flags":{}})", "unsupportedVersion"},
        {"version 1.0", R"({"version":1.0,"flags":{}})", std::nullopt},
        {"revision not text", R"({"version":1,"revision":5,"flags":{}})", "revisionNotString"},
        {"revision of 65 characters", R"({"version":1,"revision":")" + std::string(65, 'r') + R"(","flags":{}})",
         "revisionTooLong"},
        {"flags missing", R"({"version":1})", "invalidFlags"},
        {"flags an array", R"({"version":1,"flags":[]})", "invalidFlags"},
        {"flags empty", R"({"version":1,"flags":{}})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A recorder per case keeps the events of one case out of the next one's comparison.
        RecordedAnalytics analytics;
        const auto payload = SFF::parsePayload(c.text, true);
        EXPECT_EQ(payload.has_value(), !c.reason.has_value());
        if (c.reason) {
            // Comparing the whole list also checks that a rejection is reported exactly once.
            EXPECT_EQ(reports(analytics.recorder()), std::vector<std::string>{"payload:" + *c.reason});
        } else {
            EXPECT_TRUE(reports(analytics.recorder()).empty());
            EXPECT_TRUE(payload->flags.empty());
        }
    }
}

// All the flags here claim the same key, yet only invalidFlags is reported: the count is checked
// before any flag is parsed or any conflict looked for.
TEST(SFFPayloadParser, SeventeenFlagsRejectTheWholePayload) {
    json flags = json::object();
    for (int i = 0; i < 17; ++i) flags["f" + std::to_string(i)] = unassigned({{kShift, true}});
    RecordedAnalytics analytics;
    EXPECT_EQ(SFF::parsePayload(payloadText(flags), true), std::nullopt);
    EXPECT_EQ(reports(analytics.recorder()), std::vector<std::string>{"payload:invalidFlags"});

    // This leaves f0 to f15. The sixteen still clash over one key and are all dropped, so the test
    // asks only whether the payload is accepted, not how many flags it holds.
    flags.erase("f16");
    EXPECT_TRUE(SFF::parsePayload(payloadText(flags), false).has_value());
}

// At 64 characters the revision is at the limit, although it takes 128 bytes; a limit counted in
// bytes would refuse it.
TEST(SFFPayloadParser, RevisionIsCountedInCharacters) {
    std::string accented;  // 64 characters, 128 bytes
    for (int i = 0; i < 64; ++i) accented += "\u00e9";
    const auto payload =
        SFF::parsePayload(json{{"version", 1}, {"revision", accented}, {"flags", json::object()}}.dump(), false);
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(payload->rev, accented);
    // A missing revision is allowed and stays empty as an optional, distinct from a revision of
    // empty text.
    EXPECT_EQ(SFF::parsePayload(R"({"version":1,"flags":{}})", false)->rev, std::nullopt);
}

// A bad name costs the flag but not the payload. The cases cover the first character, the
// characters allowed after it, non-ASCII letters and the length limit of 64.
TEST(SFFPayloadParser, FlagNames) {
    const std::pair<std::string, bool> cases[] = {
        {"a", true},   {"a_1", true},  {std::string(64, 'z'), true}, {"Zeta9", true}, {"1a", false},
        {"_a", false}, {"a-b", false}, {"caf\u00e9", false},         {"", false},     {std::string(65, 'z'), false},
    };
    for (const auto& [name, valid] : cases) {
        SCOPED_TRACE(name);
        RecordedAnalytics analytics;
        const auto payload = SFF::parsePayload(payloadText({{name, unassigned({{kShift, true}})}}), true);
        ASSERT_TRUE(payload.has_value());
        EXPECT_EQ(payload->flags.size(), valid ? 1u : 0u);
        // The name is reported as received, even when it is empty: that case expects
        // "flag::invalidName".
        EXPECT_EQ(reports(analytics.recorder()),
                  valid ? std::vector<std::string>{} : std::vector<std::string>{"flag:" + name + ":invalidName"});
    }
}

// Every case has one flag with one default, so each outcome can be traced to a single rule of
// parseFlag.
TEST(SFFPayloadParser, FlagRules) {
    // 500 lies well inside the key's range, so no case here can fail on the value.
    const json one = {{kTokens, 500}};
    struct Case {
        const char* name;
        json flag;
        // The text may carry a ":key" suffix, as the last case does, because it is appended as it
        // stands to the expected string.
        std::optional<std::string> reason;  // none: accepted
    };
    // Numbers and null do not count as Booleans for assigned, and a cohort of the wrong type gives
    // the same reason as a missing one. The two master cases show that the membership rule does
    // not depend on assignment.
    const Case cases[] = {
        {"unassigned, no cohort, no master", unassigned(one), std::nullopt},
        {"assigned with cohort and master",
         {{"assigned", true}, {"cohort", "B"}, {"master", kTokens}, {"defaults", one}},
         std::nullopt},
        {"not an object", json::array({1}), "flagNotObject"},
        {"assigned missing", {{"defaults", one}}, "assignedMissing"},
        {"assigned a number", {{"assigned", 1}, {"defaults", one}}, "assignedMissing"},
        {"assigned null", {{"assigned", nullptr}, {"defaults", one}}, "assignedMissing"},
        {"defaults missing", {{"assigned", false}}, "defaultsMissing"},
        {"defaults empty", unassigned(json::object()), "defaultsMissing"},
        {"defaults an array", unassigned(json::array({1})), "defaultsMissing"},
        {"assigned without cohort", {{"assigned", true}, {"master", kTokens}, {"defaults", one}}, "cohortInvalid"},
        {"assigned with empty cohort",
         {{"assigned", true}, {"cohort", ""}, {"master", kTokens}, {"defaults", one}},
         "cohortInvalid"},
        {"assigned with a cohort of 65",
         {{"assigned", true}, {"cohort", std::string(65, 'c')}, {"master", kTokens}, {"defaults", one}},
         "cohortInvalid"},
        {"assigned with a numeric cohort",
         {{"assigned", true}, {"cohort", 3}, {"master", kTokens}, {"defaults", one}},
         "cohortInvalid"},
        {"assigned without master", {{"assigned", true}, {"cohort", "B"}, {"defaults", one}}, "masterMissing"},
        {"unassigned cohort is not length-tested",
         {{"assigned", false}, {"cohort", std::string(100, 'c')}, {"defaults", one}},
         std::nullopt},
        {"assigned, master not in defaults",
         {{"assigned", true}, {"cohort", "B"}, {"master", kStep}, {"defaults", one}},
         "masterNotInDefaults"},
        {"unassigned, master not in defaults",
         {{"assigned", false}, {"master", kStep}, {"defaults", one}},
         "masterNotInDefaults"},
        {"key not server-defaultable", unassigned({{"numberOfLaunches", 3}}),
         "keyNotServerDefaultable:numberOfLaunches"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedAnalytics analytics;
        const auto payload = SFF::parsePayload(payloadText({{"flag", c.flag}}), true);
        ASSERT_TRUE(payload.has_value());
        EXPECT_EQ(payload->flags.size(), c.reason ? 0u : 1u);
        // In "flag:flag:" the first word is the kind of event and the second is the name given to
        // the flag above.
        EXPECT_EQ(reports(analytics.recorder()),
                  c.reason ? std::vector<std::string>{"flag:flag:" + *c.reason} : std::vector<std::string>{});
    }
}

// Unknown members such as "ignored" neither fail the flag nor appear in the result.
TEST(SFFPayloadParser, AcceptedFlagCarriesItsFields) {
    const auto payload =
        SFF::parsePayload(payloadText({{"exp",
                                        {{"assigned", true},
                                         {"cohort", "treatment"},
                                         {"master", kTokens},
                                         {"defaults", {{kTokens, 500.0}, {kShift, false}, {kStrategy, "eager"}}},
                                         {"ignored", 1}}}}),
                          false);
    ASSERT_TRUE(payload.has_value());
    ASSERT_EQ(payload->flags.size(), 1u);
    // The JSON had 500.0, but the key is an int entry, so the flag must hold the 64-bit integer
    // 500. Comparing the whole struct would reveal a double here.
    EXPECT_EQ(payload->flags[0], (SFF::Flag{"exp",
                                            "treatment",
                                            true,
                                            kTokens,
                                            {{kTokens, SFF::Value(std::int64_t{500})},
                                             {kShift, SFF::Value(false)},
                                             {kStrategy, SFF::Value(std::string("eager"))}}}));
}

// One known key and sixteen unknown ones make seventeen. If keys were looked up first, the report
// would be keyNotServerDefaultable instead.
TEST(SFFPayloadParser, SeventeenDefaultsAreTooManyBeforeAnyKeyIsChecked) {
    json defaults = json::object();
    defaults[kShift] = true;
    for (int i = 0; i < 16; ++i) defaults["extra" + std::to_string(i)] = true;
    RecordedAnalytics analytics;
    const auto payload = SFF::parsePayload(payloadText({{"big", unassigned(defaults)}}), true);
    ASSERT_TRUE(payload.has_value());
    EXPECT_TRUE(payload->flags.empty());
    EXPECT_EQ(reports(analytics.recorder()), std::vector<std::string>{"flag:big:tooManyDefaults"});
}

// Runs single values through a whole payload, so the test covers the lookup of the entry as well
// as the check of type, range and length.
TEST(SFFPayloadParser, DefaultValuesAreCheckedAgainstTheirEntry) {
    std::string longest, tooLong;
    // The accented letter takes two bytes, so this text is 256 characters in 512 bytes and still
    // fits. One more letter makes 257 and must fail.
    for (int i = 0; i < 256; ++i) longest += "\u00e9";
    tooLong = longest + "e";
    struct Case {
        std::string key;
        json value;
        std::optional<SFF::Value> accepted;
    };
    // Both ends of the range, 100 and 1000, are accepted. 500.0 is written out with its fraction,
    // so it reaches the parser as a floating-point number and must come back as an integer.
    const Case cases[] = {
        {kTokens, 100, SFF::Value(std::int64_t{100})},
        {kTokens, 1000, SFF::Value(std::int64_t{1000})},
        {kTokens, 500.0, SFF::Value(std::int64_t{500})},
        {kTokens, 99, std::nullopt},
        {kTokens, 1001, std::nullopt},
        {kTokens, 500.5, std::nullopt},
        {kTokens, 99.5, std::nullopt},
        {kTokens, true, std::nullopt},
        {kTokens, "500", std::nullopt},
        {kTokens, nullptr, std::nullopt},
        {kShift, true, SFF::Value(true)},
        {kShift, 1, std::nullopt},
        {kStrategy, longest, SFF::Value(longest)},
        {kStrategy, tooLong, std::nullopt},
        {kStrategy, 3, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + " = " + c.value.dump());
        RecordedAnalytics analytics;
        const auto payload = SFF::parsePayload(payloadText({{"f", unassigned({{c.key, c.value}})}}), true);
        ASSERT_TRUE(payload.has_value());
        if (c.accepted) {
            ASSERT_EQ(payload->flags.size(), 1u);
            // Variants are equal only when they hold the same alternative, so this checks the type
            // as well as the value.
            EXPECT_EQ(payload->flags[0].defaults.at(c.key), *c.accepted);
            EXPECT_TRUE(reports(analytics.recorder()).empty());
        } else {
            EXPECT_TRUE(payload->flags.empty());
            EXPECT_EQ(reports(analytics.recorder()), std::vector<std::string>{"flag:f:invalidValue:" + c.key});
        }
    }
}

// Alpha and beta clash over the token key, gamma and 9bad over the strategy key, and only delta
// has a key to itself. Beta is dropped with its other, undisputed default too.
TEST(SFFPayloadParser, FlagsClaimingOneKeyAreAllDropped) {
    RecordedAnalytics analytics;
    const auto payload = SFF::parsePayload(payloadText({
                                               {"alpha", unassigned({{kTokens, 500}})},
                                               {"beta", unassigned({{kTokens, 600}, {kShift, true}})},
                                               {"gamma", unassigned({{kStrategy, "lazy"}})},
                                               // Invalid (a digit first), yet its claim still counts.
                                               {"9bad", unassigned({{kStrategy, "eager"}})},
                                               {"delta", unassigned({{kStep, 10}})},
                                           }),
                                           true);
    ASSERT_TRUE(payload.has_value());
    ASSERT_EQ(payload->flags.size(), 1u);
    EXPECT_EQ(payload->flags[0].name, "delta");
    // Failures in visiting order, then the conflicts.
    EXPECT_EQ(reports(analytics.recorder()), (std::vector<std::string>{
                                                 "flag:9bad:invalidName",
                                                 "flag:alpha:conflictingDefaults",
                                                 "flag:beta:conflictingDefaults",
                                                 "flag:gamma:conflictingDefaults",
                                             }));
}

// Names compare byte by byte, so upper case comes before lower case. Each flag has its own key,
// since a shared one would drop the flags before their order could be seen.
TEST(SFFPayloadParser, FlagsAreOrderedByName) {
    const auto payload = SFF::parsePayload(R"({"version":1,"flags":{
        "zulu":{"assigned":false,"defaults":{")" +
                                               kShift + R"(":true}},
        "Alpha":{"assigned":false,"defaults":{")" +
                                               kStep + R"(":5}},
        "mike":{"assigned":false,"defaults":{")" +
                                               kTokens + R"(":200}}}})",
                                           false);
    ASSERT_TRUE(payload.has_value());
    std::vector<std::string> names;
    for (const auto& flag : payload->flags) names.push_back(flag.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "mike", "zulu"}));
}

// The switch must silence both kinds of event without changing the outcome: the first text fails
// as a whole, the second loses its only flag.
TEST(SFFPayloadParser, WithoutReportingNothingIsLogged) {
    RecordedAnalytics analytics;
    EXPECT_EQ(SFF::parsePayload("not json", false), std::nullopt);
    EXPECT_TRUE(SFF::parsePayload(payloadText({{"1x", unassigned({{kShift, true}})}}), false)->flags.empty());
    EXPECT_TRUE(analytics.recorder().events().empty());
}

}  // namespace
}  // namespace quillet
