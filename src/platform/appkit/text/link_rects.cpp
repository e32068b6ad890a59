/*
 * Goes over the link attribute twice: a first pass stops at the first link found, and only then is
 * the text laid out privately at the title's size, so that a second pass can ask the layout for
 * each link's rectangles.
 */
#include "platform/appkit/text/link_rects.h"

#include <memory>
#include <variant>

#include "platform/appkit/ns_layout_manager.h"

namespace quillet {

namespace {

constexpr const char* kLink = NSAttributedString::NSLinkAttributeName;

// The link's text when the value is one; links of other kinds are not ours to open.
const std::string* linkText(const NSAttributedString::Value* value) {
    return value ? std::get_if<std::string>(value) : nullptr;
}

}  // namespace

void enumerateLinkRects(const NSAttributedString& value, const std::function<std::optional<CGRect>()>& titleRect,
                        const LinkRectBlock& block) {
    const NSRange whole{0, value.length()};
    bool hasLink = false;
    // A link of either kind ends this scan, so a text whose links hold no string still asks for
    // the title.
    value.enumerateAttribute(kLink, whole, [&](const NSAttributedString::Value* link, NSRange, bool& stop) {
        if (link) hasLink = stop = true;
    });
    if (!hasLink) return;
    const auto title = titleRect();
    if (!title) return;

    NSTextStorage storage;
    auto layoutManager = std::make_shared<NSLayoutManager>();
    auto container = std::make_shared<NSTextContainer>(title->size);
    container->setLineFragmentPadding(2.0);
    layoutManager->addTextContainer(container);
    storage.addLayoutManager(layoutManager);
    storage.setAttributedString(value);

    value.enumerateAttribute(kLink, whole, [&](const NSAttributedString::Value* link, NSRange range, bool&) {
        const std::string* text = linkText(link);
        if (!text) return;
        // The layout knows nothing of the title's place: a rectangle at x 2 under a title at x 10
        // is reported at 12.
        layoutManager->enumerateEnclosingRects(range, *container, [&](CGRect rect, bool&) {
            block(*text, CGRect(rect.origin.x + title->origin.x, rect.origin.y + title->origin.y, rect.size.width,
                                rect.size.height));
        });
    });
}

}  // namespace quillet
