/*
 * Checks property-list values and their two serialized forms purely through the public API:
 * as<T>() for conversions, data() for writing and propertyList() for reading and for asking
 * whether a value can be written. Most checks write a value and read it back, or parse a literal
 * document and compare the result with a value built in code. The tables pair an input with an
 * expected result, where an empty optional stands for a refusal. The last two tests repeat the
 * round trip and the malformed-input check for the binary form.
 */
#include "platform/property_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace quillet {
namespace {

// Copies the characters without a terminator, so "" becomes an empty buffer, itself one of the
// malformed inputs tested below.
Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Passes no format, so the reader has to recognise the form from the bytes. A PropertyListError
// passes straight through, which the EXPECT_THROW checks depend on.
PropertyList parse(std::string_view text) { return PropertyListSerialization::propertyList(bytesOf(text)); }

// Writes in the default form, which is XML, so the binary form needs its own round trip further
// down.
PropertyList roundTrip(const PropertyList& plist) {
    return PropertyListSerialization::propertyList(PropertyListSerialization::data(plist));
}

// The bridging rules: Booleans and numbers meet only at 0 and 1, whole numbers cross
// between integer and real, texts and numbers never.
TEST(PropertyListConversion, BridgesNumbersAndBooleansStrictly) {
    // An empty optional means as<T>() has to refuse the stored value, not fall back to zero or
    // false.
    struct Case {
        PropertyList stored;
        std::optional<bool> asBool;
        std::optional<std::int64_t> asInt;
        std::optional<double> asDouble;
    };
    // The stored 3.0 is whole and so reads as the integer 3, while 3.5 has no integer reading. The
    // -0.0 row shows that negative zero counts as zero; since == treats both zeros as equal, it
    // does not check that the sign survives.
    const Case cases[] = {
        {true, true, 1, 1.0},
        {false, false, 0, 0.0},
        {std::int64_t{1}, true, 1, 1.0},
        {std::int64_t{2}, std::nullopt, 2, 2.0},
        {3.0, std::nullopt, 3, 3.0},
        {3.5, std::nullopt, std::nullopt, 3.5},
        {1.0, true, 1, 1.0},
        {-0.0, false, 0, -0.0},
        {std::numeric_limits<double>::infinity(), std::nullopt, std::nullopt, std::numeric_limits<double>::infinity()},
        {9223372036854775808.0, std::nullopt, std::nullopt, 9223372036854775808.0},  // 2^63: past Int
        {std::numeric_limits<std::int64_t>::max(), std::nullopt, std::numeric_limits<std::int64_t>::max(),
         std::nullopt},  // no double holds it exactly
        {"1", std::nullopt, std::nullopt, std::nullopt},
        {"true", std::nullopt, std::nullopt, std::nullopt},
        {Date{1}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Prints the index of the stored kind, so rows that hold the same kind share a trace; the
        // values in the failure message tell them apart.
        SCOPED_TRACE(c.stored.value().index());
        EXPECT_EQ(c.stored.as<bool>(), c.asBool);
        EXPECT_EQ(c.stored.as<std::int64_t>(), c.asInt);
        EXPECT_EQ(c.stored.as<double>(), c.asDouble);
    }
}

TEST(PropertyListConversion, NarrowTypesNeedTheValueInRange) {
    // 127 is the largest std::int8_t, so 128 on the next line is the first value to be refused.
    EXPECT_EQ(PropertyList(std::int64_t{127}).as<std::int8_t>(), std::int8_t{127});
    EXPECT_EQ(PropertyList(std::int64_t{128}).as<std::int8_t>(), std::nullopt);
    EXPECT_EQ(PropertyList(std::int64_t{-1}).as<std::uint64_t>(), std::nullopt);
    // The literal has no exact double and rounds up to 2^64, one past the largest std::uint64_t.
    EXPECT_EQ(PropertyList(18446744073709551615.0).as<std::uint64_t>(), std::nullopt);  // 2^64
    // The value is 2^64 - 2048, the largest double below 2^64. It lies beyond std::int64_t, but a
    // double holds it exactly, so it can come back unchanged.
    EXPECT_EQ(PropertyList(std::uint64_t{18446744073709549568u}).as<std::uint64_t>(), 18446744073709549568u);
    // Narrowing to float must lose nothing: the double nearest 0.1 has more significant bits than
    // a float keeps, while 0.5 is a power of two and exact in both.
    EXPECT_EQ(PropertyList(0.1).as<float>(), std::nullopt);
    EXPECT_EQ(PropertyList(0.5).as<float>(), 0.5f);
}

TEST(PropertyListSerialization, RoundTripsEveryKindOfValue) {
    // The entries sit at the edges of their kinds. The smallest integer has no positive
    // counterpart, so reading its digits first and negating afterwards would overflow; 5e-324 is
    // the smallest positive double; and an XML parser turns a raw CR LF into LF, so the text with
    // "\r\n" also tests how line ends are carried.
    PropertyList::Dictionary dict{
        {"bool", true},
        {"false", false},
        {"int", std::int64_t{-42}},
        {"min", std::numeric_limits<std::int64_t>::min()},
        {"real", 0.1},
        {"whole real", 3.0},
        {"tiny", 5e-324},
        {"inf", -std::numeric_limits<double>::infinity()},
        {"text", "a <b> & \"c\"\tline\nbreak\r\nend  "},
        {"empty text", ""},
        {"unicode", "Grüße 👋🏽"},
        {"data", Bytes{0, 1, 2, 253, 254, 255}},
        {"empty data", Bytes{}},
        {"date", Date{1736154000.25}},
        {"old date", Date{-2208988800}},        // 1900-01-01
        {"distant past", Date::distantPast()},  // 0000-12-30
        {"distant future", Date::distantFuture()},
        {"array", PropertyList::Array{std::int64_t{1}, "two", PropertyList::Array{}, PropertyList::Dictionary{}}},
        {"nested", PropertyList::Dictionary{{"k", PropertyList::Dictionary{{"deeper", 1.5}}}}},
    };
    const PropertyList original(dict);
    const PropertyList back = roundTrip(original);
    EXPECT_EQ(back, original);
    // Checks the kind as well as the value: 3.0 must return as a real, although as<std::int64_t>()
    // would give 3 for a real or an integer.
    EXPECT_TRUE(back.getIf<PropertyList::Dictionary>()->at("whole real").is<double>());

    // NaN is unequal to itself, so it cannot be part of the dictionary that is compared as a whole
    // above.
    const PropertyList nan = roundTrip(std::numeric_limits<double>::quiet_NaN());
    ASSERT_TRUE(nan.is<double>());
    EXPECT_TRUE(std::isnan(*nan.getIf<double>()));
}

TEST(PropertyListSerialization, WritesThePlatformsXmlForm) {
    // The text is searched for fragments and not compared whole, so key order and white space do
    // not matter here. Date{0} must come out as the first second of 1970.
    const Bytes data = PropertyListSerialization::data(
        PropertyList::Dictionary{{"on", true}, {"when", Date{0}}, {"n", std::int64_t{7}}});
    const std::string text(data.begin(), data.end());
    EXPECT_NE(text.find(R"(<?xml version="1.0" encoding="UTF-8"?>)"), std::string::npos);
    EXPECT_NE(text.find(R"(<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN")"), std::string::npos);
    EXPECT_NE(text.find(R"(<plist version="1.0">)"), std::string::npos);
    EXPECT_NE(text.find("<true/>"), std::string::npos);
    EXPECT_NE(text.find("<date>1970-01-01T00:00:00Z</date>"), std::string::npos);
    EXPECT_NE(text.find("<integer>7</integer>"), std::string::npos);
}

TEST(PropertyListSerialization, ReadsAFileExportedFromTheRealPlatform) {
    const PropertyList plist = parse(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>Bell</key>
	<false/>
	<key>Font</key>
	<data>
	YnBsaXN0MDDUAQIDBAUGBwpYJHZlcnNpb25ZJGFyY2hpdmVyVCR0b3BYJG9i
	amVjdHM=
	</data>
	<key>columnCount</key>
	<integer>80</integer>
	<key>FontWidthSpacing</key>
	<real>1.004032258064516</real>
	<key>LastUsed</key>
	<date>2024-02-29T23:59:60Z</date>
	<key>Name</key>
	<string>Basic &amp; more</string>
	<key>Empty</key>
	<string/>
	<key>List</key>
	<array/>
	<!-- a comment -->
</dict>
</plist>
)");
    const auto& dict = *plist.getIf<PropertyList::Dictionary>();
    EXPECT_EQ(dict.at("Bell"), PropertyList(false));
    // The first line's 60 base64 characters give 45 bytes and the second line's 8, with one pad,
    // give 5, so 50 in all. The tabs and line breaks around them must be skipped.
    EXPECT_EQ(dict.at("Font").getIf<Bytes>()->size(), 50u);
    EXPECT_EQ(dict.at("columnCount"), PropertyList(std::int64_t{80}));
    EXPECT_EQ(dict.at("FontWidthSpacing"), PropertyList(1.004032258064516));
    EXPECT_EQ(dict.at("LastUsed"), PropertyList(Date{1709251200}));  // the leap second rolls over to March 1
    EXPECT_EQ(dict.at("Name"), PropertyList("Basic & more"));
    EXPECT_EQ(dict.at("Empty"), PropertyList(""));
    EXPECT_EQ(dict.at("List"), PropertyList(PropertyList::Array{}));
}

TEST(PropertyListSerialization, ReadsNumberSpellingsOfOtherWriters) {
    EXPECT_EQ(parse("<plist><integer> +12 </integer></plist>"), PropertyList(std::int64_t{12}));
    // Hexadecimal is accepted: 0x1F is 16 + 15 = 31.
    EXPECT_EQ(parse("<plist><integer>0x1F</integer></plist>"), PropertyList(std::int64_t{31}));
    // 2^64 - 1 does not fit std::int64_t, so it is read as a real, and the nearest double is 2^64;
    // the last digits are lost.
    EXPECT_EQ(parse("<plist><integer>18446744073709551615</integer></plist>"), PropertyList(18446744073709551615.0));
    EXPECT_EQ(parse("<plist><real>+infinity</real></plist>"), PropertyList(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(parse("<plist><real>1e3</real></plist>"), PropertyList(1000.0));
    EXPECT_EQ(parse("<integer>5</integer>"), PropertyList(std::int64_t{5}));  // no <plist> wrapper
}

TEST(PropertyListSerialization, RejectsMalformedInput) {
    // Most rows break a single rule: a key without a value, a value without a key, two roots,
    // stray text, an unclosed array. The integer -9223372036854775809 is one below the smallest
    // std::int64_t, and 99999999999999999999 is past even the unsigned range that is still read as
    // a real.
    const char* inputs[] = {
        "",
        "not xml",
        "<plist></plist>",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><dict><string>x</string></dict></plist>",
        "<plist><integer>12a</integer></plist>",
        "<plist><integer>99999999999999999999</integer></plist>",
        "<plist><integer>-9223372036854775809</integer></plist>",
        "<plist><real>one</real></plist>",
        "<plist><date>2024-02-30T00:00:00Z</date></plist>",
        "<plist><date>2024-01-01 00:00:00</date></plist>",
        "<plist><date>9999-12-31T23:59:59.99999999Z</date></plist>",  // rounds into year 10000
        "<plist><data>@@@</data></plist>",
        "<plist><true>x</true></plist>",
        "<plist><string><b/></string></plist>",
        "<plist><unknown/></plist>",
        "<plist><true/><false/></plist>",
        "<plist>text<true/></plist>",
        "<plist><array><true/></plist>",
    };
    for (const char* input : inputs) {
        SCOPED_TRACE(input);
        EXPECT_THROW(parse(input), PropertyListError);
    }
}

// The Gregorian rules on both sides of the epoch: leap years by the century rule, month
// lengths, and the text each date is written as.
TEST(PropertyListSerialization, DatesFollowTheGregorianCalendar) {
    struct Case {
        const char* text;
        std::optional<double> seconds;  // none: refused
    };
    // 2000 and year 0 divide by 400 and have a February 29; 1900 divides by 100 but not by 400 and
    // has none. Seconds count from 1970, so 1969-12-31T23:59:59Z is -1.
    const Case cases[] = {
        {"2000-02-29T00:00:00Z", 951782400},    {"1900-02-29T00:00:00Z", std::nullopt},
        {"2023-02-29T00:00:00Z", std::nullopt}, {"2024-04-31T00:00:00Z", std::nullopt},
        {"2024-13-01T00:00:00Z", std::nullopt}, {"2024-00-10T00:00:00Z", std::nullopt},
        {"1969-12-31T23:59:59Z", -1},           {"1600-03-01T00:00:00Z", -11670912000},
        {"0000-02-29T00:00:00Z", -62162121600}, {"9999-12-31T23:59:59Z", 253402300799},
        {"2024-12-31T12:30:05Z", 1735648205},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string plist = std::string("<plist><date>") + c.text + "</date></plist>";
        if (!c.seconds) {
            EXPECT_THROW(parse(plist), PropertyListError);
            // A refused date has no seconds value to write back, so the second half applies to the
            // valid rows alone.
            continue;
        }
        EXPECT_EQ(parse(plist), PropertyList(Date{*c.seconds}));
        // Checks the other direction: the seconds must produce the same text again, including the
        // zero-padded year 0000.
        const Bytes written = PropertyListSerialization::data(PropertyList(Date{*c.seconds}));
        EXPECT_NE(std::string(written.begin(), written.end()).find(std::string("<date>") + c.text + "</date>"),
                  std::string::npos);
    }
}

TEST(PropertyListSerialization, RefusesNestingDeeperThanItCanSafelyRead) {
    std::string deep;
    // The tags balance, so depth is the one thing the reader can object to.
    for (int i = 0; i < 300; ++i) deep += "<array>";
    for (int i = 0; i < 300; ++i) deep += "</array>";
    EXPECT_THROW(parse("<plist>" + deep + "</plist>"), PropertyListError);
}

TEST(PropertyListSerialization, WritesOnlyWhatItCanReadBack) {
    using F = PropertyListSerialization::PropertyListFormat;
    // XML 1.0 allows no control characters below a space except tab, line feed and carriage
    // return. Two rows hide the bad text in a key and in an array element, so the check must
    // descend into containers. The explicit length 10 keeps the characters after the zero byte,
    // where a plain literal would stop at "nul".
    const PropertyList invalid[] = {
        std::string("bell\x07"),
        std::string("nul\0inside", 10),
        std::string("\xff\xfe not UTF-8"),
        PropertyList::Dictionary{{"key\x01", true}},
        PropertyList::Array{std::string("\x1b[0m")},
        Date{-62167219201.0},  // the second before year 0
        Date{253402300800.0},  // year 10000
        Date{std::numeric_limits<double>::quiet_NaN()},
    };
    for (const PropertyList& p : invalid) {
        // The question and the writer must agree: whatever the first calls invalid, the second has
        // to refuse.
        EXPECT_FALSE(PropertyListSerialization::propertyList(p, F::xml));
        EXPECT_THROW(PropertyListSerialization::data(p), PropertyListError);
    }
    EXPECT_TRUE(PropertyListSerialization::propertyList(PropertyList("tab\tand\r\nbreaks"), F::xml));
    // This is the first second of year 0, one later than the refused date above, so the lower
    // bound itself is valid.
    EXPECT_TRUE(PropertyListSerialization::propertyList(PropertyList(Date{-62167219200.0}), F::xml));
}

}  // namespace
}  // namespace quillet

namespace quillet {
namespace {

TEST(BinaryPropertyListTest, RoundTripsEveryKindAndReadsUidsAsTheXmlFormSpellsThem) {
    PropertyList::Dictionary d;
    d["yes"] = true;
    d["int"] = std::int64_t{-42};
    // 2^40 does not fit in four bytes, so the binary form has to use an eight-byte integer.
    d["big"] = std::int64_t{1} << 40;
    d["real"] = 2.5;
    d["text"] = "h\xC3\xA9llo";
    d["data"] = Bytes{0, 1, 2, 255};
    d["date"] = Date::fromTimeIntervalSinceReferenceDate(700000000);
    d["list"] = PropertyList::Array{1, "two", PropertyList::Dictionary{}};
    // The binary format has a UID type that XML lacks, and XML spells it as a dictionary whose one
    // key is CF$UID. Reading must give this dictionary back.
    d["ref"] = PropertyList::Dictionary{{"CF$UID", 3}};
    const PropertyList plist(d);
    const Bytes binary = PropertyListSerialization::data(plist, PropertyListSerialization::PropertyListFormat::binary);
    // Guards the eight-byte prefix taken next, which would run past the end of a shorter buffer.
    ASSERT_GE(binary.size(), 8u);
    EXPECT_EQ(std::string(binary.begin(), binary.begin() + 8), "bplist00");
    EXPECT_EQ(PropertyListSerialization::propertyList(binary), plist);
}

TEST(BinaryPropertyListTest, MalformedBinaryDataThrows) {
    const Bytes good = PropertyListSerialization::data(PropertyList(PropertyList::Dictionary{{"a", 1}}),
                                                       PropertyListSerialization::PropertyListFormat::binary);
    // The three inputs are a header with nothing after it, a file whose 32-byte trailer has lost
    // its last 10 bytes, and one with a wrong offset. The trailer ends with the big-endian
    // position of the offset table, so 0xFF in the last byte makes it 255, far beyond this small
    // file.
    for (const Bytes& bad : {Bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0'}, Bytes(good.begin(), good.end() - 10), [&] {
                                 Bytes b = good;
                                 b[b.size() - 1] = 0xFF;  // the offset table points outside the data
                                 return b;
                             }()}) {
        EXPECT_THROW(PropertyListSerialization::propertyList(bad), PropertyListError);
    }
}

}  // namespace
}  // namespace quillet
