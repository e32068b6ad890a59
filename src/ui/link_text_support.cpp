/*
 * Passes the search for link rectangles on to the shared layout function and decides what opening
 * a link does, where the first step that takes the link ends the call.
 */
#include "ui/link_text_support.h"

#include "analytics/analytics_wrapper.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/appkit/text/link_rects.h"
#include "platform/net/url.h"

namespace quillet {

void LinkTextSupport::enumerateLinkRects(const NSAttributedString& value,
                                         const std::function<std::optional<CGRect>()>& titleRect,
                                         const LinkRectBlock& block) {
    // The qualified name reaches the free function; unqualified, the call would find this member
    // again and recurse without end.
    quillet::enumerateLinkRects(value, titleRect, block);
}

void LinkTextSupport::openLink(const std::string& link, const LinkHandler& customLinkHandler) {
    AnalyticsWrapper::logEvent("TextFieldWithLinkSupport.open", AnalyticsAttributes{{"url", link}});
    // An empty handler tests false, which leads on to the default handling.
    if (customLinkHandler && customLinkHandler(link)) return;
    if (link == supportLink) {
        AnalyticsWrapper::logEvent("TRHelper.createSupportRequest");
        AnalyticsWrapper::logEvent("TextFieldWithLinkSupport.createSupportRequest");
        return;
    }
    const auto url = URL::string(link);
    if (!url) return;
    NSWorkspace::shared().openURL(*url);
}

}  // namespace quillet
