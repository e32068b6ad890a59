/*
 * Hands each font file to FontRegistry, which keeps the names found in it; the scope is not
 * consulted.
 */
#include "platform/appkit/text/ct_font_manager.h"

#include "platform/appkit/text/font_registry.h"

namespace quillet {

bool CTFontManagerRegisterFontURLs(const std::vector<std::filesystem::path>& fontURLs, CTFontManagerScope,
                                   bool enabled) {
    if (!enabled) return false;
    bool all = true;
    // The call stands before && so that one failed file does not keep the later ones from being
    // registered.
    for (const auto& url : fontURLs) all = FontRegistry::registerFontFile(url) && all;
    return all;
}

}  // namespace quillet
