#include "accessibility/ui_element_utilities.h"

#include <cmath>

#include "platform/accessibility/ax_calls.h"
#include "platform/accessibility/ax_names.h"
#include "platform/accessibility/c_format.h"
#include "platform/appkit/ns_screen.h"

namespace quillet {

namespace {
bool finite(CGPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }
bool finite(CGSize s) { return std::isfinite(s.width) && std::isfinite(s.height); }

template <class T>
std::optional<T> geometryOf(const std::string& attribute, const AXUIElement& element) {
    const auto value = UIElementUtilities::valueOfAttribute(attribute, element);
    if (!value) return std::nullopt;
    const auto* ax = value->getIf<AXValue>();
    if (!ax) return std::nullopt;
    const auto unpacked = AXValueGetValue<T>(*ax);
    if (!unpacked || !finite(*unpacked)) return std::nullopt;
    return unpacked;
}

// The plain description of a value that is not an AXValue, an array or an element with a role.
std::string ownDescription(const CFType& value) {
    struct Describe {
        std::string operator()(const CFNull&) const { return "<null>"; }
        std::string operator()(bool b) const { return b ? "1" : "0"; }
        std::string operator()(const CFNumber& n) const {
            if (const auto* i = std::get_if<std::int64_t>(&n.value)) return cFormat("%lld", static_cast<long long>(*i));
            return cFormat("%g", std::get<double>(n.value));
        }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const Bytes& b) const { return cFormat("<data of %zu bytes>", b.size()); }
        std::string operator()(const CFArray& a) const { return cFormat("<array of size %zu>", a.size()); }
        std::string operator()(const CFDictionary& d) const { return cFormat("<dictionary of size %zu>", d.size()); }
        std::string operator()(const CFURL& u) const { return u.absoluteString; }
        std::string operator()(const AXUIElement&) const { return "<AXUIElement>"; }
        std::string operator()(const AXValue& v) const { return v.describe(); }
        std::string operator()(const AXTextMarker& m) const {
            return cFormat("<AXTextMarker of %zu bytes>", m.bytes.size());
        }
        std::string operator()(const AXTextMarkerRange&) const { return "<AXTextMarkerRange>"; }
        // The text is the other application's: its length only.
        std::string operator()(const AXAttributedString& s) const {
            return cFormat("<AXAttributedString of %zu units>", s.text.size());
        }
        std::string operator()(const CGColor&) const { return "<CGColor>"; }
    };
    return std::visit(Describe{}, value.storage());
}
}  // namespace

std::int32_t UIElementUtilities::processIdentifierOfUIElement(const AXUIElement& element) {
    pid_t pid = 0;
    if (AXUIElementGetPid(element, pid) != kAXErrorSuccess) return 0;
    return pid;
}

std::uint32_t UIElementUtilities::windowIDOfUIElement(const AXUIElement& element) {
    if (!element) return 0;
    std::uint32_t number = 0;
    if (_AXUIElementGetWindow(element, number) != kAXErrorSuccess) return 0;
    return number;
}

std::optional<std::vector<std::string>> UIElementUtilities::attributeNamesOfUIElement(const AXUIElement& element) {
    std::vector<std::string> names;
    if (AXUIElementCopyAttributeNames(element, names) != kAXErrorSuccess) return std::nullopt;
    return names;
}

std::optional<std::vector<std::string>> UIElementUtilities::actionNamesOfUIElement(const AXUIElement& element) {
    std::vector<std::string> names;
    if (AXUIElementCopyActionNames(element, names) != kAXErrorSuccess) return std::nullopt;
    return names;
}

std::optional<std::string> UIElementUtilities::descriptionOfAction(const std::string& action,
                                                                   const AXUIElement& element) {
    std::string description;
    if (AXUIElementCopyActionDescription(element, action, description) != kAXErrorSuccess) return std::nullopt;
    return description;
}

void UIElementUtilities::performAction(const std::string& action, const AXUIElement& element) {
    (void)AXUIElementPerformAction(element, action);
}

