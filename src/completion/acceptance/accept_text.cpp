// What a regular accept inserts: the caret's place checked against the reading the suggestion
// was made for, the text chosen from the snapshot or the served result for the typed line, and
// that text shaped against the field (trimmed, cut to a next word). Pure; any thread.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "completion/acceptance/accept_settings.h"
#include "completion/acceptance/insertion_reconciliation.h"
#include "completion/manager/completion_manager.h"
#include "foundation/text/extract_first_word.h"
#include "foundation/text/line_breaks.h"
#include "foundation/text/unicode.h"
#include "prompt/emoji/emoji_completion_support.h"

namespace quillet {
namespace {

// The text before the caret's line, its last line break included; empty on the first line.
std::string_view linesBeforeCaretLine(std::string_view textUpToCursor) {
    const std::optional<std::size_t> lastBreak = lastLineBreakIndex(textUpToCursor);
    if (!lastBreak) return {};
    return textUpToCursor.substr(0, textUpToCursor.size() - IRC::lastLine(textUpToCursor).size());
}

}  // namespace

bool CompletionManager::caretStandsWhereSuggested(const CursorAttributes& current, const CursorAttributes& earlier) {
    // Where the field says where the line begins, another line that reads the same is told apart.
    if (current.caretLineStart && earlier.caretLineStart && *current.caretLineStart != *earlier.caretLineStart)
        return false;
    if (firstLine(current.textAfterCursorSanitized) != firstLine(earlier.textAfterCursorSanitized)) return false;
    const std::string_view now = linesBeforeCaretLine(current.textUpToCursorSanitized);
    const std::string_view then = linesBeforeCaretLine(earlier.textUpToCursorSanitized);
    if (now == then) return true;
    // A window cut at its front: the shorter part ends the longer one. An empty part says the
    // caret was on the field's first line, which a slid window never makes of a later one.
    if (now.empty() || then.empty()) return false;
    return now.size() < then.size() ? then.ends_with(now) : now.ends_with(then);
}

std::optional<CompletionManager::AcceptChoice> CompletionManager::chooseAcceptText(
    bool preferDisplayed, std::int64_t completionIndex, const std::optional<DisplayedAcceptSnapshot>& snapshot,
    const CompletionResult& result, std::span<const std::uint8_t> typed) {
    if (!preferDisplayed) {
        if (completionIndex < 0 || completionIndex >= static_cast<std::int64_t>(result.completions.size())) {
            return std::nullopt;
        }
        const TZS& completion = result.completions[static_cast<std::size_t>(completionIndex)].tokenizedString;
        if (acceptanceKind(result.completionRequest.completionType, std::nullopt) ==
            LatencyTelemetry::AcceptanceKind::emoji) {
            std::optional<std::string> whole = completion.text();
            if (!whole) return std::nullopt;
            return AcceptChoice{std::move(*whole), result.completionRequest, false};
        }
        Bytes full = result.userInputLastLine;
        const Bytes rest = completion.bytes();
        full.insert(full.end(), rest.begin(), rest.end());
        std::optional<std::string> text = textAfterBytePrefix(full, typed);
        if (!text) return std::nullopt;
        return AcceptChoice{std::move(*text), result.completionRequest, false};
    }

    if (snapshot && snapshot->isPlainRegularCompletion()) {
        if (std::optional<std::string> text = snapshot->untypedRemainder(typed)) {
            return AcceptChoice{std::move(*text), snapshot->completionRequest, true};
        }
    }

    if (const CompletionResult::Completion* matched = firstCompletionMatching(typed, result)) {
        Bytes full = result.userInputLastLine;
        const Bytes rest = matched->tokenizedString.bytes();
        full.insert(full.end(), rest.begin(), rest.end());
        // Undecodable bytes after the typed line end the accept; no later completion is tried.
        std::optional<std::string> text = textAfterBytePrefix(full, typed);
        if (!text) return std::nullopt;
        return AcceptChoice{std::move(*text), result.completionRequest, false};
    }
    if (result.completions.empty() && result.autocorrect) {
        std::optional<std::string> text = textAfterBytePrefix(result.userInputLastLine, typed);
        if (!text) return std::nullopt;
        return AcceptChoice{std::move(*text), result.completionRequest, false};
    }
    return std::nullopt;
}

CompletionManager::ShapedAcceptText CompletionManager::shapeAcceptText(std::string text,
                                                                       std::string_view textAfterCursor,
                                                                       bool nextWord) {
    bool trimmed = false;
    const std::string_view after = firstLine(textAfterCursor);
    if (!after.empty()) {
        if (const std::size_t overlap = completionOverlapLength(after, text); overlap > 0) {
            text = std::string(unicode::droppingLastCharacters(text, overlap));
            trimmed = true;
        }
    }
    if (!nextWord) return {std::move(text), {}};
    std::string word = extractFirstWord(text, AcceptSettings::nextWordOptions(trimmed));
    // The word is a prefix of the text: the rest is cut by its bytes, as the session's
    // continuation cuts it, so both paths agree on where the next word begins.
    std::string rest = text.substr(word.size());
    return {std::move(word), std::move(rest)};
}

}  // namespace quillet
