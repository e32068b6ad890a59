// PILR: the pending recheck of the language of a field's earlier inputs. The first four fields
// let a rebuild reproduce the clipboard, environment and custom-instruction parts of the prompt
// exactly as the field start made them. A plain value without equality.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace quillet {

struct PILR {
    std::optional<std::string> pasteboardText;
    std::optional<std::string> environmentContext;
    std::optional<std::string> environmentContextDescription;
    std::optional<std::string> customInstructions;  // untrimmed
    std::set<std::string> activationLanguagesBeingWritten;
    std::int64_t nextAttemptLength = 0;  // characters before the caret at the next attempt
};

}  // namespace quillet
