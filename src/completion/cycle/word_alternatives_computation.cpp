// The word alternatives of the reveal: one narrow generation at the caret, the builder, the
// spelling filter and the reveal's lookup around them.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "completion/acceptance/autocorrect_settings.h"
#include "completion/acceptance/autocorrection_support.h"
#include "completion/acceptance/completion_text_utilities.h"
#include "completion/acceptance/word_alternatives_mode.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/completion_manager_collaborators.h"
#include "diagnostics/logging/diagnostic_capture.h"
#include "diagnostics/logging/log.h"
#include "diagnostics/signposts/signpost_intervals.h"
#include "foundation/text/text_normalization.h"
#include "foundation/text/unicode.h"
#include "generation/generation_manager.h"
#include "generation/generation_settings.h"
#include "platform/concurrency/task.h"
#include "runtime/completion_manager_actor.h"

namespace quillet {

namespace {

using Found = CompletionManager::WordAlternativesFound;

// The latency line of an early end or of the case taken: a fixed text, never the field's.
void latencyLine(std::string_view what) {
    // The setting is asked at each call, so switching it takes effect at the next line.
    if (!CompletionManager::latencyLogEnabledSetting().value()) return;
    Log::log(LogLevel::info, [&] { return "Word alternatives: " + std::string(what); });
}

// The spelling filter's verdict line: lengths and the verdict in the plain log, the checked
// sentence only in the sealed capture while one runs.
void spellingVerdictLine(std::string_view sentence, std::size_t wordUnits, bool allowed) {
    // The setting gates both outputs, the sealed capture as well as the plain line. wordUnits must
    // not exceed the sentence's UTF-16 length, because the subtraction below is unsigned: "See you
    // ther cra" with a 3-unit word logs "3-unit word after 13 units dropped".
    if (!AutocorrectSettings::autocorrectLogging().value()) return;
    const char* verdict = allowed ? "kept" : "dropped";
    Log::log(LogLevel::info, [&] {
        return traceLineWithTimestamp([&] {
            return "word alternatives: " + std::to_string(wordUnits) + "-unit word after " +
                   std::to_string(unicode::utf16Length(sentence) - wordUnits) + " units " + verdict;
        });
    });
    DLS& capture = DLS::shared();
    if (capture.isCapturing()) {
        capture.append("AUTOCORRECT", traceLineWithTimestamp([&] {
                           return "word alternatives: '" + std::string(sentence) + "' " + verdict;
                       }));
    }
}

// The observed field read as the cycle reads it; none without a context, an element or a reading.
std::optional<CursorAttributes> readObservedField(CompletionManager& manager) {
    // Context and element are taken as they stand at this call, so two calls with a wait between
    // them may read different fields.
    const std::optional<PromptCoordinator::Context> fieldContext = manager.context.value();
    if (!fieldContext) return std::nullopt;
    const std::optional<AXUIElement> element =
        manager._observedUIElement.withLock([](const auto& holder) { return holder.value(); });
    if (!element) return std::nullopt;
    return manager.collaborators->cursorAttributesReader(
        *element, fieldContext->appProperties.bundleIdentifier, fieldContext->appProperties.isGoogleDocs(),
        &manager.tuiExtractionCache, std::nullopt, std::nullopt, false);
}

// The number of leading characters of text that hold no word scalar.
std::size_t leadingNonWordCharacters(std::string_view text, const std::vector<std::size_t>& boundaries) {
    // The boundaries must be those of text, its end included. The last entry stops the loop, so a
    // text without a word scalar gives its full character count and boundaries[count] is then the
    // end of text. ", a" gives 2.
    std::size_t count = 0;
    while (count + 1 < boundaries.size() &&
           !containsWordScalar(text.substr(boundaries[count], boundaries[count + 1] - boundaries[count])))
        ++count;
    return count;
}

// The trailing run of characters of text that hold a word scalar (possibly empty).
std::string_view trailingWordCharacters(std::string_view text) {
    const std::vector<std::size_t> boundaries = unicode::graphemeBoundaries(text);
    std::size_t start = boundaries.size() - 1;
    while (start > 0 &&
           containsWordScalar(text.substr(boundaries[start - 1], boundaries[start] - boundaries[start - 1])))
        --start;
    return text.substr(boundaries[start]);
}

// The untyped remainder of the first previous completion that explains the line: the shown
// suggestion as a candidate of its own, made by the program (token -1, no scores).
std::optional<TZS> ghostCandidate(const CompletionManager::CompletionResult& previous, const Bytes& line) {
    for (const CompletionManager::CompletionResult::Completion& completion : previous.completions) {
        // joined is the line as it would read with the completion accepted. With "See you tom" +
        // "orrow at noon" and the line now "See you tomo", joined starts with the line and the
        // ghost becomes "rrow at noon".
        Bytes joined = previous.userInputLastLine;
        const Bytes bytes = completion.tokenizedString.bytes();
        joined.insert(joined.end(), bytes.begin(), bytes.end());
        // An empty completion explains only the unchanged line. Through the prefix test it would
        // also match a shorter line and bring back text the user has deleted.
        const bool matches = completion.tokenizedString.tokens.empty() ? line == previous.userInputLastLine
                                                                       : hasBytePrefix(joined, line);
        if (!matches) continue;
        // Nothing is left to offer when the completion is empty or typed out in full. The walk
        // ends here on purpose of the first match: later completions are not tried.
        if (joined.size() <= line.size()) return std::nullopt;
        TZS ghost;
        ghost.tokens.push_back(TWP{-1, Bytes(joined.begin() + static_cast<std::ptrdiff_t>(line.size()), joined.end()),
                                   std::nullopt, std::nullopt});
        return ghost;
    }
    return std::nullopt;
}

}  // namespace

// The cheap gates come first and the field is read only after them, so a missing context, field or
// previous result costs no reading. Checks and prompt run on the manager's actor, the generation
// on its own executor, and the ranking back on the actor. Every early end returns none and logs
// its reason.
Task<std::optional<Found>> CompletionManager::computeWordAlternatives() {
    co_await on(CompletionManagerActor::shared());
    // Holds a share of the manager across the suspensions below, since members are used again
    // after the hops.
    const std::shared_ptr<CompletionManager> keepAlive = weak_from_this().lock();
    const auto noResult = [](std::string_view why) {
        latencyLine(why);
        return std::optional<Found>();
    };

    if (WordAlternativesSettings::mode().value() == WordAlternativesMode::off) co_return noResult("mode off");
    const std::optional<PromptCoordinator::Context> fieldContext = context.value();
    if (!fieldContext) co_return noResult("no context");
    // Held to the end: the tokenizer belongs to it.
    const std::shared_ptr<GenerationManager> generation = generationManager();
    // A local share keeps this coordinator alive even if the member is replaced meanwhile.
    const std::shared_ptr<PromptCoordinator> coordinator = promptCoordinator;
    if (!generation || !coordinator) co_return noResult("no generation manager");
    const std::optional<AXUIElement> element =
        _observedUIElement.withLock([](const auto& holder) { return holder.value(); });
    if (!element) co_return noResult("no field");
    const FieldSession* const session = activeSession();
    // A copy of the served result: the ghost is cut from it after the generation, when the session
    // may already show something else.
    const std::optional<CompletionResult> previous =
        session ? session->shown.servedResult() : std::optional<CompletionResult>();
    if (!previous) co_return noResult("no previous result");
    if (!previous->completionRequest.completionType.isRegular()) co_return noResult("previous result not regular");

    const std::optional<CursorAttributes> attributes = collaborators->cursorAttributesReader(
        *element, fieldContext->appProperties.bundleIdentifier, fieldContext->appProperties.isGoogleDocs(),
        &tuiExtractionCache, std::nullopt, std::nullopt, false);
    if (!attributes) co_return noResult("field unreadable");
    // The alternatives are appended to the line, so a caret with text after it on the line, or a
    // field without text before the caret, has no place for them.
    if (!attributes->isAtEndOfLine || attributes->textUpToCursorSanitized.empty())
        co_return noResult("caret not at the end of a typed line");
    const Bytes line = attributes->textUpToCursorSanitizedLastLineUTF8;

    std::vector<TZS> previousCompletions;
    previousCompletions.reserve(previous->completions.size());
    for (const CompletionResult::Completion& completion : previous->completions)
        previousCompletions.push_back(completion.tokenizedString);
    // The hint has three values: true when the shown completions go on with a non-text character,
    // false when they extend the word, none when they do not settle it.
    const std::optional<bool> hint = nextCharacterIsNonText(previousCompletions, previous->userInputLastLine, line);
    const std::string& lineText = attributes->textUpToCursorSanitizedLastLine;
    const bool spaceCommitted =
        hint == true && (lineText.empty() || containsWordScalar(unicode::graphemeSuffix(lineText, 1)));
    latencyLine(!hint   ? "infer-from-ghost"
                : *hint ? (spaceCommitted ? "next-word (space-committed search)" : "next-word")
                        : "extend-word");

    if (TaskBase::isCurrentCancelled()) co_return noResult("cancelled");
    const int width = WordAlternativesSettings::searchWidth();
    // Only the prompt sees the added space. attributes and line stay as typed, because the ghost,
    // the ranking and the word before the caret are all measured against the real field.
    const CursorAttributes promptAttributes =
        spaceCommitted ? CursorAttributes::withTextUpToCursor(*attributes, attributes->textUpToCursorSanitized + " ")
                       : *attributes;
    const std::uint64_t counter = Signposts::cycleCounter.load(std::memory_order_relaxed);
    const std::optional<PromptCoordinator::PAR> prompt =
        coordinator->buildPrompt(*fieldContext, promptAttributes, generation->tokenizer, false, counter);
    if (!prompt) co_return noResult("no prompt");
    // Read before leaving the actor, so that the request carries the epoch that belongs to this
    // prompt.
    const std::uint64_t epoch = generation->fieldSessionState.value().epoch;

    const CompletionRequest& request = prompt->completionRequest;
    using Kind = EmojiCompletionSupport::CompletionType::Kind;
    const bool emojiSearch = request.completionType.kind == Kind::emojiSearchFiltered ||
                             request.completionType.kind == Kind::emojiSearchLegacy;
    std::optional<std::vector<TZS>> generated;
    co_await on(generationExecutor->executor());
    // An emoji search without a constraint is not generated at all; generated then stays empty and
    // the log line after the hop tells this case from a failure.
    if (!emojiSearch || request.constraint) {
        GenerationManager::GenerateRequest generateRequest;
        generateRequest.promptTokens = prompt->promptTokens;
        generateRequest.requiredPrefixBytes = request.requiredPrefixBytes;
        generateRequest.constraint = request.constraint;
        generateRequest.expansionLimit = width;
        generateRequest.prefixExpansionLimit = static_cast<int>(request.prefixExpansionLimit);
        generateRequest.transitionExpansionLimit = width;
        // The stored value has 64 bits and the request takes an int, so it is clamped before the
        // cast: -5 becomes 0, and a value above the int range becomes its maximum instead of
        // wrapping.
        generateRequest.maxCompletionLength = static_cast<int>(std::clamp<std::int64_t>(
            WordAlternativesSettings::maxCompletionLength().value(), 0, std::numeric_limits<int>::max()));
        generateRequest.stopAtWordEnd = true;
        if (GenerationSettings::chunkRegroupingEnabled().value() && !prompt->chunks.empty())
            generateRequest.chunks = prompt->chunks;
        generateRequest.sessionEpoch = epoch;
        generateRequest.generationID = counter;
        try {
            generated = request.applyingEmojiPreferences(collaborators->generate(*generation, generateRequest));
        } catch (...) {
            // What failed is the engine's to report; the reveal only shows nothing.
            generated.reset();
        }
    }
    // Taken on the way out of success and failure alike, so that the caller goes on where it
    // started.
    co_await on(CompletionManagerActor::shared());
    if (!generated)
        co_return noResult(emojiSearch && !request.constraint ? "emoji search without constraint"
                                                              : "generation failed");
    if (generated->empty()) co_return noResult("no completions");

    std::vector<TZS> candidates;
    candidates.reserve(generated->size() + 1);
    // The ghost goes in ahead of the generated candidates, so the word the user already sees is
    // among the alternatives even if the search does not find it again.
    if (std::optional<TZS> ghost = ghostCandidate(*previous, line)) candidates.push_back(std::move(*ghost));
    for (TZS& completion : *generated) {
        // The completions continue the line as typed, not the space the search assumed.
        if (spaceCommitted && !completion.tokens.empty())
            completion.tokens.front().bytes.insert(completion.tokens.front().bytes.begin(), ' ');
        candidates.push_back(std::move(completion));
    }

    // The current line is passed for both lines: the ghost has been cut to it and the generated
    // candidates continue it, so no candidate starts from the earlier line of the previous result.
    std::vector<std::string> alternatives =
        generationWordAlternatives(candidates, request.completionType, line, line, hint);
    // One word offers no choice. This also happens when the search merely repeats the ghost: "
    // the" twice counts as one word.
    if (alternatives.size() < 2) co_return noResult("fewer than two words");
    std::optional<std::string> word = ACS::lastWordBeforeCaret(alternatives, attributes->textUpToCursorSanitized);
    co_return Found{std::move(alternatives), std::move(word)};
}

Task<std::optional<Found>> CompletionManager::waitForWordAlternativesReveal() {
    co_await on(CompletionManagerActor::shared());
    // The lookup gets its steps as callbacks: the search, the filter and a fresh reading of the
    // line. They hold the manager by plain pointer, so they must not be kept longer than it lives.
    WordAlternativesSource source;
    source.search = [this] { return computeWordAlternatives(); };
    source.filter = [this](std::vector<std::string> words) { return spellCheckedWordAlternatives(words); };
    source.readTypedLineAfresh = [this] { return currentLineBytes(); };
    co_return co_await loadWordAlternatives(std::move(source));
}

std::vector<std::string> CompletionManager::spellCheckedWordAlternatives(const std::vector<std::string>& alternatives) {
    const std::optional<PromptCoordinator::Context> fieldContext = context.value();
    // Every path that cannot judge hands the list back unchanged; only a spelling verdict removes
    // a word.
    if (!fieldContext || !autocorrectChecksAllowed(*fieldContext)) return alternatives;
    const std::optional<CursorAttributes> attributes = readObservedField(*this);
    if (!attributes) return alternatives;

    const std::string& text = attributes->textUpToCursorSanitized;
    // word and textBeforeWord are views into the text held by attributes and are valid only while
    // it lives. They split the text once for all alternatives.
    const std::string_view word = trailingWordCharacters(text);
    const std::string_view textBeforeWord = std::string_view(text).substr(0, text.size() - word.size());
    std::vector<std::string> allowed;
    for (const std::string& alternative : alternatives) {
        if (spellingAllowsWordAlternative(alternative, word, textBeforeWord, text)) allowed.push_back(alternative);
    }
    return allowed;
}

bool CompletionManager::spellingAllowsWordAlternative(std::string_view alternative, std::string_view word,
                                                      std::string_view textBeforeWord, std::string_view text) {
    // An alternative that starts with a word character completes the word being typed; one with a
    // lead starts a new word. After "See you ther", "e" tests "there" following "See you ", while
    // " car" tests "car" following "See you ther ".
    const std::vector<std::size_t> boundaries = unicode::graphemeBoundaries(alternative);
    const std::size_t leadEnd = boundaries[leadingNonWordCharacters(alternative, boundaries)];
    std::string testWord;
    std::string before;
    if (leadEnd == 0) {
        testWord = std::string(word) + std::string(alternative);
        before = textBeforeWord;
    } else {
        testWord = alternative.substr(leadEnd);
        before = std::string(text) + std::string(alternative.substr(0, leadEnd));
    }
    // Pure punctuation or space is all lead and leaves no word to check.
    if (testWord.empty()) return true;
    // The shared check: a failed call, the language gate, an unflagged word, one right on its
    // own and one without guesses all keep the alternative.
    const bool allowed = ACS::checkPreviousWord(testWord, before).kind != ACS::SpellingOutcome::Kind::guesses;
    spellingVerdictLine(before + testWord, unicode::utf16Length(testWord), allowed);
    return allowed;
}

bool CompletionManager::isTrivialWordAlternative(std::string_view alternative, std::size_t wordLength) {
    const std::vector<std::size_t> boundaries = unicode::graphemeBoundaries(alternative);
    // The length of the typed word counts together with what the alternative adds after its lead:
    // " a" with no typed word makes 1 and is trivial, "a" after one typed character makes 2 and is
    // not.
    const std::size_t characters = boundaries.size() - 1;
    const std::size_t remaining = characters - leadingNonWordCharacters(alternative, boundaries);
    return wordLength + remaining < 2;
}

std::optional<Bytes> CompletionManager::currentLineBytes() {
    // None means the field could not be read; a readable field with an empty last line gives empty
    // bytes instead.
    const std::optional<CursorAttributes> attributes = readObservedField(*this);
    if (!attributes) return std::nullopt;
    return attributes->textUpToCursorSanitizedLastLineUTF8;
}

}  // namespace quillet
