// PendingAcceptDisplay (CompletionManager::PendingAcceptDisplay): the display an accept still
// owes, kept until the field reports the insertion or the fallback shows it.
#pragma once

#include <cstdint>
#include <string>

namespace quillet {

struct PendingAcceptDisplay {
    std::string greySuffix;  // drawn in grey
    bool recolorable = false;
    std::uint64_t epoch = 0;  // the display epoch taken when it was stored
    friend bool operator==(const PendingAcceptDisplay&, const PendingAcceptDisplay&) = default;
};

}  // namespace quillet
