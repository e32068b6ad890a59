// Links into the product's website: "https://" + the web host, a path, the campaign query and
// an optional fragment. Made at each call so that they follow the host a test sets; a build
// without a web host has no links.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet {

struct WebLinkCampaign {
    std::string_view source;
    std::string_view medium;
    std::string_view campaign;
};

// None when there is no web host. The path starts with "/"; an empty fragment adds none.
std::optional<std::string> productWebLink(std::string_view path, const WebLinkCampaign& query,
                                          std::string_view fragment = {});
// The same over a host given by the caller.
std::optional<std::string> productWebLink(std::string_view host, std::string_view path, const WebLinkCampaign& query,
                                          std::string_view fragment);

// A page's text with its one bracketed phrase written as a Markdown link to the path, or with
// the brackets dropped in a build without a web host. A text without a closed pair is kept.
std::string linkingBracketedPhrase(std::string text, std::string_view path, const WebLinkCampaign& query);

}  // namespace quillet
