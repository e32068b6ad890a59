// InsertionTarget (CompletionManager::InsertionTarget): the application accepted text goes to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillet {

struct InsertionTarget {
    std::optional<std::int32_t> pid;  // none: key events are posted globally
    std::string bundleIdentifier;     // selects the per-application overrides
    std::optional<std::string> url;   // its host selects the per-domain overrides
    bool restrictPasteShortcutToTargetApp = false;
    friend bool operator==(const InsertionTarget&, const InsertionTarget&) = default;
};

}  // namespace quillet
