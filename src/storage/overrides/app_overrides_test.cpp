/*
 * Checks the value type that holds one entry's settings: its fields by name, its JSON form,
 * equality, merging and the grouping of fields into hidden and app-only ones. The thread through
 * these tests is that each field is optional, and that being set to false, 0 or an empty string is
 * different from being unset. That difference has to survive encoding, decoding and merging,
 * because an explicit false can override a more general true.
 */
#include "storage/overrides/app_overrides.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "foundation/json/coding_error.h"

namespace quillet {
namespace {

using Key = AppOverrides::CodingKeys;

// Turns each key into its name and back, so a key whose name was mistyped or shared with another
// would fail. The rejected names differ only in case or by a trailing space, or belong to no
// field, which rules out lenient matching.
TEST(AppOverridesTest, KeysAreExactlyTheTwentyFieldNames) {
    ASSERT_EQ(AppOverrides::allCodingKeys().size(), 20u);
    for (Key key : AppOverrides::allCodingKeys()) {
        EXPECT_EQ(AppOverrides::codingKey(AppOverrides::stringValue(key)), key);
    }
    for (const char* text : {"CompletionsDisabled", "completionsdisabled", "", "id", "completionsDisabled "}) {
        EXPECT_EQ(AppOverrides::codingKey(text), std::nullopt) << text;
    }
    EXPECT_EQ(AppOverrides::stringValue(Key::customInstructions), "customInstructions");
}

// 16 of the 20 keys are booleans; the two numbers, the chunk size and the custom instructions make
// up the other four.
TEST(AppOverridesTest, PropertyInfosListTheBooleanSettings) {
    const auto& infos = AppOverrides::propertyInfos();
    ASSERT_EQ(infos.size(), 16u);
    // Also fixes the position in the list, so inserting a property before this one breaks the
    // test.
    EXPECT_EQ(infos[4].name, "trainingDataCollectionDisabled");
    EXPECT_EQ(infos[4].label, "Stop Recording Your Writing");
    for (const auto& info : infos) {
        auto key = AppOverrides::codingKey(info.name);
        // Has to be an ASSERT, as the next line dereferences key.
        ASSERT_TRUE(key) << info.name;
        EXPECT_EQ(info.appOnly, AppOverrides::isAppOnly(*key)) << info.name;
        AppOverrides entry;
        entry.setBoolValue(true, info.name);
        // setBoolValue silently ignores names it does not know, so reading the value back is what
        // proves that each listed name is tied to a boolean field.
        EXPECT_EQ(entry.boolValue(info.name), true) << info.name;
    }
}

// Unset fields leave no trace in the JSON, not even a null.
TEST(AppOverridesTest, JsonWritesOnlySetFields) {
    EXPECT_EQ(AppOverrides{}.encodedJSON(), "{}");
    AppOverrides entry;
    entry.completionsDisabled = true;
    entry.stringInjectionChunkSize = 1;
    // Compared as parsed values because the unsorted form makes no promise about member order.
    EXPECT_EQ(nlohmann::json::parse(entry.encodedJSON()),
              nlohmann::json::parse(R"({"completionsDisabled":true,"stringInjectionChunkSize":1})"));

    AppOverrides full;
    full.autocorrectDisabled = false;
    full.fontSizeAdjustmentFactor = 1.25;
    full.verticalAlignmentOffset = -2.0;
    // The smallest 64-bit integer has no exact positive counterpart, and quotes, a line break and
    // a non-ASCII letter follow, so the round trip covers the values likeliest to be damaged on
    // the way.
    full.stringInjectionChunkSize = std::numeric_limits<std::int64_t>::min();
    full.customInstructions = "Write \"formally\"\n\u00e9";
    full.needsEnhancedUserInterface = true;
    EXPECT_EQ(AppOverrides::decodeJSON(full.encodedJSON()), full);
    EXPECT_EQ(AppOverrides::decodeJSON(full.encodedJSON(/*sortedMembers=*/true)), full);
}

// Fields are set in an order that is not alphabetical, and the text itself is compared, so the
// order must come from sorting.
TEST(AppOverridesTest, SortedJsonOrdersMembersByName) {
    AppOverrides entry;
    entry.customInstructions = "x";
    entry.autocorrectDisabled = false;
    entry.verticalAlignmentOffset = 1.5;
    EXPECT_EQ(entry.encodedJSON(true),
              R"({"autocorrectDisabled":false,"customInstructions":"x","verticalAlignmentOffset":1.5})");
}

// Each case is a JSON text with the entry it must give, or none where decoding must throw. Null
// reads as unset and unknown names are skipped, but a value of the wrong type fails the whole
// entry: 1 is not accepted as true, nor "1.2" as a number.
TEST(AppOverridesTest, JsonReadingEdgeCases) {
    struct Case {
        const char* json;
        std::optional<AppOverrides> expected;  // none: decoding fails
    };
    AppOverrides disabled;
    disabled.completionsDisabled = true;
    AppOverrides factor;
    factor.fontSizeAdjustmentFactor = 2.0;
    AppOverrides chunk;
    chunk.stringInjectionChunkSize = 3;
    AppOverrides zero;
    zero.stringInjectionChunkSize = 0;
    // Starts as a copy of disabled because its JSON sets both fields; 1e1 must come out as the
    // integer 10.
    AppOverrides ten = disabled;
    ten.stringInjectionChunkSize = 10;
    AppOverrides smallest;
    // This is -2^63, which fits, while +2^63 is one more than the largest 64-bit integer. That
    // largest value rounds up to 2^63 as a double, so a range check that compares doubles with
    // "not greater than the maximum" would wrongly let 2^63 through.
    smallest.stringInjectionChunkSize = std::numeric_limits<std::int64_t>::min();
    const Case cases[] = {
        {"{}", AppOverrides{}},
        {R"({"completionsDisabled":null})", AppOverrides{}},
        {R"({"completionsDisabled":true,"unknownSetting":5})", disabled},
        {R"({"fontSizeAdjustmentFactor":2})", factor},  // an integer reads as a double
        {R"({"stringInjectionChunkSize":3})", chunk},
        {R"({"stringInjectionChunkSize":3.0})", chunk},  // a whole-number real is that integer
        {R"({"stringInjectionChunkSize":0.3e1})", chunk},
        {R"({"stringInjectionChunkSize":1e1,"completionsDisabled":true})", ten},
        {R"({"stringInjectionChunkSize":-0.0})", zero},
        {R"({"stringInjectionChunkSize":-9223372036854775808.0})", smallest},
        {R"({"stringInjectionChunkSize":9223372036854775808.0})", std::nullopt},  // 2^63
        {R"({"stringInjectionChunkSize":1e300})", std::nullopt},
        {R"({"completionsDisabled":"true"})", std::nullopt},
        {R"({"completionsDisabled":1})", std::nullopt},
        {R"({"stringInjectionChunkSize":1.5})", std::nullopt},
        {R"({"stringInjectionChunkSize":18446744073709551615})", std::nullopt},
        {R"({"customInstructions":7})", std::nullopt},
        {R"({"fontSizeAdjustmentFactor":"1.2"})", std::nullopt},
        {R"({"verticalAlignmentOffset":1e999})", std::nullopt},
        {"[]", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        if (c.expected) {
            EXPECT_EQ(AppOverrides::decodeJSON(c.json), *c.expected) << c.json;
        } else {
            EXPECT_THROW(AppOverrides::decodeJSON(c.json), DecodingError) << c.json;
        }
    }
}

// JSON has no notation for NaN or infinity, so encoding throws instead of writing something that
// could not be read back. Size alone is no obstacle: 1e300 is finite and passes.
TEST(AppOverridesTest, NonFiniteNumbersAreRefusedWhenEncoding) {
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        AppOverrides entry;
        entry.verticalAlignmentOffset = bad;
        EXPECT_FALSE(entry.hasOnlyFiniteNumbers());
        EXPECT_THROW(entry.encodedJSON(), EncodingError);
    }
    AppOverrides fine;
    fine.fontSizeAdjustmentFactor = 1e300;
    EXPECT_TRUE(fine.hasOnlyFiniteNumbers());
}

// Equality follows floating-point rules, so an entry holding NaN differs even from itself and from
// its own copy, and code that looks for changes by comparing would see one each time. 0.0 equals
// -0.0, but a set zero still differs from an unset field.
TEST(AppOverridesTest, EqualityComparesNumbersNumerically) {
    AppOverrides a;
    a.fontSizeAdjustmentFactor = std::nan("");
    EXPECT_FALSE(a == a);
    AppOverrides b = a;
    EXPECT_FALSE(a == b);
    AppOverrides zero;
    zero.verticalAlignmentOffset = 0.0;
    AppOverrides negativeZero;
    negativeZero.verticalAlignmentOffset = -0.0;
    EXPECT_EQ(zero, negativeZero);
    EXPECT_NE(zero, AppOverrides{});
}

// By-name access reaches boolean fields only. Reading another kind gives nothing, and writing to
// it, or to a misspelt name, does nothing and reports nothing, so the chunk size of 4 stays.
TEST(AppOverridesTest, BoolAccessorsByName) {
    AppOverrides entry;
    entry.stringInjectionChunkSize = 4;
    EXPECT_EQ(entry.boolValue("stringInjectionChunkSize"), std::nullopt);
    entry.setBoolValue(true, "stringInjectionChunkSize");
    entry.setBoolValue(true, "completionDisabled");  // misspelt
    entry.setBoolValue(true, "CompletionsDisabled");
    AppOverrides expected;
    expected.stringInjectionChunkSize = 4;
    EXPECT_EQ(entry, expected);

    entry.setBoolValue(false, "trainingDataCollectionDisabled");
    EXPECT_EQ(entry.boolValue("trainingDataCollectionDisabled"), false);
    // An empty value clears the field again, which is not the same as storing false.
    entry.setBoolValue(std::nullopt, "trainingDataCollectionDisabled");
    EXPECT_EQ(entry.boolValue("trainingDataCollectionDisabled"), std::nullopt);
}

// Whether a field is set decides, not whether its value looks empty: the specific false, 0 and ""
// beat the general true, 20 and "general". Only autocorrectDisabled, unset in the receiver, is
// filled in from the argument.
TEST(AppOverridesTest, MergingPrefersTheReceiversSetFields) {
    AppOverrides specific;
    specific.completionsDisabled = false;
    specific.stringInjectionChunkSize = 0;
    specific.customInstructions = "";
    AppOverrides general;
    general.completionsDisabled = true;
    general.stringInjectionChunkSize = 20;
    general.customInstructions = "general";
    general.autocorrectDisabled = true;

    const AppOverrides merged = specific.merging(general);
    EXPECT_EQ(merged.completionsDisabled, false);
    EXPECT_EQ(merged.stringInjectionChunkSize, 0);
    EXPECT_EQ(merged.customInstructions, "");
    EXPECT_EQ(merged.autocorrectDisabled, true);
    EXPECT_EQ(AppOverrides{}.merging(general), general);
    EXPECT_EQ(general.merging(AppOverrides{}), general);
}

// True only when at least one field is set and every set field is a hidden one. One visible field
// is enough to make it false, even when it holds false or an empty string, and an empty entry is
// false as well.
TEST(AppOverridesTest, HiddenOverrides) {
    struct Case {
        const char* json;
        bool hidden;
    };
    const Case cases[] = {
        {"{}", false},
        {R"({"fontSizeAdjustmentFactor":1.2})", true},
        {R"({"fontSizeAdjustmentFactor":1.2,"autocorrectDisabled":false})", false},
        {R"({"fontSizeAdjustmentFactor":1.2,"customInstructions":""})", false},
        {R"({"needsEnhancedUserInterface":true,"requiresSpaceKeyEventWorkaround":true})", true},
        {R"({"tabShortcutsDisabled":true})", false},
        {R"({"stringInjectionChunkSize":0})", true},
    };
    for (const Case& c : cases) {
        const AppOverrides entry = AppOverrides::decodeJSON(c.json);
        EXPECT_EQ(entry.hasOnlyHiddenOverrides(), c.hidden) << c.json;
    }
    EXPECT_TRUE(AppOverrides{}.isEmpty());
}

// Eight fields go in and only emojiSearchDisabled comes out, as the other seven are app-only.
TEST(AppOverridesTest, WithoutAppOnlyFieldsKeepsTheOthers) {
    const AppOverrides entry = AppOverrides::decodeJSON(
        R"({"tabShortcutsDisabled":true,"smartQuotesDisabled":true,"textMirroringEnabled":true,
            "ignoreSizeThresholds":true,"fontSizeAdjustmentFactor":1.1,"verticalAlignmentOffset":2,
            "needsEnhancedUserInterface":true,"emojiSearchDisabled":true})");
    AppOverrides expected;
    expected.emojiSearchDisabled = true;
    EXPECT_EQ(entry.withoutAppOnlyFields(), expected);
}

}  // namespace
}  // namespace quillet
