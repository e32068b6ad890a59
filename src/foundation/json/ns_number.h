// NSNumber: a number that keeps its storage type (the CoreFoundation number type) beside its
// value, compares by numeric value, and can be a Boolean, as the platform's number object.
// JSONValue holds one so that 1, 1.0 and true are written back as they came.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillet {

// CFNumberType, with the platform's raw values.
enum class CFNumberType : int {
    sInt8 = 1,
    sInt16 = 2,
    sInt32 = 3,
    sInt64 = 4,
    float32 = 5,
    float64 = 6,
    char_ = 7,
    short_ = 8,
    int_ = 9,
    long_ = 10,
    longLong = 11,
    float_ = 12,
    double_ = 13,
    cfIndex = 14,
    nsInteger = 15,
    cgFloat = 16,
    // The platform's private 128-bit type: what an unsigned value above INT64_MAX reports.
    sInt128 = 17,
};

class NSNumber {
public:
    NSNumber() = default;  // the integer 0

    // The platform's Boolean number: character storage ('c') holding 0 or 1.
    static NSNumber withBool(bool value);
    static NSNumber withChar(signed char value);
    static NSNumber withInteger(std::int64_t value);
    static NSNumber withLongLong(std::int64_t value);
    // Values above INT64_MAX keep 128-bit storage, as on the platform.
    static NSNumber withUnsignedInteger(std::uint64_t value);
    static NSNumber withFloat(float value);
    static NSNumber withDouble(double value);

    // Any storage type code with an integer or a floating-point value (codes the platform
    // never produces included, for the writers' error paths).
    static NSNumber withType(int cfNumberType, std::int64_t value);
    static NSNumber withType(int cfNumberType, double value);

    // CFNumberGetType.
    int type() const { return type_; }
    // The first character of the storage type's encoding ('c', 's', 'i', 'q', 'Q', 'f', 'd').
    char objCType() const;

    bool boolValue() const;
    std::int64_t integerValue() const { return longLongValue(); }
    // Fractions are truncated toward zero; values out of range saturate.
    std::int64_t longLongValue() const;
    std::uint64_t unsignedLongLongValue() const;
    double doubleValue() const;

    // NSNumber.isBool: equal to the true or the false number and of the same storage
    // encoding. A number made from the integer 1 is not a Boolean.
    bool isBool() const;

    // -1, 0 or 1 by numeric value; NaN sorts below every other number and equals NaN.
    int compare(const NSNumber& other) const;
    bool isEqual(const NSNumber& other) const { return compare(other) == 0; }
    friend bool operator==(const NSNumber& a, const NSNumber& b) { return a.isEqual(b); }

    // Numerically equal numbers hash equally, whatever their storage.
    std::size_t hash() const;

    // Integers in decimal, Booleans as 1 or 0, doubles in their shortest exact form.
    std::string debugDescription() const;

private:
    enum class Kind : std::uint8_t { signedInteger, unsignedInteger, floating };

    NSNumber(int type, Kind kind) : type_(type), kind_(kind) {}

    int type_ = static_cast<int>(CFNumberType::sInt64);
    Kind kind_ = Kind::signedInteger;
    std::int64_t signed_ = 0;
    std::uint64_t unsigned_ = 0;
    double floating_ = 0;
};

}  // namespace quillet
