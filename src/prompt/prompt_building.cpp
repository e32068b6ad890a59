// Building the prompt for one generation: the refusals, the single and the split layout, the
// sentence scanning of the split, and the chunk map the engine reuses its cache by.
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "diagnostics/logging/log.h"
#include "diagnostics/signposts/signpost_intervals.h"
#include "diagnostics/signposts/stage_timing.h"
#include "fieldcontext/cursor_attributes.h"
#include "foundation/text/text_normalization.h"
#include "foundation/text/unicode.h"
#include "prompt/emoji/emoji_text_utilities.h"
#include "prompt/prompt_building_settings.h"
#include "prompt/prompt_coordinator.h"
#include "prompt/prompt_tuning.h"

namespace quillet {

namespace {

using Tokens = std::vector<std::int32_t>;

// The library's unknown and control attributes.
constexpr std::uint32_t kUnknownAttribute = 1;
// Each attribute is a single bit, so refusalFor can test for both with one mask.
constexpr std::uint32_t kControlAttribute = 8;

// Settings are clamped to this many tokens so that a window of 6 characters a token stays far
// from overflowing.
constexpr std::int64_t kMaxWindowTokens = std::int64_t{1} << 32;

// A word broken by a hyphen, or a command-line option, being typed at the end of the text.
constexpr const char kHyphenPattern[] = R"((?:[\p{L}\p{N}]-[\p{L}\p{N}]*|(?:^|\s)--?[\p{L}\p{N}]*)$)";

// Negative settings count as 0, and 100 tokens give 600 characters. The result is never negative,
// which the casts to std::size_t at the callers depend on.
std::int64_t windowCharacters(std::int64_t tokens) { return 6 * std::clamp<std::int64_t>(tokens, 0, kMaxWindowTokens); }

// Counts are signed so that a budget subtraction can drop below zero and be clamped, where an
// unsigned one would wrap to a huge number.
std::int64_t count(const Tokens& tokens) { return static_cast<std::int64_t>(tokens.size()); }

// A text seen as its characters (grapheme clusters).
class Characters {
public:
    // Keeps a view and not a copy, so the text has to outlive this object and the views that at
    // and slice return. bounds_ has one entry more than there are characters, which is why size
    // subtracts one.
    explicit Characters(std::string_view text) : text_(text), bounds_(unicode::graphemeBoundaries(text)) {}
    std::size_t size() const { return bounds_.size() - 1; }
    std::string_view at(std::size_t i) const { return text_.substr(bounds_[i], bounds_[i + 1] - bounds_[i]); }
    // Takes character positions with an exclusive end. to may equal size(), because the last
    // boundary is the end of the text.
    std::string_view slice(std::size_t from, std::size_t to) const {
        return text_.substr(bounds_[from], bounds_[to] - bounds_[from]);
    }
    // Narrower than isAfterCaretSeparator, which also takes full-width punctuation. The two serve
    // opposite sides of the caret, so a change to one does not carry over to the other.
    bool isTerminator(std::size_t i) const {
        const std::string_view c = at(i);
        return c == "." || c == "!" || c == "?" || c == "\n";
    }
    bool isBlank(std::size_t i) const {
        const std::string_view c = at(i);
        return c == " " || c == "\t";
    }
    // From i (a terminator's end or any position): past terminators, then past blanks.
    std::size_t skipTerminatorsAndBlanks(std::size_t i) const {
        while (i < size() && isTerminator(i)) ++i;
        while (i < size() && isBlank(i)) ++i;
        return i;
    }

    // Scans forward from p to a terminator, then past the run of terminators and the blanks behind
    // it. In "Hi. Yo" with p = 0 it stops at the period, index 2, and returns 4. A sentence that
    // begins exactly at p is not reported, and there is no result when the text ends before
    // another sentence begins.
    std::optional<std::size_t> nextSentenceStart(std::size_t p) const {
        std::size_t i = p;
        while (i < size() && !isTerminator(i)) ++i;
        if (i >= size()) return std::nullopt;
        while (i < size() && isTerminator(i)) ++i;
        if (i >= size()) return std::nullopt;
        while (i < size() && isBlank(i)) ++i;
        if (i >= size()) return std::nullopt;
        return i;
    }

