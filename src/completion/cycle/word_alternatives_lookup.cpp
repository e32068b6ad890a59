// The lookup of the next word's alternatives for the reveal step: the search, then the checks
// that make the outcome worth showing, then the previous completion keeps them.
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "completion/acceptance/completion_text_utilities.h"
#include "completion/manager/completion_manager.h"
#include "foundation/text/unicode.h"
#include "runtime/completion_manager_actor.h"

namespace quillet {

bool CompletionManager::allWordAlternativesShort(const std::vector<std::string>& words,
                                                 const std::optional<std::string>& text) {
    const std::size_t n = text ? unicode::graphemeCount(*text) : 0;
    for (const std::string& word : words) {
        if (!isTrivialWordAlternative(word, n)) return false;
    }
    return true;
}

Task<std::optional<CompletionManager::WordAlternativesFound>> CompletionManager::loadWordAlternatives(
    WordAlternativesSource source) {
    co_await on(CompletionManagerActor::shared());
    const std::shared_ptr<CompletionManager> keepAlive = weak_from_this().lock();
    const std::uint64_t token = latestUpdateCycleToken;
    std::optional<WordAlternativesFound> found;
    if (source.search) {
        try {
            found = co_await source.search();
        } catch (...) {
            found.reset();
        }
    }
    if (!found) co_return std::nullopt;
    if (latestUpdateCycleToken != token) co_return std::nullopt;
    std::vector<std::string> words = source.filter ? source.filter(std::move(found->words)) : std::move(found->words);
    if (words.size() < 2) co_return std::nullopt;
    if (allWordAlternativesShort(words, found->text)) co_return std::nullopt;
    if (FieldSession* const session = activeSession()) session->shown.noteWordAlternatives(words);
    wordAlternativesBaseLine = source.readTypedLineAfresh ? source.readTypedLineAfresh() : std::nullopt;
    co_return WordAlternativesFound{std::move(words), std::move(found->text)};
}

}  // namespace quillet
