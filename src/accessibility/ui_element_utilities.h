// UIElementUtilities: the program's thin layer over the accessibility calls and the screen
// list. Every attribute read of another application's element goes through
// valueOfAttribute or one of its neighbours; every frame conversion through
// frameOfUIElement and flippedScreenBounds. No member keeps state, raises or logs: a failed
// call gives the member's failure value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility/ax_ui_element.h"
#include "platform/accessibility/cf_type.h"
#include "platform/geometry.h"

namespace quillet {

class UIElementUtilities {
public:
    UIElementUtilities() = delete;

    // Upward walks stop after this many elements, whatever the tree answers.
    static constexpr int kLineageLimit = 50;

    static std::int32_t processIdentifierOfUIElement(const AXUIElement& element);
    static std::uint32_t windowIDOfUIElement(const AXUIElement& element);
    static std::optional<std::vector<std::string>> attributeNamesOfUIElement(const AXUIElement& element);
    static std::optional<std::vector<std::string>> actionNamesOfUIElement(const AXUIElement& element);
    static std::optional<std::string> descriptionOfAction(const std::string& action, const AXUIElement& element);
    static void performAction(const std::string& action, const AXUIElement& element);

    static std::optional<CFType> valueOfAttribute(const std::string& attribute, const AXUIElement& element);
    static std::optional<std::string> stringValueOfAttribute(const std::string& attribute, const AXUIElement& element);
    static std::optional<CFNumber> numberValueOfAttribute(const std::string& attribute, const AXUIElement& element);
    static bool canSetAttribute(const std::string& attribute, const AXUIElement& element);
    // Parses the text after the kind of the attribute's current value (C locale).
    static void setStringValue(const std::string& text, const std::string& attribute, const AXUIElement& element);
    static void setNumberValue(const CFNumber& number, const std::string& attribute, const AXUIElement& element);

    static std::optional<AXUIElement> parentOfUIElement(const AXUIElement& element);
    static std::optional<std::string> roleOfUIElement(const AXUIElement& element);
    static std::optional<std::string> titleOfUIElement(const AXUIElement& element);
    static bool isApplicationUIElement(const AXUIElement& element);

    // AppKit point to top-left point: (x, H - y - 1) with H the primary screen's height,
    // (0, 0) for a point on no screen.
    static CGPoint carbonScreenPointFromCocoaScreenPoint(CGPoint point);
    static CGRect flippedScreenBounds(const CGRect& rect);
    // In AppKit coordinates; the zero rectangle unless position and size are a point and a
    // size with finite components.
    static CGRect frameOfUIElement(const AXUIElement& element);
    static CGPoint originOfUIElement(const AXUIElement& element);
    static CGSize sizeOfUIElement(const AXUIElement& element);

    static std::string stringDescriptionOfAXValue(const AXValue& value, bool beingVerbose);
    static std::optional<std::string> descriptionOfValue(const std::optional<CFType>& value, bool beingVerbose);
    // Outermost ancestor first, the element last; at most kLineageLimit entries.
    static std::vector<std::string> lineageOfUIElement(const AXUIElement& element);
    static std::string lineageDescriptionOfUIElement(const AXUIElement& element);
    static std::string stringDescriptionOfUIElement(const AXUIElement& element);
    static std::optional<std::string> descriptionForUIElement(const AXUIElement& element, const std::string& attribute,
                                                              bool beingVerbose);
    static std::string descriptionOfAXDescriptionOfUIElement(const AXUIElement& element);
};

}  // namespace quillet