    // Steps back from p, at most limit characters, to the nearest terminator, then goes forward to
    // the sentence after it. In "Hi. Yo" with p = 6, the fourth step reaches the period at 2 and
    // the result is 4. The result can lie beyond p when p stands among the blanks after a
    // terminator.
    std::optional<std::size_t> previousSentenceStart(std::size_t p, std::size_t limit) const {
        p = std::min(p, size());
        for (std::size_t step = 1; step <= limit && step <= p; ++step) {
            const std::size_t q = p - step;
            if (!isTerminator(q)) continue;
            std::size_t i = q + 1;
            while (i < size() && isTerminator(i)) ++i;
            // Gives up here instead of looking further back: the nearest terminator ends the text,
            // so no sentence follows it.
            if (i >= size()) return std::nullopt;
            while (i < size() && isBlank(i)) ++i;
            if (i >= size()) return std::nullopt;
            return i;
        }
        return std::nullopt;
    }

    // Cuts the text into sentences that each keep their terminators and trailing blanks, so that
    // the pieces joined together give back the text from start on. "One. Two!" becomes "One. " and
    // "Two!".
    std::vector<std::string> sentencePieces() const {
        const auto allowance =
            static_cast<std::size_t>(windowCharacters(PromptTuning::shared().beforeCursorTokenAllowance));
        std::size_t start = 0;
        if (size() > allowance) {
            const std::size_t p = size() - allowance;
            // Over the allowance, the oldest text is left out. The first piece then begins at a
            // whole sentence where one starts after the cut, and otherwise at the cut itself, in
            // mid-sentence.
            start = nextSentenceStart(p).value_or(p);
        }
        std::vector<std::string> pieces;
        std::size_t pieceStart = start;
        std::size_t i = start;
        while (i < size()) {
            if (!isTerminator(i)) {
                ++i;
                continue;
            }
            // i stands on a terminator, so this moves it by at least one character and the loop
            // comes to an end. A terminator that follows the blanks forms a piece of its own: "a.
            // \nb" gives "a. ", "\n" and "b".
            i = skipTerminatorsAndBlanks(i);
            pieces.emplace_back(slice(pieceStart, i));
            pieceStart = i;
        }
        // What is left has no terminator yet; it is kept as a last, unfinished piece.
        if (pieceStart < size()) pieces.emplace_back(slice(pieceStart, size()));
        return pieces;
    }

private:
    std::string_view text_;
    std::vector<std::size_t> bounds_;
};

// characters must not be negative, since the cast would turn it into a huge count. Both callers
// pass a result of windowCharacters.
std::string_view graphemeWindow(std::string_view text, std::int64_t characters) {
    return unicode::graphemePrefix(text, static_cast<std::size_t>(characters));
}

// The byte offset just past the first separator character, none without one.
std::optional<std::size_t> endOfFirstSeparator(std::string_view text) {
    // Finds boundaries one at a time, so a long text is walked no further than its first
    // separator. The result is in bytes, unlike the character positions of the sentence functions:
    // for "Yes. No" it is 4.
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t next = unicode::nextGraphemeBoundary(text, offset);
        if (PromptCoordinator::isAfterCaretSeparator(text.substr(offset, next - offset))) return next;
        offset = next;
    }
    return std::nullopt;
}

// Matches endings such as "well-kn" or " --v", but not "a - b", where a space follows the hyphen.
bool hyphenPatternMatches(std::string_view text) {
    struct Compiled {
        std::unique_ptr<icu::RegexPattern> pattern;
    };
    // Compiled once, on the first call; the language makes this initialisation safe across
    // threads. Each call then creates its own matcher, because a matcher holds the state of a
    // search.
    static const Compiled compiled = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError error;
        Compiled c;
        c.pattern.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(kHyphenPattern), 0, error, status));
        // A pattern that fails to compile is left null, and the function then answers false for
        // all texts: completions go on without the hyphen refusal.
        if (U_FAILURE(status)) c.pattern.reset();
        return c;
    }();
    if (!compiled.pattern) return false;
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to this string without copying it, so it has to be a named local that
    // outlives the matcher, not a temporary in the call.
    const icu::UnicodeString subject = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    std::unique_ptr<icu::RegexMatcher> matcher(compiled.pattern->matcher(subject, status));
    if (U_FAILURE(status)) return false;
    const bool found = matcher->find(status);
    return U_SUCCESS(status) && found;
}

enum class Refusal { lastTokenCannotContinue, endsWithEmoji, noPromptTokens, hyphenatedWord };

