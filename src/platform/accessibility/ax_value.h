// AXValue: the accessibility interface's wrapper of a point, size, rectangle or range.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "platform/geometry.h"

namespace quillet {

enum AXValueType : int {
    kAXValueIllegalType = 0,
    kAXValueCGPointType = 1,
    kAXValueCGSizeType = 2,
    kAXValueCGRectType = 3,
    kAXValueCFRangeType = 4,
};

class AXValue {
public:
    using Payload = std::variant<CGPoint, CGSize, CGRect, CFRange>;
    explicit AXValue(Payload payload) : payload_(payload) {}

    AXValueType type() const { return static_cast<AXValueType>(payload_.index() + 1); }
    const Payload& payload() const { return payload_; }
    // The platform's short texts: "x=%g y=%g", "w=%g h=%g", "x=%g y=%g w=%g h=%g",
    // "pos=%ld len=%ld", in the C locale.
    std::string describe() const;

    friend bool operator==(const AXValue&, const AXValue&) = default;

private:
    Payload payload_;
};

// None for a type that does not match the value it would wrap.
std::optional<AXValue> AXValueCreate(AXValueType type, const AXValue::Payload& value);
AXValueType AXValueGetType(const AXValue& value);
// None when the value holds another type.
template <class T>
std::optional<T> AXValueGetValue(const AXValue& value) {
    if (const T* p = std::get_if<T>(&value.payload())) return *p;
    return std::nullopt;
}

}  // namespace quillet
