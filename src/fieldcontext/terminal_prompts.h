// Terminal agent interfaces: the prompt parsers that split a terminal's last page into the
// agent's output above the prompt and the user's input after it, the normalisation of both,
// the cell width of wide characters, and the clean-up of terminal text before it is stored.
// Positions are UTF-16 offsets; every scan is bounded by the text and nothing throws.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "fieldcontext/terminal_support.h"
#include "foundation/text/unicode.h"

namespace quillet::TS {

inline constexpr char16_t kPromptGlyph = u'\u276F';   // ❯
inline constexpr char16_t kChevronGlyph = u'\u203A';  // ›
inline constexpr char16_t kBorderCharacter = u'\u2500';
inline constexpr std::size_t kBorderRun = 10;
inline constexpr char16_t kSentinel = u'\uFFFE';

struct PromptParseResult {
    std::string contextBeforeInput;
    std::string userInput;
    std::u16string afterPromptRaw;  // from just after the glyph to the end of the parsed block
    std::size_t afterPromptStartOffset = 0;

    friend bool operator==(const PromptParseResult&, const PromptParseResult&) = default;
};

struct MenuParseResult {
    std::string contextBeforeInput;
    std::string userInput;
    std::u16string afterPromptRaw;
    std::size_t afterPromptStartOffset = 0;
    bool belowBorder = false;  // the menu sits above a bottom border line

    friend bool operator==(const MenuParseResult&, const MenuParseResult&) = default;
};

// A "❯" prompt under a border line of at least ten "─".
std::optional<PromptParseResult> parseBorderedPrompt(std::u16string_view text);
// A numbered choice list whose selected entry carries "❯", with a free answer after the number.
std::optional<MenuParseResult> parseMenuSelection(std::u16string_view text);
// A "›" prompt at the start of its line.
std::optional<PromptParseResult> parseChevronPrompt(std::u16string_view text);

// Whether the end of a terminal's text shows a coding agent's input prompt: a bordered "❯" or
// a "›" at the start of its line within the last 5000 UTF-16 units. Runs on every keystroke in
// a terminal, so it scans the UTF-8 text in place.
bool textAfterAgentPrompt(std::string_view text);

// The units of [start, start + length), clipped to the text, as tidied output lines.
std::string normalizeOutputBlock(std::u16string_view text, std::size_t start, std::size_t length);
// The input in the given mode, or the setting's when none.
std::string normalizeInput(std::u16string_view text, std::optional<MultiLineNormalizationMode> mode = std::nullopt);
std::u16string normalizeInputUnits(std::u16string_view text,
                                   std::optional<MultiLineNormalizationMode> mode = std::nullopt);

// The text without space separators and tabs at either end.
std::u16string trimmingSpaceSeparators(std::u16string_view text);

// 2 for the East Asian wide ranges, else 1 (a lone surrogate too).
int cellWidth(unicode::Scalar scalar);

// Terminal text for the typing history: tidied, key-hint lines dropped, box-drawing runs cut
// to eight, wide gaps collapsed.
std::string removingKeyHintLines(std::string_view text);
std::string capBoxDrawingRuns(std::string_view line);
std::string collapseWideGaps(std::string_view line);

}  // namespace quillet::TS
