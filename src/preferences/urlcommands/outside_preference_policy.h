// Which preferences a URL from outside (a web link, another application's URL) may change.
#pragma once

#include <string_view>

namespace quillet {

struct OutsidePreferencePolicy {
    OutsidePreferencePolicy() = delete;

    // What the key tables declare (OutsideInputRegistry); for a key no table declares, the
    // word rule below. Fails closed: before start-up has registered any table every key is
    // refused, and an odd key is refused rather than let through.
    static bool isRefused(std::string_view key);

    // The rule by the key's words: true for keys whose words name a path, an endpoint,
    // consent, diagnostics, a debug payload, an environment variable or a timing bound, and
    // for the system's own keys. A table must declare every such key of its own refused.
    static bool isRefusedByItsWords(std::string_view key);
};

}  // namespace quillet
