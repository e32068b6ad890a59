/*
 * Builds numbers from a storage type code plus one value, and compares, converts, hashes and
 * prints them. The kind says which of the three value fields is live, while the type code drives
 * objCType and, through it, isBool. The factories funnel into withType, except for unsigned values
 * above INT64_MAX. compare and hash must stay in step: numbers that compare equal have to hash
 * alike across kinds.
 */
#include "foundation/json/ns_number.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>

namespace quillet {

namespace {

// Both limits are powers of two and so exact as doubles. INT64_MAX is not: it would round up to
// 2^63, which is why the range checks use >= against these constants.
constexpr double kTwo63 = 9223372036854775808.0;   // 2^63
constexpr double kTwo64 = 18446744073709551616.0;  // 2^64

// Exact comparison of an integer with a double (no rounding of the integer first).
int compareSignedWithDouble(std::int64_t i, double d) {
    // NaN must be caught first: it fails each range check below and would reach the cast. The
    // result 1 puts the integer above NaN.
    if (std::isnan(d)) return 1;
    if (d >= kTwo63) return -1;
    // The test is < and not <=, because -2^63 itself fits. Past this point the cast below is in
    // range; outside it the conversion would be undefined.
    if (d < -kTwo63) return 1;
    // Comparing as integers keeps every digit. For i = 9007199254740993 and d =
    // 9007199254740992.0, converting i to double would make them equal; here the whole parts
    // differ and the result is 1.
    double whole = std::trunc(d);
    auto w = static_cast<std::int64_t>(whole);
    if (i != w) return i < w ? -1 : 1;
    if (d == whole) return 0;
    // Same whole part: the fraction decides.
    return d > whole ? -1 : 1;
}

int compareUnsignedWithDouble(std::uint64_t u, double d) {
    if (std::isnan(d)) return 1;
    if (d < 0) return 1;
    if (d >= kTwo64) return -1;
    double whole = std::trunc(d);
    auto w = static_cast<std::uint64_t>(whole);
    if (u != w) return u < w ? -1 : 1;
    // d is not negative here, so truncation went downward and a leftover fraction puts d above u.
    return d == whole ? 0 : -1;
}

int compareSignedWithUnsigned(std::int64_t i, std::uint64_t u) {
    // Negative values must leave before the cast, which would turn -1 into 18446744073709551615.
    if (i < 0) return -1;
    auto ui = static_cast<std::uint64_t>(i);
    return ui == u ? 0 : (ui < u ? -1 : 1);
}

template <class T>
int order(T a, T b) {
    return a == b ? 0 : (a < b ? -1 : 1);
}

// Built on the first call, so isBool also works while other files' statics are being initialised.
const NSNumber& trueNumber() {
    static const NSNumber number = NSNumber::withBool(true);
    return number;
}

const NSNumber& falseNumber() {
    static const NSNumber number = NSNumber::withBool(false);
    return number;
}

}  // namespace

NSNumber NSNumber::withBool(bool value) {
    return withType(static_cast<int>(CFNumberType::char_), std::int64_t{value ? 1 : 0});
}

NSNumber NSNumber::withChar(signed char value) {
    return withType(static_cast<int>(CFNumberType::char_), std::int64_t{value});
}

NSNumber NSNumber::withInteger(std::int64_t value) { return withType(static_cast<int>(CFNumberType::sInt64), value); }

NSNumber NSNumber::withLongLong(std::int64_t value) { return withType(static_cast<int>(CFNumberType::sInt64), value); }

NSNumber NSNumber::withUnsignedInteger(std::uint64_t value) {
    // Smaller values become signed integers, so Kind::unsignedInteger implies a value above
    // INT64_MAX. hash relies on this: the signed and unsigned hashes need not agree for the same
    // small number.
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return withInteger(static_cast<std::int64_t>(value));
    }
    NSNumber n(static_cast<int>(CFNumberType::sInt128), Kind::unsignedInteger);
    n.unsigned_ = value;
    return n;
}

// Widening to double is exact but does not restore decimal digits: 0.1f prints as
// 0.10000000149011612.
NSNumber NSNumber::withFloat(float value) { return withType(static_cast<int>(CFNumberType::float32), double{value}); }

NSNumber NSNumber::withDouble(double value) { return withType(static_cast<int>(CFNumberType::float64), value); }

// The code is stored unchecked, so type and kind can disagree, for example code 17 with a signed
// 3.
NSNumber NSNumber::withType(int cfNumberType, std::int64_t value) {
    NSNumber n(cfNumberType, Kind::signedInteger);
    n.signed_ = value;
    return n;
}

NSNumber NSNumber::withType(int cfNumberType, double value) {
    NSNumber n(cfNumberType, Kind::floating);
    n.floating_ = value;
    return n;
}

// Several codes share a letter, so sInt8 and char_ both give 'c'. A code outside the enum gives
// '?'.
char NSNumber::objCType() const {
    switch (static_cast<CFNumberType>(type_)) {
        case CFNumberType::sInt8:
        case CFNumberType::char_:
            return 'c';
        case CFNumberType::sInt16:
        case CFNumberType::short_:
            return 's';
        case CFNumberType::sInt32:
        case CFNumberType::int_:
            return 'i';
        case CFNumberType::sInt64:
        case CFNumberType::long_:
        case CFNumberType::longLong:
        case CFNumberType::cfIndex:
        case CFNumberType::nsInteger:
            return 'q';
        case CFNumberType::float32:
        case CFNumberType::float_:
            return 'f';
        case CFNumberType::float64:
        case CFNumberType::double_:
        case CFNumberType::cgFloat:
            return 'd';
        case CFNumberType::sInt128:
            return 'Q';
    }
    return '?';
}