const char* describe(Refusal refusal) {
    switch (refusal) {
        case Refusal::lastTokenCannotContinue:
            return "last prompt token is unknown, control or an end marker";
        case Refusal::endsWithEmoji:
            return "text before the caret ends with an emoji";
        case Refusal::noPromptTokens:
            return "no prompt tokens";
        case Refusal::hyphenatedWord:
            return "a hyphenated word or option is being typed";
    }
    return "";
}

// Gives the first reason that applies, so the order decides which one is logged. Scoring builds
// skip this function altogether.
std::optional<Refusal> refusalFor(const CompletionRequest& request, std::string_view beforeCaret,
                                  TokenizerProtocol& tokenizer) {
    using Kind = EmojiCompletionType::Kind;
    const Kind kind = request.completionType.kind;
    // The emptiness test has to come before back(), which is undefined on an empty vector. With a
    // required prefix or an emoji kind, the last token is not examined.
    if (kind == Kind::regular && !request.requiredPrefix && !request.promptTokens.empty()) {
        const std::int32_t last = request.promptTokens.back();
        if ((tokenizer.tokenAttributes(last) & (kUnknownAttribute | kControlAttribute)) != 0 ||
            tokenizer.isEndMarker(last)) {
            return Refusal::lastTokenCannotContinue;
        }
    }
    if (endsWithEmoji(beforeCaret)) return Refusal::endsWithEmoji;
    // An emoji kind may go on without tokens, since the trigger can be all the text there is.
    if (request.promptTokens.empty() && (kind == Kind::regular || kind == Kind::none)) return Refusal::noPromptTokens;
    // The search for a hyphen in the last three characters is cheap and spares most texts the
    // regular expression. It also narrows the rule: "well-kn" is refused, while "well-known"
    // passes because its last three characters hold no hyphen.
    if (unicode::graphemeSuffix(beforeCaret, 3).find('-') != std::string_view::npos &&
        hyphenPatternMatches(beforeCaret)) {
        return Refusal::hyphenatedWord;
    }
    return std::nullopt;
}

// Takes a function so that the message is not put together unless the setting is on.
void debugLog(const std::function<std::string()>& message) {
    if (!PromptBuildingSettings::promptDebugLoggingEnabled().value()) return;
    Log::logTimestamped(LogLevel::info, [&] { return "buildPrompt: " + message(); });
}

// A chunk of the prompt's tail, given by length alone; chunkMap works out its position from what
// precedes it.
struct Row {
    CHID id;
    std::int64_t length;
};

// The chunk map of a prompt whose head is the context's fullPrompt and whose tail holds the
// given rows. Example chunks take their instance from the tokens they cover.
std::vector<PCH> chunkMap(const PromptCoordinator::Context& context, const std::vector<Row>& tail) {
    std::vector<PCH> chunks;
    std::int64_t position = 0;
    // Places each chunk directly after the one before. A length of zero still adds an entry, with
    // an empty range, so an empty section keeps its row.
    const auto add = [&](CHID id, std::int64_t length) {
        chunks.push_back(
            PCH{std::move(id), TokenRange{static_cast<int>(position), static_cast<int>(position + length)}});
        position += length;
    };
    // Positions come purely from adding up lengths, so these calls must follow the order in which
    // fullPrompt was put together. Swapping two of them would attach the wrong identity to cached
    // tokens.
    add(CHID{PCID::promptPrefix, std::nullopt}, context.promptPrefixLength);
    add(CHID{PCID::customInstructions, std::nullopt}, context.customInstructionsLength);
    add(CHID{PCID::generalContext, std::nullopt}, context.generalContextLength);
    const Tokens& block = context.previousUserInputsTokens;
    if (!block.empty()) {
        const std::int64_t blockStart = position;
        const auto blockSize = count(block);
        add(CHID{PCID::previousUserInputsHeading, std::nullopt}, context.previousUserInputsHeadingLength);
        for (std::int64_t length : context.previousUserInputExampleLengths) {
            // Lengths the block does not hold hash only what it holds.
            const std::int64_t from = std::clamp<std::int64_t>(position - blockStart, 0, blockSize);
            const std::int64_t to = std::clamp<std::int64_t>(position - blockStart + length, from, blockSize);
            // The instance is made from the example's own tokens and not from its index, so an
            // example can keep its identity when others are added or removed before it.
            add(CHID::previousUserInput(std::span<const std::int32_t>(block).subspan(
                    static_cast<std::size_t>(from), static_cast<std::size_t>(to - from))),
                length);
        }
        if (context.previousUserInputsFooterLength >= 1) {
            // The footer takes whatever is left of the block, not its recorded length: in a block
            // of 40 tokens whose heading and examples cover 35, it gets 5.
            add(CHID{PCID::previousUserInputsFooter, std::nullopt}, blockStart + blockSize - position);
        }
        // Set from the block's real size, so that recorded lengths which do not add up to it
        // cannot shift the chunks that follow.
        position = blockStart + blockSize;
    }
    add(CHID{PCID::pasteboard, std::nullopt}, count(context.pasteboardTokens));
    add(CHID{PCID::screenshot, std::nullopt}, count(context.screenshotTokens));
    add(CHID{PCID::environmentContext, std::nullopt}, count(context.environmentContextTokens));
    for (const Row& row : tail) add(row.id, row.length);
    return chunks;
}

