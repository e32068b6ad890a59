// buildCursorAttributes: the program's one reading of the focused field. It chooses how the
// text is read (text markers, range queries, the whole value, a terminal's last page), cuts
// and cleans it for the prompt, and measures the caret, the start of its line and the typing
// attributes. Every read is bounded; a field that cannot be read gives no snapshot, and the
// next keystroke reads again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "fieldcontext/cursor_attributes.h"
#include "fieldcontext/terminal_support.h"
#include "platform/accessibility/ax_ui_element.h"

namespace quillet {

// A predicted terminal input line and the number of trailing spaces it ends in.
using PredictedTerminalInput = std::pair<std::string, std::int64_t>;

// Reads the snapshot of `element`. The terminal arguments are handed to the terminal reader
// (a cache the caller owns, a prediction of the input line, a result to use instead of
// reading the terminal, and whether the reader may answer from its cache).
std::optional<CursorAttributes> buildCursorAttributes(
    const AXUIElement& element, std::string_view bundleIdentifier, bool isGoogleDocs,
    TS::ExtractionCache* extractionCache = nullptr,
    const std::optional<PredictedTerminalInput>& predictedTerminalInput = std::nullopt,
    const std::optional<TS::ExtractionResult>& terminalOverride = std::nullopt, bool allowTerminalCacheReuse = false);

namespace CursorAttributesBuilder {

// Fields larger than this are never read whole; values of more units are dropped.
inline constexpr std::int64_t kCharacterLimit = 999'999;

// The widest caret boxes accepted on the two routes, in points; read once.
double maxCaretWidthForRange();
double maxCaretWidthForTextMarkers();

// The finishing steps: both texts cleaned for the prompt, the fragment line at a cut edge
// dropped when at least `threshold` characters remain without it (always below 1), then the
// last line, its UTF-8 bytes and its direction.
void finishTexts(CursorAttributes& snapshot, std::string_view textBefore, bool beforeTruncated,
                 std::string_view textAfter, bool afterTruncated, std::int64_t threshold);

// Whether a browser shows its page text mirrored, from the application's effective overrides;
// filled in at start-up by the composition root (without one, no browser mirrors).
using TextMirroringLookup = std::function<bool(std::string_view bundleIdentifier)>;
std::shared_ptr<TextMirroringLookup> installTextMirroringLookup(std::shared_ptr<TextMirroringLookup> lookup);
bool textMirroringEnabled(std::string_view bundleIdentifier);

}  // namespace CursorAttributesBuilder

}  // namespace quillet
