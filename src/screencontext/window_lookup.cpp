#include <cmath>
#include <cstdlib>
#include <limits>

#include "accessibility/ax_ui_element_extension.h"
#include "accessibility/ui_element_utilities.h"
#include "diagnostics/logging/log.h"
#include "platform/accessibility/ax_names.h"
#include "preferences/preference_observer.h"
#include "screencontext/text_field_context_capture.h"

namespace quillet {

namespace {

using Capture = TextFieldContextCapture;
using Description = PropertyList::Dictionary;

// Geometry within this many points matches.
constexpr std::int64_t kGeometryTolerance = 9;

void note(const char* step) {
    if (Capture::verboseScreenshotLogging().value()) Log::log(LogLevel::info, step);
}

template <class T>
std::optional<T> entry(const Description& description, std::string_view key) {
    const auto found = description.find(key);
    if (found == description.end()) return std::nullopt;
    return found->second.as<T>();
}

std::optional<Description> firstWithNumber(const std::vector<Description>& descriptions, std::uint32_t number) {
    for (const auto& description : descriptions) {
        if (entry<std::uint32_t>(description, Capture::kWindowNumberKey) == number) return description;
    }
    return std::nullopt;
}

// Toward zero; none for what is not finite or would not fit.
std::optional<std::int64_t> truncated(double value) {
    if (!std::isfinite(value) || std::fabs(value) >= 9.0e15) return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(value));
}

bool within(std::int64_t a, std::int64_t b) { return std::llabs(a - b) <= kGeometryTolerance; }

}  // namespace

bool TextFieldContextCapture::windowInfoMatches(const PropertyList::Dictionary& description, const std::string& title,
                                                double x, double y, double width, double height) {
    const auto bounds = entry<Description>(description, kWindowBoundsKey);
    const auto name = entry<std::string>(description, kWindowNameKey);
    if (!bounds || !name) return false;
    const auto bx = entry<std::int64_t>(*bounds, "X");
    const auto by = entry<std::int64_t>(*bounds, "Y");
    const auto bw = entry<std::int64_t>(*bounds, "Width");
    const auto bh = entry<std::int64_t>(*bounds, "Height");
    if (!bx || !by || !bw || !bh) return false;
    const auto ix = truncated(x), iy = truncated(y), iw = truncated(width), ih = truncated(height);
    if (!ix || !iy || !iw || !ih) return false;
    const bool position = within(*ix, *bx) && within(*iy, *by);
    const bool size = within(*iw, *bw) && within(*ih, *bh);
    // An untitled accessibility window may match any name.
    if (*name == title) return position && size;
    return position && size && title.empty();
}

std::optional<PropertyList::Dictionary> TextFieldContextCapture::findWindowInfo(
    const std::vector<PropertyList::Dictionary>& descriptions, const AXUIElement& element) {
    if (const std::uint32_t own = UIElementUtilities::windowIDOfUIElement(element); own != 0) {
        if (auto found = firstWithNumber(descriptions, own)) {
            note("Screen context: window found by the element's window number");
            return found;
        }
        note("Screen context: no window with the element's window number");
    }
    const auto window = anyAsAXUIElement(UIElementUtilities::valueOfAttribute(NSAccessibilityWindowAttribute, element));
    if (window) {
        if (const std::uint32_t number = UIElementUtilities::windowIDOfUIElement(*window); number != 0) {
            if (auto found = firstWithNumber(descriptions, number)) {
                note("Screen context: window found by the window element's number");
                return found;
            }
            note("Screen context: no window with the window element's number");
        }
        const CGPoint origin = UIElementUtilities::originOfUIElement(*window);
        const CGSize size = UIElementUtilities::sizeOfUIElement(*window);
        const std::string title =
            UIElementUtilities::stringValueOfAttribute(NSAccessibilityTitleAttribute, *window).value_or("");
        for (const auto& description : descriptions) {
            if (windowInfoMatches(description, title, origin.x, origin.y, size.width, size.height)) {
                note("Screen context: window found by its title and geometry");
                return description;
            }
        }
        note("Screen context: no window matches the title and geometry");
    }
    if (descriptions.empty()) return std::nullopt;
    note("Screen context: taking the frontmost window of the application");
    return descriptions.front();
}

}  // namespace quillet