CHID section(PCID id) { return CHID{id, std::nullopt}; }

void append(Tokens& out, const Tokens& part) { out.insert(out.end(), part.begin(), part.end()); }

// The outcomes of the context's earlier budgeting come first, then those of the sections around
// the caret.
std::vector<PAO::SectionBudgetOutcome> joinedOutcomes(const PromptCoordinator::Context& context,
                                                      std::vector<PAO::SectionBudgetOutcome> caretOutcomes) {
    std::vector<PAO::SectionBudgetOutcome> outcomes = context.phase1BudgetOutcomes;
    outcomes.insert(outcomes.end(), caretOutcomes.begin(), caretOutcomes.end());
    return outcomes;
}

}  // namespace

// Custom instructions raise the limit by their own length, up to the reserve. With an estimate of
// 1000 and a reserve of 200, instructions of 50 tokens give 1050 and instructions of 300 give
// 1200.
std::int64_t PromptCoordinator::promptLengthLimit(const Context& context) const {
    return maxPromptLengthEstimate + std::min(context.customInstructionsLength, customInstructionsReserve);
}

// What the sections around the caret may share, after the fixed parts and one redistribution step
// held back for each non-empty section. With a limit of 1200, a context of 700, 50 fixed tokens,
// two sections and a step of 16, it is 418. A context that is already too long gives 0, not a
// negative budget.
std::int64_t PromptCoordinator::remainingBudget(const Context& context, std::int64_t fixedTokens,
                                                std::int64_t nonEmptySections) const {
    return std::max<std::int64_t>(0, promptLengthLimit(context) - count(context.fullPrompt) - fixedTokens -
                                         nonEmptySections * context.serverDefaults.tokenBudgetRedistributionStepSize);
}

// Expects one whole character, since it compares for equality; a longer run such as "?!" has to be
// passed one character at a time.
bool PromptCoordinator::isAfterCaretSeparator(std::string_view c) {
    static constexpr std::string_view kSeparators[] = {".", "!", "?", "\u3002", "\uFF0E", "\uFF01", "\uFF1F"};
    for (std::string_view separator : kSeparators) {
        if (c == separator) return true;
    }
    return unicode::isNewlineCharacter(c);
}

// Both the position and the result count characters, not bytes, so neither can be used directly
// with substr on the text.
std::optional<std::size_t> PromptCoordinator::nextSentenceStart(std::string_view text, std::size_t position) {
    return Characters(text).nextSentenceStart(position);
}

std::optional<std::size_t> PromptCoordinator::previousSentenceStart(std::string_view text, std::size_t position,
                                                                    std::size_t stepLimit) {
    return Characters(text).previousSentenceStart(position, stepLimit);
}

std::vector<std::string> PromptCoordinator::sentencePieces(std::string_view text) {
    return Characters(text).sentencePieces();
}

// Splits at a sentence start so that the near part is whole sentences up to the caret. With a
// window of 600 and a text of 2000 characters, the search begins at 1400; a sentence starting at
// 1450 leaves 550 characters near and 1450 far.
PromptCoordinator::BeforeCaretSplit PromptCoordinator::splitBeforeCaret(std::string_view text) {
    const auto window =
        static_cast<std::size_t>(windowCharacters(PromptBuildingSettings::nearBeforeCursorWindowTokens().value()));
    const Characters characters(text);
    const std::size_t n = characters.size();
    // The whole text fits in the window, so it is all near and there are no far pieces.
    if (n < window) return {{}, std::string(text)};
    const std::size_t p = n - window;
    std::optional<std::size_t> start = characters.nextSentenceStart(p);
    // No sentence starts inside the window, so the one under way is kept whole by going back to
    // its beginning. The limit keeps the near part under five windows. A window of 0 finds nothing
    // in either direction and leaves all the text near.
    if (!start) start = characters.previousSentenceStart(p, 4 * window);
    if (!start || *start == 0) return {{}, std::string(text)};
    // sentencePieces applies its own allowance to the far part, so the pieces may leave out the
    // oldest text and need not reach back to the beginning.
    return {Characters(characters.slice(0, *start)).sentencePieces(), std::string(characters.slice(*start, n))};
}