std::optional<CFType> UIElementUtilities::valueOfAttribute(const std::string& attribute, const AXUIElement& element) {
    CFType value;
    if (AXUIElementCopyAttributeValue(element, attribute, value) != kAXErrorSuccess || value.isNull()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> UIElementUtilities::stringValueOfAttribute(const std::string& attribute,
                                                                      const AXUIElement& element) {
    const auto value = valueOfAttribute(attribute, element);
    return value ? value->string() : std::nullopt;
}

std::optional<CFNumber> UIElementUtilities::numberValueOfAttribute(const std::string& attribute,
                                                                   const AXUIElement& element) {
    const auto value = valueOfAttribute(attribute, element);
    return value ? value->number() : std::nullopt;
}

bool UIElementUtilities::canSetAttribute(const std::string& attribute, const AXUIElement& element) {
    bool settable = false;
    if (AXUIElementIsAttributeSettable(element, attribute, settable) != kAXErrorSuccess) return false;
    return settable;
}

void UIElementUtilities::setStringValue(const std::string& text, const std::string& attribute,
                                        const AXUIElement& element) {
    if (attribute.empty()) return;
    const auto current = valueOfAttribute(attribute, element);
    if (!current) return;
    std::optional<CFType> next;
    if (const auto* ax = current->getIf<AXValue>()) {
        switch (ax->type()) {
            case kAXValueCGPointType: {
                float x = 0, y = 0;
                cScan(text, "x=%g y=%g", &x, &y);
                next = AXValueCreate(kAXValueCGPointType, CGPoint{x, y}).value();
                break;
            }
            case kAXValueCGSizeType: {
                float w = 0, h = 0;
                cScan(text, "w=%g h=%g", &w, &h);
                next = AXValueCreate(kAXValueCGSizeType, CGSize{w, h}).value();
                break;
            }
            case kAXValueCGRectType: {
                float x = 0, y = 0, w = 0, h = 0;
                cScan(text, "x=%g y=%g w=%g h=%g", &x, &y, &w, &h);
                next = AXValueCreate(kAXValueCGRectType, CGRect(x, y, w, h)).value();
                break;
            }
            case kAXValueCFRangeType: {
                long location = 0, length = 0;
                cScan(text, "pos=%ld len=%ld", &location, &length);
                next = AXValueCreate(kAXValueCFRangeType, CFRange{location, length}).value();
                break;
            }
            default:
                break;
        }
    } else if (current->getIf<std::string>()) {
        next = CFType(text);
    } else if (current->getIf<CFNumber>() || current->getIf<bool>()) {
        float number = 0;
        cScan(text, "%g", &number);
        next = CFType(static_cast<double>(number));
    }
    if (next) (void)AXUIElementSetAttributeValue(element, attribute, *next);
}

void UIElementUtilities::setNumberValue(const CFNumber& number, const std::string& attribute,
                                        const AXUIElement& element) {
    (void)AXUIElementSetAttributeValue(element, attribute, CFType(number));
}

std::optional<AXUIElement> UIElementUtilities::parentOfUIElement(const AXUIElement& element) {
    const auto value = valueOfAttribute(NSAccessibilityParentAttribute, element);
    return value ? value->element() : std::nullopt;
}

std::optional<std::string> UIElementUtilities::roleOfUIElement(const AXUIElement& element) {
    return stringValueOfAttribute(NSAccessibilityRoleAttribute, element);
}

std::optional<std::string> UIElementUtilities::titleOfUIElement(const AXUIElement& element) {
    return stringValueOfAttribute(NSAccessibilityTitleAttribute, element);
}

bool UIElementUtilities::isApplicationUIElement(const AXUIElement& element) {
    return roleOfUIElement(element) == std::optional<std::string>(NSAccessibilityApplicationRole);
}

CGPoint UIElementUtilities::carbonScreenPointFromCocoaScreenPoint(CGPoint point) {
    // Global top-left coordinates count from the primary screen, whichever screen holds the point.
    const auto screens = NSScreen::screens();
    if (screens.empty() || !NSScreen::containing(point)) return CGPoint{0, 0};
    return CGPoint{point.x, screens.front().frame().size.height - point.y - 1.0};
}

CGRect UIElementUtilities::flippedScreenBounds(const CGRect& rect) { return NSScreen::flipped(rect); }

CGRect UIElementUtilities::frameOfUIElement(const AXUIElement& element) {
    const auto origin = geometryOf<CGPoint>(NSAccessibilityPositionAttribute, element);
    if (!origin) return CGRect();
    const auto size = geometryOf<CGSize>(NSAccessibilitySizeAttribute, element);
    if (!size) return CGRect();
    return flippedScreenBounds(CGRect(*origin, *size));
}

CGPoint UIElementUtilities::originOfUIElement(const AXUIElement& element) {
    return geometryOf<CGPoint>(NSAccessibilityPositionAttribute, element).value_or(CGPoint{});
}

CGSize UIElementUtilities::sizeOfUIElement(const AXUIElement& element) {
    return geometryOf<CGSize>(NSAccessibilitySizeAttribute, element).value_or(CGSize{});
}

std::string UIElementUtilities::stringDescriptionOfAXValue(const AXValue& value, bool beingVerbose) {
    switch (value.type()) {
        case kAXValueCGPointType: {
            const auto p = *AXValueGetValue<CGPoint>(value);
            return beingVerbose ? cFormat("<AXPointValue x=%g y=%g>", p.x, p.y) : cFormat("x=%g y=%g", p.x, p.y);
        }
        case kAXValueCGSizeType: {
            const auto s = *AXValueGetValue<CGSize>(value);
            return beingVerbose ? cFormat("<AXSizeValue w=%g h=%g>", s.width, s.height)
                                : cFormat("w=%g h=%g", s.width, s.height);
        }
        case kAXValueCGRectType: {
            const auto r = *AXValueGetValue<CGRect>(value);
            return beingVerbose ? cFormat("<AXRectValue  x=%g y=%g w=%g h=%g>", r.origin.x, r.origin.y, r.size.width,
                                          r.size.height)
                                : cFormat("x=%g y=%g w=%g h=%g", r.origin.x, r.origin.y, r.size.width, r.size.height);
        }
        case kAXValueCFRangeType: {
            const auto r = *AXValueGetValue<CFRange>(value);
            const long location = static_cast<long>(r.location);
            const long length = static_cast<long>(r.length);
            return beingVerbose ? cFormat("<AXRangeValue pos=%ld len=%ld>", location, length)
                                : cFormat("pos=%ld len=%ld", location, length);
        }
        default:
            return "AXValue???";
    }
}

std::optional<std::string> UIElementUtilities::descriptionOfValue(const std::optional<CFType>& value,
                                                                  bool beingVerbose) {
    if (!value) return std::nullopt;
    if (const auto* ax = value->getIf<AXValue>()) return stringDescriptionOfAXValue(*ax, beingVerbose);
    if (const auto* array = value->getIf<CFArray>()) return cFormat("<array of size %lu>", array->size());
    if (const auto* element = value->getIf<AXUIElement>()) {
        if (const auto role = roleOfUIElement(*element)) {
            if (const auto title = titleOfUIElement(*element)) return "<" + *role + ": \u201c" + *title + "\u201d>";
            return "<" + *role + ">";
        }
    }
    return ownDescription(*value);
}

std::vector<std::string> UIElementUtilities::lineageOfUIElement(const AXUIElement& element) {
    std::vector<std::string> lineage;
    std::optional<AXUIElement> current = element;
    while (current && static_cast<int>(lineage.size()) < kLineageLimit) {
        lineage.push_back(descriptionOfValue(CFType(*current), false).value_or(std::string()));
        current = parentOfUIElement(*current);
    }
    return {lineage.rbegin(), lineage.rend()};
}

std::string UIElementUtilities::lineageDescriptionOfUIElement(const AXUIElement& element) {
    std::string out;
    const auto lineage = lineageOfUIElement(element);
    for (std::size_t i = 0; i < lineage.size(); ++i) out += std::string(i, ' ') + lineage[i] + "\n";
    return out;
}

std::string UIElementUtilities::stringDescriptionOfUIElement(const AXUIElement& element) {
    std::string out = lineageDescriptionOfUIElement(element);
    if (const auto names = attributeNamesOfUIElement(element); names && !names->empty()) {
        out += "\nAttributes:\n";
        for (const auto& name : *names) {
            out += "   " + name + (canSetAttribute(name, element) ? " (W)" : "") + ":  \u201c" +
                   descriptionForUIElement(element, name, false).value_or(std::string()) + "\u201d\n";
        }
    }
    if (const auto actions = actionNamesOfUIElement(element); actions && !actions->empty()) {
        out += "\nActions:\n";
        for (const auto& action : *actions) {
            out += "   " + action + " - " + descriptionOfAction(action, element).value_or(std::string()) + "\n";
        }
    }
    return out;
}

std::optional<std::string> UIElementUtilities::descriptionForUIElement(const AXUIElement& element,
                                                                       const std::string& attribute,
                                                                       bool beingVerbose) {
    if (attribute == NSAccessibilityChildrenAttribute || attribute == NSAccessibilityRowsAttribute) {
        std::int64_t count = 0;
        if (AXUIElementGetAttributeValueCount(element, attribute, count) == kAXErrorSuccess) {
            return cFormat("<array of size %ld>", static_cast<long>(count));
        }
    }
    const auto value = valueOfAttribute(attribute, element);
    if (!value) return std::nullopt;
    return descriptionOfValue(value, beingVerbose);
}

std::string UIElementUtilities::descriptionOfAXDescriptionOfUIElement(const AXUIElement& element) {
    const auto value = valueOfAttribute(NSAccessibilityDescriptionAttribute, element);
    if (!value) return "No Description";
    if (const auto* s = value->getIf<std::string>(); s && s->empty()) return "No Description";
    return ownDescription(*value);
}

}  // namespace quillet
