// TextFieldAccessibilityInfo: the facts by which the typing history recognises a text field
// it saw before (its frame and its window's, the identifiers web content and accessibility
// give it). The completion manager fills it when it starts observing a field.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace quillet {

struct TextFieldAccessibilityInfo {
    CGRect textFieldFrame;  // on the screen, in points
    std::optional<CGRect> windowFrame;
    std::optional<std::string> domIdentifier;
    std::optional<std::vector<std::string>> domClassList;
    std::optional<std::string> accessibilityIdentifier;

    // The field covers at least 90 % of its window's width and 85 % of its height (both
    // frames larger than one point each way): an editor that is the whole window.
    bool fillsWindow() const;

    friend bool operator==(const TextFieldAccessibilityInfo&, const TextFieldAccessibilityInfo&) = default;
};

}  // namespace quillet