// No result sends buildPrompt on to the single layout. That happens when nothing but blank text
// stands near after the caret and the caller does not allow it.
std::optional<PromptCoordinator::CaretSplit> PromptCoordinator::splitAroundCaret(std::string_view beforeCaret,
                                                                                 std::string_view afterCaret,
                                                                                 bool allowEmptyNearAfter) {
    // The separator itself belongs to the near part, and farAfterCursorText begins right behind
    // it, so the two do not overlap. Without a separator, all the text after the caret is near.
    const std::string_view upToSeparator =
        afterCaret.substr(0, endOfFirstSeparator(afterCaret).value_or(afterCaret.size()));
    const std::string_view window =
        graphemeWindow(upToSeparator, windowCharacters(PromptBuildingSettings::nearAfterCursorMaxTokens().value()));
    std::string nearAfter = nonEmptyTrimmed(window).value_or("");
    if (nearAfter.empty() && !allowEmptyNearAfter) return std::nullopt;
    BeforeCaretSplit before = splitBeforeCaret(beforeCaret);
    return CaretSplit{std::move(nearAfter), std::move(before.farBeforePieces), std::move(before.nearBeforeCursor)};
}

// This is the one part of the text after the caret that the single layout uses; the rest of the
// caret's own sentence enters the prompt through the split layout.
std::string PromptCoordinator::farAfterCursorText(std::string_view afterCaret) {
    const auto separatorEnd = endOfFirstSeparator(afterCaret);
    if (!separatorEnd) return {};
    auto trimmed = nonEmptyTrimmed(afterCaret.substr(*separatorEnd));
    if (!trimmed) return {};
    const PromptTuning& tuning = PromptTuning::shared();
    // A generous bound on how much gets tokenised, well before the token budget is applied. The
    // screenshot setting is clamped before the addition, as a huge value could overflow the sum.
    const std::int64_t window = windowCharacters(
        std::clamp<std::int64_t>(PromptTemplates::Config::ServerDefaultsSnapshot::current().maxScreenshotTokens, 0,
                                 kMaxWindowTokens) +
        tuning.beforeCursorTokenAllowance + tuning.afterCursorTokenAllowance);
    return std::string(graphemeWindow(*trimmed, window));
}

// Drops whole sentences from the front, the oldest first, until the rest fits. totalTokenCount
// must be the sum over the pieces: for 5, 7 and 4 tokens, total 16, and a budget of 12, the first
// goes and 11 tokens remain. A budget smaller than the last piece gives an empty result.
std::vector<std::int32_t> PromptCoordinator::dropLeadingPieces(std::int64_t budget, std::int64_t totalTokenCount,
                                                               const std::vector<std::vector<std::int32_t>>& pieces) {
    std::size_t first = 0;
    std::int64_t kept = totalTokenCount;
    while (budget < kept && first < pieces.size()) {
        kept -= count(pieces[first]);
        ++first;
    }
    Tokens out;
    out.reserve(static_cast<std::size_t>(std::max<std::int64_t>(kept, 0)));
    for (std::size_t i = first; i < pieces.size(); ++i) append(out, pieces[i]);
    return out;
}

