/*
 * Checks NSNumber, JSONValue and the jsonValue and hydrate conversions with GoogleTest, from
 * number storage up to whole graphs of values. Several tests walk a table of cases and name the
 * failing row, so one bad row does not hide the others. The tests share no state and need no order
 * among themselves. Many expectations turn on one distinction: NSNumber compares by numeric value
 * across storage types, while JSONValue keeps Booleans and numbers apart as different cases.
 */
#include "foundation/json/json_value.h"

#include <gtest/gtest.h>

#include <any>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "foundation/json/coding_error.h"
#include "foundation/json/json_value_convertible.h"

namespace quillet {
namespace {

using Kind = JSONValue::Kind;

// isBool asks for two things at once: character storage and the value 0 or 1. The integer 1 has
// the value but encodes as 'q'; char 5 encodes as 'c' but has the wrong value. Each fails on one
// half.
TEST(NSNumberTest, BooleanRuleFollowsStorageEncoding) {
    struct Case {
        const char* name;
        NSNumber number;
        bool isBool;
    };
    const Case cases[] = {
        {"true", NSNumber::withBool(true), true},         {"false", NSNumber::withBool(false), true},
        {"integer 1", NSNumber::withInteger(1), false},   {"integer 0", NSNumber::withInteger(0), false},
        {"double 1.0", NSNumber::withDouble(1.0), false}, {"char 1", NSNumber::withChar(1), true},
        {"char 5", NSNumber::withChar(5), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.number.isBool(), c.isBool) << c.name;
}

TEST(NSNumberTest, ComparesByNumericValueAcrossStorage) {
    EXPECT_EQ(NSNumber::withInteger(1), NSNumber::withDouble(1.0));
    EXPECT_EQ(NSNumber::withInteger(1), NSNumber::withBool(true));
    EXPECT_NE(NSNumber::withInteger(2), NSNumber::withDouble(2.5));
    // The whole parts are equal in this pair and the next, so the fraction decides: 2 lies below
    // 2.5, but -2 lies above -2.5. Truncating the double before comparing would make both pairs
    // equal.
    EXPECT_EQ(NSNumber::withInteger(2).compare(NSNumber::withDouble(2.5)), -1);
    EXPECT_EQ(NSNumber::withInteger(-2).compare(NSNumber::withDouble(-2.5)), 1);
    // Cast to a signed integer, the unsigned maximum would become -1 and sort below INT64_MAX.
    EXPECT_EQ(NSNumber::withUnsignedInteger(std::numeric_limits<std::uint64_t>::max())
                  .compare(NSNumber::withInteger(std::numeric_limits<std::int64_t>::max())),
              1);
    // 2^63 is exactly representable as a double and as an unsigned integer.
    EXPECT_EQ(NSNumber::withUnsignedInteger(std::uint64_t{1} << 63), NSNumber::withDouble(9223372036854775808.0));
    // Equal numbers must hash equally, or a hash table would miss a key stored under the other
    // storage type.
    EXPECT_EQ(NSNumber::withInteger(3).hash(), NSNumber::withDouble(3.0).hash());
    // IEEE comparison makes NaN unequal to itself; NSNumber treats two NaNs as equal, which keeps
    // equality reflexive.
    EXPECT_EQ(NSNumber::withDouble(std::nan("")), NSNumber::withDouble(std::nan("")));
}

TEST(JSONValueTest, DecodesEachFormToItsCase) {
    struct Case {
        const char* text;
        Kind kind;
        std::string debug;
    };
    // In the nested object row the text has "b" before "a", but the description lists "a" first:
    // the output follows key order, not text order.
    const Case cases[] = {
        {"\"hi\"", Kind::string, "\"hi\""},
        {"true", Kind::boolean, "true"},
        {"1", Kind::number, "1"},
        {"1.5", Kind::number, "1.5"},
        {"-7", Kind::number, "-7"},
        {"null", Kind::null, "null"},
        {"[1,\"a\",[true]]", Kind::array, "[1, \"a\", [true]]"},
        {"{\"b\":{\"c\":null},\"a\":2}", Kind::object, "[\"a\": 2, \"b\": [\"c\": null]]"},
        {"{}", Kind::object, "[:]"},
    };
    for (const auto& c : cases) {
        const JSONValue value = JSONValue::parse(c.text);
        EXPECT_EQ(value.kind(), c.kind) << c.text;
        EXPECT_EQ(value.debugDescription(), c.debug) << c.text;
    }
}

// 18446744073709551615 is 2^64 - 1. It fits an unsigned 64-bit integer, yet decoding gives it
// float64 storage and not the sInt128 storage that withUnsignedInteger would choose.
TEST(JSONValueTest, DecodedNumbersKeepIntegerOrDoubleStorage) {
    EXPECT_EQ(JSONValue::parse("1").numberValue()->type(), static_cast<int>(CFNumberType::sInt64));
    EXPECT_EQ(JSONValue::parse("1.5").numberValue()->type(), static_cast<int>(CFNumberType::float64));
    // Beyond the 64-bit range the double attempt takes the number.
    EXPECT_EQ(JSONValue::parse("18446744073709551615").numberValue()->type(), static_cast<int>(CFNumberType::float64));
}

TEST(JSONValueTest, ReencodingKeepsBooleansAndIntegersApart) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The array row mixes true with 1 and false with 0. An encoder that looked at the numeric
    // value alone would write both members of a pair alike.
    const Case cases[] = {
        {"true", "true"},
        {"1", "1"},
        {"1.5", "1.5"},
        {"[true,1,0,false]", "[true,1,0,false]"},
        {"{\"n\":null,\"s\":\"x\"}", "{\"n\":null,\"s\":\"x\"}"},
    };
    for (const auto& c : cases) EXPECT_EQ(JSONValue::parse(c.in).serialized(), c.out) << c.in;
}

TEST(JSONValueTest, NumberEncodingFollowsStorageType) {
    EXPECT_EQ(JSONValue(NSNumber::withBool(true)).serialized(), "true");
    EXPECT_EQ(JSONValue(NSNumber::withBool(false)).serialized(), "false");
    EXPECT_EQ(JSONValue(1).serialized(), "1");
    EXPECT_EQ(JSONValue(2.25).serialized(), "2.25");
    // 0.5 is exact in binary, so its shortest text is the same at float and at double precision.
    EXPECT_EQ(JSONValue(NSNumber::withType(static_cast<int>(CFNumberType::float32), 0.5)).serialized(), "0.5");
    // A character-typed number that holds 0 or 1 is a Boolean number and passes.
    EXPECT_EQ(JSONValue(NSNumber::withChar(1)).serialized(), "true");
}

// The type code decides, not the value: 3 encodes under sInt64 but is refused under code 17. Code
// 42 is not in CFNumberType, UINT64_MAX gets code 17 from withUnsignedInteger, and char 5 has
// character storage without being a Boolean number.
TEST(JSONValueTest, UnsupportedNumberTypesFailToEncode) {
    const NSNumber cases[] = {
        NSNumber::withChar(5),
        NSNumber::withType(17, std::int64_t{3}),
        NSNumber::withType(42, 1.5),
        NSNumber::withUnsignedInteger(std::numeric_limits<std::uint64_t>::max()),
    };
    for (const auto& number : cases) {
        // Nesting the number in a list inside an object gives the error a path to report: the
        // outer key first, then the array index.
        const JSONValue value = JSONValue::object({{"list", JSONValue::array({JSONValue(number)})}});
        try {
            (void)value.encode();
            // Reached when encode returns normally. ADD_FAILURE records the failure and lets the
            // loop go on to the remaining numbers.
            ADD_FAILURE() << "encoded " << number.debugDescription();
        } catch (const EncodingError& e) {
            EXPECT_EQ(e.debugDescription(), "Unsupported NSNumber type");
            EXPECT_EQ(e.codingPath(), (CodingPath{"list", "Index 0"}));
        }
    }
}

TEST(JSONValueTest, NonFiniteDoublesAreRefusedNotWrittenAsNull) {
    // JSON has no form for infinity or NaN. Written as null, the value would read back as
    // Kind::null and the number would be lost silently.
    EXPECT_THROW((void)JSONValue(std::numeric_limits<double>::infinity()).encode(), EncodingError);
    EXPECT_THROW((void)JSONValue(std::nan("")).serialized(), EncodingError);
}

TEST(JSONValueTest, InvalidTextIsADecodingError) {
    // An unclosed object and empty text are both errors here, whereas LazyJSON::resolved returns
    // an empty object for empty text before it reaches a parser.
    EXPECT_THROW(JSONValue::parse("{"), DecodingError);
    EXPECT_THROW(JSONValue::parse(""), DecodingError);
}

// Text from files and other programs may nest without end; the decoder recurses per level.
TEST(JSONValueTest, NestingBeyondTheLimitIsADecodingErrorNotACrash) {
    // A depth of 2 gives "[[]]", so the depth equals the number of arrays around each other.
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // This line and the next pin the boundary: exactly the maximum depth is accepted, one level
    // more is refused.
    EXPECT_EQ(JSONValue::parse(nested(JSONValue::maximumNestingDepth)).kind(), Kind::array);
    EXPECT_THROW(JSONValue::parse(nested(JSONValue::maximumNestingDepth + 1)), DecodingError);
    EXPECT_THROW(JSONValue::parse(nested(200'000)), DecodingError);
    // The same depth through objects, so that a limit counted for arrays alone would not pass.
    std::string objects;
    for (int i = 0; i < 200'000; ++i) objects += "{\"a\":";
    objects += "1" + std::string(200'000, '}');
    EXPECT_THROW(JSONValue::parse(objects), DecodingError);
    // This starts from a tree that is already parsed, so the text decoder's limit cannot help; the
    // conversion has to refuse the depth itself, and with its own error type.
    EXPECT_THROW(JSONValue::fromAny(nlohmann::json::parse(nested(200'000))), JSONValue::InitializationError);
}

TEST(JSONValueTest, EqualityNeedsTheSameCase) {
    // NSNumber calls the integer 1 and true equal, so JSONValue must compare the case before the
    // number. Within the number case, 1 and 1.0 remain equal.
    EXPECT_NE(JSONValue(1), JSONValue(true));
    EXPECT_NE(JSONValue(0), JSONValue(false));
    EXPECT_EQ(JSONValue(1), JSONValue(1.0));
    EXPECT_NE(JSONValue("1"), JSONValue(1));
    EXPECT_EQ(JSONValue(nullptr), JSONValue());
    EXPECT_NE(JSONValue::array({1, 2}), JSONValue::array({2, 1}));
    EXPECT_EQ(JSONValue::object({{"a", 1}, {"b", "x"}}), JSONValue::object({{"b", "x"}, {"a", 1}}));
    EXPECT_NE(JSONValue::object({{"a", 1}}), JSONValue::object({{"a", 1}, {"b", 1}}));
}

TEST(JSONValueTest, ObjectLiteralKeepsTheLastOfARepeatedKey) {
    // Inserting the pairs with a plain emplace would keep the first value, 1, instead of "two".
    const JSONValue value = JSONValue::object({{"k", 1}, {"k", "two"}});
    ASSERT_EQ(value.objectValue()->size(), 1u);
    EXPECT_EQ(value.objectValue()->at("k"), JSONValue("two"));
}

TEST(JSONValueTest, HashingMatchesEquality) {
    JSONValue::Object forward, backward;
    const std::vector<std::string> keys{"alpha", "beta", "gamma", "delta"};
    for (std::size_t i = 0; i < keys.size(); ++i) forward.emplace(keys[i], JSONValue(static_cast<int>(i)));
    // The test i-- > 0 compares before it decrements, so the body sees 3, 2, 1, 0 and the unsigned
    // index does not wrap inside it. Each key gets the same number as in the forward loop; just
    // the insertion order differs.
    for (std::size_t i = keys.size(); i-- > 0;) backward.emplace(keys[i], JSONValue(static_cast<int>(i)));
    EXPECT_EQ(JSONValue(forward).hashValue(), JSONValue(backward).hashValue());
    EXPECT_EQ(JSONValue(1).hashValue(), JSONValue(1.0).hashValue());
    // Unequal values may share a hash in general. These three lines pin that element order and the
    // JSON case both enter the hash.
    EXPECT_NE(JSONValue::array({1, 2}).hashValue(), JSONValue::array({2, 1}).hashValue());
    EXPECT_NE(JSONValue(1).hashValue(), JSONValue(true).hashValue());
    EXPECT_NE(JSONValue().hashValue(), JSONValue(false).hashValue());
}

TEST(JSONValueTest, FromAnyConvertsUntypedGraphs) {
    // The empty optional and NSNull both become null, and Date{0} becomes its date-time text. The
    // inner list shows that conversion goes on into nested std::any values.
    const std::map<std::string, std::any> dictionary{
        {"null", NSNull{}},
        {"absent", std::optional<std::any>()},
        {"flag", NSNumber::withBool(true)},
        {"count", 3},
        {"ratio", 0.5},
        {"name", std::string("n")},
        {"when", Date{0}},
        {"list", std::vector<std::any>{std::any(true), std::any(NSNull{})}},
    };
    const JSONValue value = JSONValue::fromAny(std::any(dictionary));
    const JSONValue expected = JSONValue::object({
        {"null", nullptr},
        {"absent", nullptr},
        {"flag", true},
        {"count", 3},
        {"ratio", 0.5},
        {"name", "n"},
        {"when", "1970-01-01T00:00:00Z"},
        {"list", JSONValue::array({true, nullptr})},
    });
    EXPECT_EQ(value, expected);
    EXPECT_EQ(value.objectValue()->at("flag").kind(), Kind::boolean);
    EXPECT_EQ(JSONValue::fromAny(std::any(std::vector<std::any>{})), JSONValue(JSONValue::Array{}));
}

TEST(JSONValueTest, FromAnyRefusesUnsupportedValuesAnywhere) {
    struct Opaque {};
    EXPECT_THROW(JSONValue::fromAny(std::any(Opaque{})), JSONValue::InitializationError);
    // The first element converts and the second does not. The whole conversion must fail, with no
    // partial array returned.
    const std::vector<std::any> nested{std::any(1), std::any(Opaque{})};
    EXPECT_THROW(JSONValue::fromAny(std::any(nested)), JSONValue::InitializationError);
}

TEST(JSONValueTest, FromAnyUsesConvertibleTypes) {
    struct Point final : JSONValueConvertible {
        JSONValue jsonValue() const override { return JSONValue::array({1, 2}); }
    };
    // std::any is unpacked by exact type, so the pointer is declared as the interface's
    // shared_ptr. A std::shared_ptr<Point> inside the any would be a different type to any_cast.
    std::shared_ptr<const JSONValueConvertible> point = std::make_shared<Point>();
    EXPECT_EQ(JSONValue::fromAny(std::any(point)), JSONValue::array({1, 2}));
}

// The argument's static type picks the overload; bool is excluded from the integer templates, so
// true stays a Boolean. The unsigned 4 fits a signed integer and equals the plain 4. In the date
// row the .789 is cut, not rounded, or the text would end in 21Z.
TEST(JSONValueConvertibleTest, BuiltInConformances) {
    EXPECT_EQ(jsonValue(std::string("t")), JSONValue("t"));
    EXPECT_EQ(jsonValue(2.5).numberValue()->type(), static_cast<int>(CFNumberType::float64));
    EXPECT_EQ(jsonValue(std::int64_t{-4}), JSONValue(-4));
    EXPECT_EQ(jsonValue(std::uint64_t{4}), JSONValue(4));
    EXPECT_EQ(jsonValue(true), JSONValue(true));
    EXPECT_EQ(jsonValue(NSNull{}), JSONValue());
    EXPECT_EQ(jsonValue(std::optional<int>()), JSONValue());
    EXPECT_EQ(jsonValue(std::optional<int>(7)), JSONValue(7));
    EXPECT_EQ(jsonValue(std::vector<int>{1, 2}), JSONValue::array({1, 2}));
    EXPECT_EQ(jsonValue(std::map<std::string, bool>{{"on", true}}), JSONValue::object({{"on", true}}));
    // Dates have no fractional seconds here.
    EXPECT_EQ(jsonValue(Date{1700000000.789}), JSONValue("2023-11-14T22:13:20Z"));
}

TEST(JSONValueHydratableTest, ConversionsBack) {
    const std::optional<JSONValue> none;
    EXPECT_EQ(hydrate<std::string>(JSONValue("x")), "x");
    EXPECT_EQ(hydrate<std::string>(JSONValue(1)), std::nullopt);
    EXPECT_EQ(hydrate<double>(JSONValue(2)), 2.0);
    EXPECT_EQ(hydrate<double>(JSONValue(true)), std::nullopt);
    // 2.9 gives 2 and -2.9 gives -2; rounding down would give -3 for the second.
    EXPECT_EQ(hydrate<std::int64_t>(JSONValue(2.9)), 2);
    EXPECT_EQ(hydrate<std::int64_t>(JSONValue(-2.9)), -2);
    EXPECT_EQ(hydrate<bool>(JSONValue(true)), true);
    EXPECT_EQ(hydrate<bool>(JSONValue(1)), std::nullopt);
    EXPECT_EQ(hydrate<bool>(none), std::nullopt);

    // The outer optional says whether hydration succeeded, the inner one whether there is a value.
    // Absent input counts as success with no value.
    const auto absent = hydrate<std::optional<std::int64_t>>(none);
    ASSERT_TRUE(absent.has_value());
    EXPECT_FALSE(absent->has_value());
    // A value of the wrong type gives the same result as an absent one, so a caller of the
    // optional form cannot tell the two apart.
    const auto mismatch = hydrate<std::optional<std::int64_t>>(JSONValue("x"));
    ASSERT_TRUE(mismatch.has_value());
    EXPECT_FALSE(mismatch->has_value());
    EXPECT_EQ(hydrate<std::optional<std::int64_t>>(JSONValue(5)), std::optional<std::int64_t>(5));
}

}  // namespace
}  // namespace quillet
