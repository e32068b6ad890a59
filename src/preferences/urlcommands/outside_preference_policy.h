// Which preferences a URL from outside (a web link, another application's URL) may change.
#pragma once

#include <string_view>

namespace quillet {

struct OutsidePreferencePolicy {
    OutsidePreferencePolicy() = delete;

    // True for keys that name a path, an endpoint, consent, diagnostics, a debug payload,
    // an environment variable or a timing bound, and for the system's own keys: those are
    // changed only inside the program. Judged by the key's words, so that the keys of every
    // subsystem are covered without a list to keep in step, plus a list of exceptions to the
    // word rule. Fails closed: an odd key is refused rather than let through.
    static bool isRefused(std::string_view key);
};

}  // namespace quillet