// Runs from request to refusals to layout to budget to final length check, and gives no prompt
// when the request, the refusals or the length check fail. forScoring skips the refusals and keeps
// to the single layout.
std::optional<PromptCoordinator::PAR> PromptCoordinator::buildPrompt(const Context& context,
                                                                     const CursorAttributes& caret,
                                                                     TokenizerProtocol& tokenizer, bool forScoring,
                                                                     std::uint64_t generationID) const {
    const StageTiming::Scope timing(StageTiming::Stage::promptBuild);
    const Signposts::Interval interval = Signposts::beginGenerationInterval(Signposts::makeID(), generationID);
    // Closes the signpost interval on each of the return paths below. It holds a reference, so
    // interval has to be declared first and thereby destroyed later.
    struct EndInterval {
        const Signposts::Interval& interval;
        ~EndInterval() { Signposts::endInterval(interval); }
    } endInterval{interval};

    const std::string& beforeCaret = caret.textUpToCursorSanitized;
    const Context::AppProperties& app = context.appProperties;
    const std::optional<std::string_view> url =
        app.url ? std::optional<std::string_view>(*app.url) : std::optional<std::string_view>();
    std::optional<CompletionRequest> request =
        CompletionRequest::make(beforeCaret, tokenizer, PromptBuildingSettings::useFilteredEmojiSearch().value(),
                                std::string_view(app.bundleIdentifier), url);
    if (!request) {
        debugLog([] { return std::string("no request for this text"); });
        return std::nullopt;
    }
    if (!forScoring) {
        if (auto refusal = refusalFor(*request, beforeCaret, tokenizer)) {
            debugLog([&] { return std::string("refused: ") + describe(*refusal); });
            return std::nullopt;
        }
    }

    // Worked out before the layout is chosen, because both layouts include it.
    const std::string farAfter = farAfterCursorText(caret.textAfterCursorSanitized);
    const Tokens farAfterTokens = farAfter.empty() ? Tokens{} : tokenizer.tokenize(farAfter, false, false);

    // The split is for ordinary text without environment context; emoji requests go through the
    // single layout.
    if (!forScoring && request->completionType.isRegular() && PromptBuildingSettings::splitPromptEnabled().value() &&
        context.environmentContextTokens.empty()) {
        if (auto split = splitAroundCaret(request->prompt, caret.textAfterCursorSanitized,
                                          PromptBuildingSettings::splitWithoutNearAfterText().value())) {
            // Returned as it is: a split prompt that turns out too long gives no prompt and is not
            // tried again in the single layout.
            return buildSplitPrompt(*split, farAfterTokens, context, *request, tokenizer, generationID);
        }
    }

    const std::int64_t limit = promptLengthLimit(context);
    const std::int64_t step = context.serverDefaults.tokenBudgetRedistributionStepSize;
    const std::int64_t userPromptCount = userPromptTokens ? count(*userPromptTokens) : 0;
    // Counted from the untruncated tokens, since the budget has to be known before the sections
    // are cut.
    const std::int64_t nonEmpty = (request->promptTokens.empty() ? 0 : 1) + (farAfterTokens.empty() ? 0 : 1);
    const std::int64_t remaining = remainingBudget(context, userPromptCount + count(completionPrompt), nonEmpty);

    const double utilization = PromptTuning::shared().sectionPreferredUtilization;
    std::vector<PSD> sections;
    // Both sections carry the full remaining figure, which assemble also receives as the total, so
    // the division between them is left to assemble.
    sections.push_back(PSD{PSID::afterCursor, SectionContent::tokens(farAfterTokens), afterCursorWrapping.before,
                           afterCursorWrapping.after, remaining, 1,
                           SectionTruncation::semantic(TokenizerProtocol::TruncationMode::tail, utilization)});
    sections.push_back(PSD{PSID::beforeCursor,
                           SectionContent::tokens(request->promptTokens),
                           {},
                           {},
                           remaining,
                           1,
                           SectionTruncation::semantic(TokenizerProtocol::TruncationMode::head, utilization)});
    PAO assembled = PAO::assemble(std::move(sections), tokenizer, remaining, step);
    // These references point into assembled, which therefore has to stay alive and keep its
    // sections until the result is complete.
    const Tokens& afterSection = PAO::sectionTokens(PSID::afterCursor, assembled.sections);
    const Tokens& beforeSection = PAO::sectionTokens(PSID::beforeCursor, assembled.sections);

    Tokens prompt;
    prompt.reserve(context.fullPrompt.size() + static_cast<std::size_t>(userPromptCount) + afterSection.size() +
                   completionPrompt.size() + beforeSection.size());
    // The typed text comes last so that the model continues it directly. The chunk rows below
    // repeat this order, and the two have to change together.
    append(prompt, context.fullPrompt);
    if (userPromptTokens) append(prompt, *userPromptTokens);
    append(prompt, afterSection);
    append(prompt, completionPrompt);
    append(prompt, beforeSection);
    // The budget covers just the sections. The context and the fixed parts may exceed the limit by
    // themselves, even with a remaining budget of 0, so the finished prompt is measured again.
    if (count(prompt) > limit) {
        debugLog([&] { return "too long: " + std::to_string(prompt.size()) + " of " + std::to_string(limit); });
        return std::nullopt;
    }

    // Moves the outcomes alone out of assembled; its sections are still read for the chunk rows.
    PAR result{.promptTokens = {},
               .userInputTokens = beforeSection,
               .completionRequest = std::move(*request),
               .chunks = {},
               .generationID = generationID,
               .budgetOutcomes = joinedOutcomes(context, std::move(assembled.budgetOutcomes))};
    if (PromptBuildingSettings::chunkRegroupingEnabled().value()) {
        result.chunks = chunkMap(context, {{section(PCID::userPrompt), userPromptCount},
                                           {section(PCID::afterCursor), count(afterSection)},
                                           {section(PCID::completionPrompt), count(completionPrompt)},
                                           {section(PCID::beforeCursor), count(beforeSection)}});
    }
    result.promptTokens = std::move(prompt);
    debugLog([&] {
        return "single layout, " + std::to_string(result.promptTokens.size()) + " tokens, " +
               std::to_string(result.userInputTokens.size()) + " typed";
    });
    return result;
}

