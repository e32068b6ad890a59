#include "platform/accessibility/ax_value.h"

#include "platform/accessibility/c_format.h"

namespace quillet {

std::string AXValue::describe() const {
    struct Describe {
        std::string operator()(const CGPoint& p) const { return cFormat("x=%g y=%g", p.x, p.y); }
        std::string operator()(const CGSize& s) const { return cFormat("w=%g h=%g", s.width, s.height); }
        std::string operator()(const CGRect& r) const {
            return cFormat("x=%g y=%g w=%g h=%g", r.origin.x, r.origin.y, r.size.width, r.size.height);
        }
        std::string operator()(const CFRange& r) const {
            return cFormat("pos=%ld len=%ld", static_cast<long>(r.location), static_cast<long>(r.length));
        }
    };
    return std::visit(Describe{}, payload_);
}

std::optional<AXValue> AXValueCreate(AXValueType type, const AXValue::Payload& value) {
    AXValue v(value);
    if (v.type() != type) return std::nullopt;
    return v;
}

AXValueType AXValueGetType(const AXValue& value) { return value.type(); }

}  // namespace quillet
