// The typing attributes at the caret: the font of the character before the caret corrected by
// the document zoom, the emoji look-back, the text colour; and Word's fonts, default font and
// caret rectangle.
#include <charconv>
#include <filesystem>
#include <system_error>

#include "accessibility/ax_ui_element_extension.h"
#include "accessibility/ui_element_utilities.h"
#include "fieldcontext/caret_fonts.h"
#include "fieldcontext/cursor_attributes.h"
#include "fieldcontext/font_size_bounds.h"
#include "fieldcontext/one_time_value.h"
#include "fieldcontext/outside_text_values.h"
#include "fieldcontext/typing_attribute_customizer.h"
#include "platform/accessibility/ax_names.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/appkit/text/ct_font_manager.h"

namespace quillet {

namespace {

constexpr int kEmojiLookBack = 9;
constexpr double kWordPointScale = 0.75;
constexpr double kWordDefaultPixelSize = 13.333333333333334;  // 10 points at 100 %
constexpr double kWordRejectMargin = 20;

std::string_view trimmed(std::string_view text) {
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<double> zoomFromTexts(const std::vector<AXUIElement>& elements, const std::string& attribute,
                                    bool fromLast) {
    const auto tryOne = [&](const AXUIElement& e) -> std::optional<double> {
        const auto text = stringAttribute(e, attribute);
        return text ? CursorAttributes::parseZoomPercentage(*text) : std::nullopt;
    };
    if (fromLast) {
        for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
            if (auto zoom = tryOne(*it)) return zoom;
        }
    } else {
        for (const auto& e : elements) {
            if (auto zoom = tryOne(e)) return zoom;
        }
    }
    return std::nullopt;
}

std::vector<AXUIElement> windowChildren(const AXUIElement& element) {
    const auto w = window(element);
    return w ? children(*w) : std::vector<AXUIElement>{};
}

OneTimeValue<bool>& wordFontRegistration() {
    static OneTimeValue<bool> value([] {
        if (NSFont::fontWithName("Aptos", 12)) return true;
        const auto url = NSWorkspace::shared().urlForApplication("com.microsoft.Word");
        if (!url) return false;
        std::error_code error;
        std::vector<std::filesystem::path> files;
        std::filesystem::directory_iterator it(std::filesystem::path(*url) / "Contents/Resources/DFonts", error);
        if (error) return false;
        for (const auto& entry : it) {
            if (entry.path().filename().string().starts_with("Aptos")) files.push_back(entry.path());
        }
        if (files.empty()) return false;
        CTFontManagerRegisterFontURLs(files, CTFontManagerScope::process, true);
        return NSFont::fontWithName("Aptos", 12).has_value();
    });
    return value;
}

// "Aptos" at Word's default size for the zoom, or the system font of that size.
NSFont wordDefaultFont(const AXUIElement& element) {
    const auto zoom = CursorAttributes::wordZoomFactor(element);
    CursorAttributes::registerWordFonts();
    double size = kWordPointScale * zoom.value_or(1.0) * kWordDefaultPixelSize;
    if (!isUsableFontSize(size)) size = kWordPointScale * kWordDefaultPixelSize;
    if (auto aptos = NSFont::fontWithName("Aptos", size)) return *aptos;
    return NSFont::systemFont(size);
}

}  // namespace

namespace detail {
void resetWordFontRegistration() { wordFontRegistration().reset(); }
}  // namespace detail

const std::unordered_set<std::string>& CursorAttributes::iWorkBundleIdentifiers() {
    static const std::unordered_set<std::string> identifiers = {"com.apple.iWork.Pages",   "com.apple.iWork.Keynote",
                                                                "com.apple.iWork.Numbers", "com.apple.Pages",
                                                                "com.apple.Keynote",       "com.apple.Numbers"};
    return identifiers;
}

const std::unordered_set<std::string>& CursorAttributes::wordBundleIdentifiers() {
    static const std::unordered_set<std::string> identifiers = {"com.microsoft.Word"};
    return identifiers;
}

std::optional<double> CursorAttributes::parseZoomPercentage(std::string_view text) {
    if (text.empty() || text.back() != '%') return std::nullopt;
    const auto value = parseDecimal(trimmed(text.substr(0, text.size() - 1)));
    if (!value) return std::nullopt;
    const double zoom = *value / 100;
    if (!isUsableZoomFactor(zoom)) return std::nullopt;
    return zoom;
}

std::optional<AXUIElement> CursorAttributes::firstChildWithRole(std::string_view role,
                                                                const std::vector<AXUIElement>& elements) {
    for (const auto& e : elements) {
        if (quillet::role(e) == role) return e;
    }
    return std::nullopt;
}

std::optional<double> CursorAttributes::wordZoomFactor(const AXUIElement& element) {
    const auto group = firstChildWithRole(NSAccessibilityGroupRole, windowChildren(element));
    if (!group) return std::nullopt;
    return zoomFromTexts(children(*group), NSAccessibilityTitleAttribute, true);
}

bool CursorAttributes::registerWordFonts() { return wordFontRegistration().get(); }

std::optional<double> CursorAttributes::documentZoomFactor(const AXUIElement& element,
                                                           std::string_view bundleIdentifier) {
    const std::string identifier(bundleIdentifier);
    if (iWorkBundleIdentifiers().count(identifier)) {
        const auto toolbar = firstChildWithRole(NSAccessibilityToolbarRole, windowChildren(element));
        if (!toolbar) return std::nullopt;
        return zoomFromTexts(children(*toolbar), NSAccessibilityValueAttribute, false);
    }
    if (wordBundleIdentifiers().count(identifier)) {
        const auto zoom = wordZoomFactor(element);
        registerWordFonts();
        return zoom;
    }
    if (bundleIdentifier == libreOfficeBundleIdentifier) {
        const auto items = windowChildren(element);
        for (std::size_t i = items.size(); i-- > 0;) {
            if (subrole(items[i]) != NSAccessibilityCloseButtonSubrole) continue;
            if (i == 0) return std::nullopt;
            return zoomFromTexts(children(items[i - 1]), NSAccessibilityValueAttribute, true);
        }
    }
    return std::nullopt;
}

std::optional<CursorAttributes::TypingAttributes> CursorAttributes::typingAttributesAtCaret(
    const NSAttributedString& attributedString, const AXUIElement& element,
    const std::optional<CFType>& styleQueryParameter, std::string_view bundleIdentifier) {
    const std::int64_t length = attributedString.length();
    if (length < 1) return std::nullopt;
    const auto zoom = documentZoomFactor(element, bundleIdentifier);
    std::optional<NSFont> font =
        caretFont(attributedString, length - 1, bundleIdentifier, zoom, styleQueryParameter, element);
    if (font && font->fontName().find("EmojiUI") != std::string::npos) {
        for (int k = 1; k <= kEmojiLookBack; ++k) {
            const std::int64_t index = length - 1 - k;
            if (index < 0) break;
            auto earlier = caretFont(attributedString, index, bundleIdentifier, zoom);
            if (earlier && earlier->fontName().find("EmojiUI") == std::string::npos) {
                font = std::move(earlier);
                break;
            }
        }
    }
    TypingAttributes attributes;
    attributes.font = std::move(font);
    if (const auto* color = attributedString.attribute(kAXForegroundColorTextAttribute, length - 1)) {
        if (const auto* cg = std::get_if<CGColor>(color)) attributes.textColor = NSColor::fromCGColor(*cg);
    }
    return attributes;
}

std::optional<CGRect> CursorAttributes::wordCaretRect(const AXUIElement& element, std::string_view bundleIdentifier,
                                                      const CGRect& caretRect) {
    if (bundleIdentifier != "com.microsoft.Word") return std::nullopt;
    const auto bounds = boundsForRange(element, AXValue(CFRange{0, 1}));
    if (!bounds || !(bounds->size.height > 0)) return std::nullopt;
    const auto zoom = wordZoomFactor(element);
    const double scale = kWordPointScale * zoom.value_or(1.0);
    const CGPoint origin = UIElementUtilities::originOfUIElement(element);
    const CGSize size = UIElementUtilities::sizeOfUIElement(element);
    const CGRect frame(origin.x, origin.y, size.width, size.height);
    const CGRect result(frame.minX() + scale * caretRect.minX() + 2.0,
                        frame.minY() + scale * ((bounds->minY() + 3.0) - caretRect.minY()), scale * caretRect.width(),
                        scale * caretRect.height());
    if (!result.intersects(frame.insetBy(-kWordRejectMargin, -kWordRejectMargin))) return std::nullopt;
    return result;
}

std::optional<CGRect> CursorAttributes::wordCaretLineRect(const AXUIElement& element, std::string_view bundleIdentifier,
                                                          const CGRect& caretRect) {
    auto rect = wordCaretRect(element, bundleIdentifier, caretRect);
    if (!rect) return std::nullopt;
    const NSFont font = wordDefaultFont(element);
    rect->size.height = font.ascender() - font.descender() + font.leading();
    return rect;
}

std::optional<CursorAttributes::TypingAttributes> CursorAttributes::wordDefaultTypingAttributes(
    const std::optional<TypingAttributes>& attributes, const AXUIElement& element) {
    if (attributes && attributes->font) return attributes;
    TypingAttributes out;
    out.font = wordDefaultFont(element);
    if (attributes) out.textColor = attributes->textColor;
    return out;
}

}  // namespace quillet