// Lays the prompt out from far to near: later text, earlier sentences, the text just after the
// caret, and then the completion prompt with the sentences being typed. It reuses sentence tokens
// from the previous build, so typing at the end costs little for the unchanged text before it.
std::optional<PromptCoordinator::PAR> PromptCoordinator::buildSplitPrompt(
    const CaretSplit& split, const std::vector<std::int32_t>& farAfterTokens, const Context& context,
    const CompletionRequest& request, TokenizerProtocol& tokenizer, std::uint64_t generationID) const {
    const Tokens nearAfterTokens =
        split.nearAfterCursor.empty() ? Tokens{} : tokenizer.tokenize(split.nearAfterCursor, false, false);
    const Tokens nearBeforeTokens = tokenizer.tokenize(split.nearBeforeCursor, false, false);
    // Shared so that the truncation callback below can be copied and kept without copying the
    // tokens or depending on this function's locals.
    auto pieceTokens = std::make_shared<std::vector<Tokens>>();
    pieceTokens->reserve(split.farBeforePieces.size());
    std::int64_t total = 0;
    {
        // Take the last build's sentences out of the memo, tokenise only the new ones outside
        // the lock, and leave this build's in it.
        SentenceTokens previous;
        // While this build holds the tokens, the shared memo is empty. Another build running at
        // the same time finds nothing there and tokenises for itself, and the one that finishes
        // last leaves its memo.
        sentenceTokens->withLock([&](SentenceTokens& memo) { std::swap(previous, memo); });
        // Token numbers mean nothing to a different tokenizer, so its entries must not be reused.
        if (previous.tokenizer != &tokenizer) previous.tokens.clear();
        SentenceTokens current{&tokenizer, {}};
        for (const std::string& piece : split.farBeforePieces) {
            auto known = previous.tokens.find(piece);
            if (known != previous.tokens.end()) {
                // Copied and not moved, because the same sentence may occur again further on in
                // the text.
                pieceTokens->push_back(known->second);
            } else if (auto again = current.tokens.find(piece); again != current.tokens.end()) {
                pieceTokens->push_back(again->second);
            } else {
                pieceTokens->push_back(tokenizer.tokenize(piece, false, false));
            }
            // Collects just the sentences of this text, so those that have been edited away leave
            // the memo and it cannot grow from build to build.
            current.tokens.try_emplace(piece, pieceTokens->back());
            total += count(pieceTokens->back());
        }
        sentenceTokens->withLock([&](SentenceTokens& memo) { memo = std::move(current); });
    }

    const std::int64_t limit = promptLengthLimit(context);
    const std::int64_t step = context.serverDefaults.tokenBudgetRedistributionStepSize;
    const std::int64_t userPromptCount = userPromptTokens ? count(*userPromptTokens) : 0;
    const std::int64_t nonEmpty = (farAfterTokens.empty() ? 0 : 1) + (total == 0 ? 0 : 1) +
                                  (nearAfterTokens.empty() ? 0 : 1) + (nearBeforeTokens.empty() ? 0 : 1);
    const std::int64_t remaining = remainingBudget(context, userPromptCount + count(splitCompletionPrompt), nonEmpty);

    const double utilization = PromptTuning::shared().sectionPreferredUtilization;
    // The wrapping tokens are added on top, so they do not use up the room for the text. A setting
    // of 64 with wrappings of 3 and 2 tokens gives 69.
    const std::int64_t nearAfterMax =
        std::clamp<std::int64_t>(PromptBuildingSettings::nearAfterCursorMaxTokens().value(), 0, kMaxWindowTokens) +
        count(nearAfterCursorWrapping.before) + count(nearAfterCursorWrapping.after);
    std::vector<PSD> sections;
    sections.push_back(PSD{PSID::afterCursor, SectionContent::tokens(farAfterTokens), afterCursorWrapping.before,
                           afterCursorWrapping.after, remaining, 1,
                           SectionTruncation::semantic(TokenizerProtocol::TruncationMode::tail, utilization)});
    // Truncated through the callback, so the far text loses whole sentences and never begins in
    // the middle of one on account of the budget.
    sections.push_back(
        PSD{PSID::beforeCursor,
            SectionContent::custom(
                total,
                [pieceTokens, total](std::int64_t budget) { return dropLeadingPieces(budget, total, *pieceTokens); }),
            farBeforeCursorWrapping.before, farBeforeCursorWrapping.after, remaining, 1, SectionTruncation::prefix()});
    sections.push_back(PSD{PSID::nearAfterCursor, SectionContent::tokens(nearAfterTokens),
                           nearAfterCursorWrapping.before, nearAfterCursorWrapping.after, nearAfterMax, 2,
                           SectionTruncation::semantic(TokenizerProtocol::TruncationMode::tail, utilization)});
    // Has no wrapping, so its tokens directly follow the split completion prompt.
    sections.push_back(PSD{PSID::nearBeforeCursor,
                           SectionContent::tokens(nearBeforeTokens),
                           {},
                           {},
                           remaining,
                           3,
                           SectionTruncation::semantic(TokenizerProtocol::TruncationMode::head, utilization)});
    PAO assembled = PAO::assemble(std::move(sections), tokenizer, remaining, step);
    const Tokens& farAfterSection = PAO::sectionTokens(PSID::afterCursor, assembled.sections);
    const Tokens& farBeforeSection = PAO::sectionTokens(PSID::beforeCursor, assembled.sections);
    const Tokens& nearAfterSection = PAO::sectionTokens(PSID::nearAfterCursor, assembled.sections);
    const Tokens& nearBeforeSection = PAO::sectionTokens(PSID::nearBeforeCursor, assembled.sections);

    Tokens prompt;
    prompt.reserve(context.fullPrompt.size() + static_cast<std::size_t>(userPromptCount) + farAfterSection.size() +
                   farBeforeSection.size() + nearAfterSection.size() + splitCompletionPrompt.size() +
                   nearBeforeSection.size());
    // The prompt starts with the same context and user prompt as in the single layout, so the two
    // layouts differ only after that point.
    append(prompt, context.fullPrompt);
    if (userPromptTokens) append(prompt, *userPromptTokens);
    append(prompt, farAfterSection);
    append(prompt, farBeforeSection);
    append(prompt, nearAfterSection);
    append(prompt, splitCompletionPrompt);
    append(prompt, nearBeforeSection);
    if (count(prompt) > limit) {
        debugLog([&] { return "too long: " + std::to_string(prompt.size()) + " of " + std::to_string(limit); });
        return std::nullopt;
    }

    // Here the user input is the near part alone; the earlier sentences are in the prompt but are
    // not counted as typed.
    PAR result{.promptTokens = {},
               .userInputTokens = nearBeforeSection,
               .completionRequest = request,
               .chunks = {},
               .generationID = generationID,
               .budgetOutcomes = joinedOutcomes(context, std::move(assembled.budgetOutcomes))};
    if (PromptBuildingSettings::chunkRegroupingEnabled().value()) {
        // The rows follow the order of the appends above, with the far text before the caret ahead
        // of the near text after it.
        result.chunks = chunkMap(context, {{section(PCID::userPrompt), userPromptCount},
                                           {section(PCID::afterCursor), count(farAfterSection)},
                                           {section(PCID::beforeCursor), count(farBeforeSection)},
                                           {section(PCID::nearAfterCursor), count(nearAfterSection)},
                                           {section(PCID::completionPrompt), count(splitCompletionPrompt)},
                                           {section(PCID::nearBeforeCursor), count(nearBeforeSection)}});
    }
    result.promptTokens = std::move(prompt);
    debugLog([&] {
        return "split layout, " + std::to_string(result.promptTokens.size()) + " tokens, " +
               std::to_string(split.farBeforePieces.size()) + " earlier sentences, " +
               std::to_string(result.userInputTokens.size()) + " typed";
    });
    return result;
}

}  // namespace quillet
