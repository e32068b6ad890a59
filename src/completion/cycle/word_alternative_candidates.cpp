// What the word-alternatives computation asks of a generation before the builder runs: whether
// the shown completions go on with text at all, and the feature's two gates.
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "completion/acceptance/completion_text_utilities.h"
#include "completion/acceptance/word_alternatives_mode.h"
#include "completion/manager/completion_manager.h"
#include "foundation/text/unicode.h"

namespace quillet {

std::optional<bool> CompletionManager::nextCharacterIsNonText(const std::vector<TZS>& completions,
                                                              std::span<const std::uint8_t> baseBytes,
                                                              std::span<const std::uint8_t> typedBytes) {
    bool characterSeen = false;
    bool textSeen = false;
    for (const TZS& completion : completions) {
        Bytes joined(baseBytes.begin(), baseBytes.end());
        for (const TWP& token : completion.tokens) joined.insert(joined.end(), token.bytes.begin(), token.bytes.end());
        // The size test must come first: std::equal reads typedBytes.size() bytes from joined and
        // would run past a shorter one.
        if (joined.size() < typedBytes.size() || !std::equal(typedBytes.begin(), typedBytes.end(), joined.begin())) {
            continue;
        }
        const std::optional<std::string> rest =
            unicode::decodeUtf8(std::span<const std::uint8_t>(joined).subspan(typedBytes.size()));
        // Typing that stops inside a multi-byte character leaves bytes that do not decode; such a
        // completion casts no vote.
        if (!rest || rest->empty()) continue;
        characterSeen = true;
        if (containsWordScalar(unicode::graphemeAt(*rest, 0))) textSeen = true;
    }
    if (!characterSeen) return std::nullopt;
    // A single text start outweighs any number of non-text ones, whatever their order.
    return !textSeen;
}

// An empty result can mean a closed gate or no fitting words; the caller cannot tell which.
std::vector<std::string> CompletionManager::generationWordAlternatives(
    const std::vector<TZS>& candidates, const EmojiCompletionSupport::CompletionType& completionType,
    std::span<const std::uint8_t> typedBytes, std::span<const std::uint8_t> referenceBytes,
    std::optional<bool> nextIsNonText) {
    if (WordAlternativesSettings::mode().value() == WordAlternativesMode::off) return {};
    if (!completionType.isRegular()) return {};
    const bool lead = WordAlternativesSettings::leadWithSuggestedWord().value();
    return wordAlternatives(candidates, typedBytes, referenceBytes, nextIsNonText, lead, 5);
}

}  // namespace quillet
