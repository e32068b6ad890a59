// Appearance: the program's shared look, values computed once on first use and kept for the
// life of the process. Each group is a scope of its own.
#pragma once

#include <optional>
#include <string_view>

#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_font.h"

namespace quillet {

struct Appearance {
    Appearance() = delete;

    struct colors {
        colors() = delete;

        // Dynamic platform colours: they follow the light or dark appearance by themselves.
        static const NSColor& accent();
        static const NSColor& link();
        static const NSColor& background();
        static const NSColor& secondaryText();
        static const NSColor& primaryText();
        static const NSColor& inputText();

        // Named colours the bundle must ship; a missing one stops the program naming it.
        static const NSColor& onboardingTextFieldBorder();
        static const NSColor& onboardingTextFieldBackground();
        static const NSColor& onboardingTextFieldErrorBackground();
        static const NSColor& onboardingVideoBorder();
        static const NSColor& onboardingHighlightRow();
        static const NSColor& onboardingHighlightFocusBackground();
        // Optional in the bundle.
        static const std::optional<NSColor>& pageIndicator();
        // The very object accent() gives.
        static const NSColor& pageIndicatorCurrent();
        // The named colour, else the secondary label colour.
        static const NSColor& secondaryLabelForAttributedString();

        // The asset names of the colours above that the bundle must hold.
        static constexpr std::string_view requiredNames[] = {
            "onboarding_text_field_border",
            "onboarding_text_field_background",
            "onboarding_text_field_error_background",
            "onboarding_video_border",
            "onboarding_highlight_row",
            "onboarding_highlight_focus_bg",
        };
        static constexpr std::string_view pageIndicatorName = "page_indicator_color";
        static constexpr std::string_view secondaryLabelForAttributedStringName = "secondaryLabelForAttributedString";

        // The bundle's colour of that name; stops the program, naming the colour, when the
        // bundle has none.
        static NSColor requiredNamed(std::string_view name);

        // Six hexadecimal digits after an optional "#" (as other applications' configuration
        // files write colours) as an opaque sRGB colour; none for anything else. The digits
        // parse as an unsigned number does, so one leading "+" is taken, and "-" only before
        // zeros.
        static std::optional<NSColor> fromHex(std::string_view text);
    };

    struct opacity {
        opacity() = delete;
        // The opacity of suggestion text: the stored double, read once; 0.5 when the store
        // holds no double.
        static double completionText();
    };

    struct fonts {
        fonts() = delete;
        // Points added to the system font size: the stored double, read once; 0 when unset.
        static double sizeAdjustment();
        // The system font size plus the adjustment.
        static double size();
        // The system font with monospaced digits at size(), regular weight.
        static const NSFont& regular();
    };
};

}  // namespace quillet
