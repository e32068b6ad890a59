// What makes the links of a label's attributed text clickable: where each link lies in the
// label, and what opening one does. The link-field label of the interface stands on these;
// link values are plain texts (light markup's targets), never URLs. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/appkit/ns_attributed_string.h"
#include "platform/geometry.h"

namespace quillet {

struct LinkTextSupport {
    LinkTextSupport() = delete;

    using LinkRectBlock = std::function<void(const std::string& link, const CGRect& rect)>;
    // Answers true when it has handled the link.
    using LinkHandler = std::function<bool(const std::string& link)>;

    // Calls the block once for every rectangle a text-valued link of `value` occupies, in the
    // label's coordinates: laid out in a private text layout the size of the title rectangle
    // (line fragment padding 2), then moved by its origin. A link that wraps gives one
    // rectangle per line. `titleRect` is asked only when the text has a link; none (a label
    // without a cell) gives no rectangles.
    static void enumerateLinkRects(const NSAttributedString& value,
                                   const std::function<std::optional<CGRect>()>& titleRect, const LinkRectBlock& block);

    // Records "TextFieldWithLinkSupport.open" with the link; then the handler may take it;
    // else the support link records its two events and opens nothing; else a link that makes
    // a URL opens in the workspace, and one that does not opens nothing.
    static void openLink(const std::string& link, const LinkHandler& customLinkHandler);

    static constexpr const char* supportLink = "TextFieldWithLinkSupport.support";
};

}  // namespace quillet
