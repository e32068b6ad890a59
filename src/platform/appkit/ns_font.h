// NSFont: a font as an immutable value (name, family, point size, weight, fixed pitch), equal
// to another font with the same values whoever made it. Fonts read from other applications
// are made directly from what those applications report.
#pragma once

#include <string>

#include "platform/geometry.h"

namespace quillet {

class NSFont {
public:
    // The weight trait, with the platform's values (regular 0, bold 0.4).
    struct Weight {
        double rawValue = 0;
        static constexpr Weight ultraLight() { return {-0.8}; }
        static constexpr Weight thin() { return {-0.6}; }
        static constexpr Weight light() { return {-0.4}; }
        static constexpr Weight regular() { return {0}; }
        static constexpr Weight medium() { return {0.23}; }
        static constexpr Weight semibold() { return {0.3}; }
        static constexpr Weight bold() { return {0.4}; }
        static constexpr Weight heavy() { return {0.56}; }
        static constexpr Weight black() { return {0.62}; }
        friend bool operator==(const Weight&, const Weight&) = default;
    };

    NSFont(std::string fontName, std::string familyName, CGFloat pointSize, Weight weight = Weight::regular(),
           bool isFixedPitch = false)
        : fontName_(std::move(fontName)),
          familyName_(std::move(familyName)),
          pointSize_(pointSize),
          weight_(weight),
          isFixedPitch_(isFixedPitch) {}

    const std::string& fontName() const { return fontName_; }
    const std::string& familyName() const { return familyName_; }
    CGFloat pointSize() const { return pointSize_; }
    Weight weight() const { return weight_; }
    bool isFixedPitch() const { return isFixedPitch_; }

    // The same font at another size.
    NSFont withSize(CGFloat pointSize) const {
        NSFont copy = *this;
        copy.pointSize_ = pointSize;
        return copy;
    }

    friend bool operator==(const NSFont&, const NSFont&) = default;

private:
    std::string fontName_;
    std::string familyName_;
    CGFloat pointSize_;
    Weight weight_;
    bool isFixedPitch_;
};

}  // namespace quillet
