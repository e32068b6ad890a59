// The terminal reader of the caret attributes: finds a coding agent's prompt in the text
// before a terminal's caret, takes the user's input after it and the agent's output before
// it, and settles how many spaces follow the input's last visible character: from the text,
// from the accessibility caret, or from a screenshot of the character cells after it (now, or
// deferred to the completion manager). Runs on its caller's thread and blocks on accessibility
// messages and, at most, one window capture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fieldcontext/terminal_support.h"
#include "platform/accessibility/ax_ui_element.h"

namespace quillet::TS {

// The first prompt the parsers find in a terminal's text.
struct TerminalPromptParse {
    enum class Kind { promptStyle, menu };
    Kind kind = Kind::promptStyle;
    std::string contextBeforeInput;
    std::string userInput;
    std::u16string afterPromptRaw;
    std::size_t afterPromptStartOffset = 0;
    bool belowBorder = false;  // a menu above a bottom border
};

// The bordered prompt, then (when menu parsing is on) the choice menu, then the chevron prompt.
std::optional<TerminalPromptParse> parseTerminalPrompt(std::u16string_view text);

// `text` is the text before the caret (a suffix of the element's text ending at the caret);
// caretLocation and characterCount are in the element's UTF-16 units. `cache` belongs to the
// caller's completion manager; none means no caching. No value when no prompt is found.
std::optional<ExtractionResult> extractTerminalInput(std::string_view text, const AXUIElement& element,
                                                     std::int64_t caretLocation, std::int64_t characterCount,
                                                     std::string_view bundleIdentifier, ExtractionCache* cache,
                                                     const std::optional<std::string>& predictedInput,
                                                     std::int64_t predictedTrailingSpaces, bool allowCacheReuse);

}  // namespace quillet::TS
