/*
 * Turns light markup into one immutable text element: font, colour and paragraph style form a base
 * attribute set, the markup parser works from that base, and its result is wrapped with the shared
 * text properties.
 */
#include "onboarding/pages/page_text_element.h"

#include "platform/appkit/ns_paragraph_style.h"
#include "ui/light_markdown.h"

namespace quillet {

std::shared_ptr<const TextElement> pageTextElement(std::string_view markup, CGFloat size, const NSColor& color,
                                                   CGFloat paragraphSpacing,
                                                   std::optional<NSStackView::Gravity> gravity,
                                                   CGFloat lineHeightMultiple) {
    NSParagraphStyle paragraph;
    paragraph.alignment = NSTextAlignment::left;
    paragraph.lineBreakMode = NSLineBreakMode::byWordWrapping;
    paragraph.paragraphSpacing = paragraphSpacing;
    paragraph.lineHeightMultiple = lineHeightMultiple;
    // The paragraph style is filled in before it enters this set, which is the only route by which
    // alignment, wrapping and spacing reach the text.
    const NSAttributedString::Attributes base{
        {NSAttributedString::NSFontAttributeName, NSFont::monospacedDigitSystemFont(size, NSFont::Weight::regular())},
        {NSAttributedString::NSForegroundColorAttributeName, color},
        {NSAttributedString::NSParagraphStyleAttributeName, paragraph},
    };
    // An empty gravity is passed on as empty, with no default chosen here.
    return std::make_shared<const TextElement>(fromLightMarkdown(base, markup), kTextElementProperties, gravity);
}

}  // namespace quillet
