/*
 * Joins host, path and campaign values into an https link as they are, without percent-encoding,
 * and uses such links to complete a bracketed phrase in a text.
 */
#include "preferences/urlcommands/web_link.h"

#include "preferences/urlcommands/url_command.h"

namespace quillet {

std::optional<std::string> productWebLink(std::string_view host, std::string_view path, const WebLinkCampaign& query,
                                          std::string_view fragment) {
    if (host.empty()) return std::nullopt;
    std::string link = "https://";
    link += host;
    link += path;
    link += "?utm_source=";
    link += query.source;
    link += "&utm_medium=";
    link += query.medium;
    link += "&utm_campaign=";
    link += query.campaign;
    if (!fragment.empty()) {
        link += '#';
        link += fragment;
    }
    return link;
}

std::optional<std::string> productWebLink(std::string_view path, const WebLinkCampaign& query,
                                          std::string_view fragment) {
    // The string from webHost() lives until the full expression ends, so the host view stays valid
    // throughout the call.
    return productWebLink(URLCommand::webHost(), path, query, fragment);
}

std::string linkingBracketedPhrase(std::string text, std::string_view path, const WebLinkCampaign& query) {
    const auto open = text.find('['), close = text.find(']');
    if (open == std::string::npos || close == std::string::npos || close < open) return text;
    if (const auto link = productWebLink(path, query)) return text.insert(close + 1, "(" + *link + ")");
    // The closing bracket goes first: in "See [help]" they are at 4 and 9, and erasing 4 first
    // would move the other to 8.
    text.erase(close, 1);
    return text.erase(open, 1);
}

}  // namespace quillet
