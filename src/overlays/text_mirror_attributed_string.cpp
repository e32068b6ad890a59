#include "overlays/text_mirror_attributed_string.h"

#include <algorithm>

#include "foundation/text/text_normalization.h"
#include "foundation/text/unicode.h"
#include "overlays/overlay_settings.h"
#include "overlays/text_mirror_lines.h"
#include "platform/appkit/ns_appearance.h"
#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_paragraph_style.h"

namespace quillet {

namespace {

constexpr CGFloat kLargestMirrorFontSize = 16;

std::int64_t utf16Length(const std::string& text) { return static_cast<std::int64_t>(unicode::utf16Length(text)); }

}  // namespace

NSFont textMirrorFont(const std::optional<CursorAttributes::TypingAttributes>& typingAttributes) {
    const NSFont fallback = NSFont::systemFont(NSFont::systemFontSize());
    if (!typingAttributes || !typingAttributes->font) return fallback;
    const NSFont& font = *typingAttributes->font;
    const CGFloat size = std::clamp(font.pointSize(), NSFont::systemFontSize(), kLargestMirrorFontSize);
    const std::uint32_t upright =
        font.fontDescriptor().symbolicTraits() & ~(NSFontDescriptor::boldTrait | NSFontDescriptor::italicTrait);
    // Without the weight the descriptor carries, the rebuilt font is regular.
    const auto rebuilt = NSFont::fontWithDescriptor(
        NSFontDescriptor::fontDescriptorWithName(font.fontName()).withSymbolicTraits(upright), size);
    return rebuilt.value_or(fallback);
}

TextMirrorContent textMirrorContent(const CursorAttributes& attributes, const std::optional<std::string>& completion,
                                    std::int64_t lineCount) {
    const std::optional<std::string> selection =
        attributes.selectedText ? std::optional<std::string>(normalizedForPrompt(*attributes.selectedText))
                                : std::nullopt;
    const std::string before = lastLines(lineCount, attributes.textUpToCursorSanitized);
    const std::optional<std::string> selectionPart =
        selection ? std::optional<std::string>(firstLines(lineCount, *selection)) : std::nullopt;
    const std::optional<std::string> completionPart =
        completion ? std::optional<std::string>(firstLines(lineCount, *completion)) : std::nullopt;
    const std::string after = firstLines(lineCount, attributes.textAfterCursorSanitized);

    // After the selection (also an empty one), before the completion.
    std::int64_t cursorPosition = utf16Length(before);
    if (selectionPart) cursorPosition += utf16Length(*selectionPart);

    NSParagraphStyle paragraph;
    paragraph.lineBreakMode = NSLineBreakMode::byWordWrapping;
    paragraph.baseWritingDirection = attributes.isRTL ? NSWritingDirection::rightToLeft : NSWritingDirection::natural;
    // The system's text colour, not the field's own.
    const NSAttributedString::Attributes base{
        {NSAttributedString::NSFontAttributeName, textMirrorFont(attributes.typingAttributes)},
        {NSAttributedString::NSForegroundColorAttributeName, NSColor::textColor()},
        {NSAttributedString::NSParagraphStyleAttributeName, paragraph}};

    NSMutableAttributedString text;
    text.append(before, base);
    if (selectionPart && !selectionPart->empty()) {
        NSAttributedString::Attributes selected = base;
        selected[NSAttributedString::NSBackgroundColorAttributeName] = *NSColor::system("selectedTextBackground");
        text.append(*selectionPart, selected);
    }
    if (completionPart && !completionPart->empty()) {
        NSAttributedString::Attributes faded = base;
        faded[NSAttributedString::NSForegroundColorAttributeName] =
            NSColor::fromCGColor(withSuggestionAlpha(NSColor::textColor()).cgColor());
        text.append(*completionPart, faded);
    }
    text.append(after, base);
    return TextMirrorContent{text, cursorPosition};
}

}  // namespace quillet