bool NSNumber::boolValue() const {
    switch (kind_) {
        case Kind::signedInteger:
            return signed_ != 0;
        case Kind::unsignedInteger:
            return unsigned_ != 0;
        case Kind::floating:
            return floating_ != 0;
    }
    return false;
}

std::int64_t NSNumber::longLongValue() const {
    switch (kind_) {
        case Kind::signedInteger:
            return signed_;
        case Kind::unsignedInteger:
            return unsigned_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                       ? std::numeric_limits<std::int64_t>::max()
                       : static_cast<std::int64_t>(unsigned_);
        case Kind::floating:
            if (std::isnan(floating_)) return 0;
            // The limits are tested before the cast, since converting an out-of-range double is
            // undefined.
            if (floating_ >= kTwo63) return std::numeric_limits<std::int64_t>::max();
            if (floating_ < -kTwo63) return std::numeric_limits<std::int64_t>::min();
            return static_cast<std::int64_t>(floating_);
    }
    return 0;
}

std::uint64_t NSNumber::unsignedLongLongValue() const {
    switch (kind_) {
        case Kind::signedInteger:
            // A negative integer wraps modulo 2^64, so -1 gives 18446744073709551615, while a
            // negative double gives 0 below.
            return static_cast<std::uint64_t>(signed_);
        case Kind::unsignedInteger:
            return unsigned_;
        case Kind::floating:
            if (std::isnan(floating_) || floating_ <= 0) return 0;
            if (floating_ >= kTwo64) return std::numeric_limits<std::uint64_t>::max();
            return static_cast<std::uint64_t>(floating_);
    }
    return 0;
}

double NSNumber::doubleValue() const {
    switch (kind_) {
        case Kind::signedInteger:
            // Integers beyond 2^53 may round here, so compare works on the stored fields instead.
            return static_cast<double>(signed_);
        case Kind::unsignedInteger:
            return static_cast<double>(unsigned_);
        case Kind::floating:
            return floating_;
    }
    return 0;
}

bool NSNumber::isBool() const {
    const char boolType = trueNumber().objCType();
    // The encoding is checked first because compare ignores storage: without it the integer 1 and
    // the double 1.0 would count as Booleans.
    if (objCType() != boolType) return false;
    return compare(trueNumber()) == 0 || compare(falseNumber()) == 0;
}

int NSNumber::compare(const NSNumber& other) const {
    const Kind a = kind_, b = other.kind_;
    if (a == Kind::signedInteger && b == Kind::signedInteger) return order(signed_, other.signed_);
    if (a == Kind::unsignedInteger && b == Kind::unsignedInteger) return order(unsigned_, other.unsigned_);
    if (a == Kind::floating && b == Kind::floating) {
        const bool an = std::isnan(floating_), bn = std::isnan(other.floating_);
        // Two NaNs are equal and a single NaN sorts below the other number. order alone would
        // return 1 for NaN on either side.
        if (an || bn) return an == bn ? 0 : (an ? -1 : 1);
        return order(floating_, other.floating_);
    }
    if (a == Kind::signedInteger && b == Kind::unsignedInteger)
        return compareSignedWithUnsigned(signed_, other.unsigned_);
    if (a == Kind::unsignedInteger && b == Kind::signedInteger)
        return -compareSignedWithUnsigned(other.signed_, unsigned_);
    // The equal kinds and the integer pairs are done, so one side is floating. The helpers take
    // the integer first; when it is on the right the result is negated: 2.5 against 2 gives -(-1)
    // = 1.
    if (a == Kind::signedInteger) return compareSignedWithDouble(signed_, other.floating_);
    if (a == Kind::unsignedInteger) return compareUnsignedWithDouble(unsigned_, other.floating_);
    if (b == Kind::signedInteger) return -compareSignedWithDouble(other.signed_, floating_);
    return -compareUnsignedWithDouble(other.unsigned_, floating_);
}

std::size_t NSNumber::hash() const {
    // Whole numbers hash as integers, so that 1, 1.0 and true agree.
    switch (kind_) {
        case Kind::signedInteger:
            return std::hash<std::int64_t>{}(signed_);
        case Kind::unsignedInteger:
            return std::hash<std::uint64_t>{}(unsigned_);
        case Kind::floating: {
            const double d = floating_;
            // One fixed value for every NaN bit pattern, because compare treats them all as equal.
            if (std::isnan(d)) return 0x7ff8;
            if (d == std::trunc(d)) {
                // The range picks the hash that an equal integer would use: 3.0 hashes as signed
                // 3, and 2^63 as the unsigned value. Infinities and whole numbers outside both
                // ranges fall through to the double hash.
                if (d >= -kTwo63 && d < kTwo63) return std::hash<std::int64_t>{}(static_cast<std::int64_t>(d));
                if (d >= 0 && d < kTwo64) return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(d));
            }
            return std::hash<double>{}(d == 0 ? 0.0 : d);
        }
    }
    return 0;
}

std::string NSNumber::debugDescription() const {
    switch (kind_) {
        case Kind::signedInteger:
            return std::to_string(signed_);
        case Kind::unsignedInteger:
            return std::to_string(unsigned_);
        case Kind::floating: {
            if (std::isnan(floating_)) return "nan";
            if (std::isinf(floating_)) return floating_ < 0 ? "-inf" : "inf";
            char buf[64];
            // to_chars writes the shortest text that reads back to the same double, so 1.0 prints
            // as "1", like the integer.
            auto result = std::to_chars(buf, buf + sizeof buf, floating_);
            return std::string(buf, result.ptr);
        }
    }
    return "0";
}

}  // namespace quillet
