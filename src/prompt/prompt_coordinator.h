// PromptCoordinator: the prompt pieces that stay fixed while a model is loaded, and the
// operations that build prompts from them. Context is the focused field's part: everything
// that does not change while the user types in the field, with the token sections built from
// it when the caret entered the field.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/date.h"
#include "foundation/locked.h"
#include "platform/appkit/cg_image.h"
#include "prompt/completion_request.h"
#include "prompt/matched_segment.h"
#include "prompt/prompt_chunk.h"
#include "prompt/prompt_templates.h"
#include "prompt/section_assembly.h"
#include "runtime/tokenizer_protocol.h"
#include "storage/context_properties.h"

namespace quillet {

class AXUIElement;
struct CursorAttributes;

struct PromptCoordinator {
    struct Context {
        // The records' values and their stored JSON are the typing history's.
        using AppProperties = ContextAppProperties;
        using TextFieldProperties = ContextTextFieldProperties;

        // What the phase-1 assembly of the four context sections gives, before it is copied
        // into a Context.
        struct P1S {
            std::vector<std::int32_t> previousUserInputs;
            std::vector<std::int32_t> pasteboard;
            std::vector<std::int32_t> screenshot;
            std::vector<std::int32_t> environmentContext;
            std::int64_t previousUserInputsHeadingLength = 0;
            std::vector<std::int64_t> previousUserInputExampleLengths;
            std::int64_t previousUserInputsFooterLength = 0;
            std::vector<PAO::SectionBudgetOutcome> budgetOutcomes;

            friend bool operator==(const P1S&, const P1S&) = default;
        };

        AppProperties appProperties;
        TextFieldProperties textFieldProperties;
        std::optional<std::string> screenshotText;  // never for a Docs page
        // Compared as the same image (shared pixels), not pixel by pixel.
        std::optional<CGImage> screenshotImage;
        std::vector<std::string> previousUserInputs;
        std::vector<std::int32_t> screenshotTokens;
        std::vector<std::int32_t> environmentContextTokens;
        // Heading, then every example followed by the separator, then the footer.
        std::vector<std::int32_t> previousUserInputsTokens;
        std::vector<std::int32_t> pasteboardTokens;
        // Prompt prefix, custom instructions, general context and the four sections above
        // (previous inputs, pasteboard, screenshot, environment), in this order.
        std::vector<std::int32_t> fullPrompt;
        Date date;  // the moment the context was built
        PromptTemplates::Config::ServerDefaultsSnapshot serverDefaults;
        std::int64_t promptPrefixLength = 0;
        std::int64_t customInstructionsLength = 0;
        std::int64_t generalContextLength = 0;
        std::int64_t previousUserInputsHeadingLength = 0;
        std::vector<std::int64_t> previousUserInputExampleLengths;  // each with its separator
        std::int64_t previousUserInputsFooterLength = 0;
        std::vector<PAO::SectionBudgetOutcome> phase1BudgetOutcomes;

        // Takes the four sections, their lengths and outcomes from a phase-1 result.
        void adoptSections(P1S sections);

        friend bool operator==(const Context&, const Context&) = default;
    };

    // What prompt building gives for one generation.
    struct PAR {
        std::vector<std::int32_t> promptTokens;
        // The prompt's last section: the text before the caret as it ended up in the prompt.
        std::vector<std::int32_t> userInputTokens;
        CompletionRequest completionRequest;
        std::vector<PCH> chunks;  // in prompt order; empty when chunk regrouping is off
        std::uint64_t generationID = 0;
        // The context sections' outcomes first, then the caret-dependent ones.
        std::vector<PAO::SectionBudgetOutcome> budgetOutcomes;
    };

    // The tokens of the general context and the four context sections of a context (the
    // completion manager's context builder), for sizing the context part of prompts.
    using PlaceholderSections = std::function<std::vector<std::int32_t>(
        const Context& context, const PromptTemplates& templates, TokenizerProtocol& tokenizer)>;

    // The model's own template set when it brings one, else the default set.
    std::optional<PromptTemplates> customTemplates;
    PromptTemplates templates;
    // The prompt prefix with BOS; custom instructions in it are plain text, never control tokens.
    std::vector<std::int32_t> promptPrefix;
    bool prefixHasInstructions = false;
    std::optional<std::vector<std::int32_t>> userPromptTokens;  // none when the template has no user part
    PromptTemplates::Wrapping::Tokens afterCursorWrapping;
    std::vector<std::int32_t> completionPrompt;
    PromptTemplates::Wrapping::Tokens nearAfterCursorWrapping;
    PromptTemplates::Wrapping::Tokens farBeforeCursorWrapping;
    std::vector<std::int32_t> splitCompletionPrompt;
    std::int64_t longContextSize = 0;            // tokens of a long placeholder context's part
    std::int64_t maxPromptLengthEstimate = 0;    // the prompt limit before custom instructions
    std::int64_t customInstructionsReserve = 0;  // tokens of per-application instructions on top

    // The far sentences of the last split build with their tokens, shared by the copies of this
    // coordinator: a sentence the next keystroke leaves unchanged is not tokenised again. A memo
    // only; prompts come out the same without it.
    struct SentenceTokens {
        const TokenizerProtocol* tokenizer = nullptr;
        std::unordered_map<std::string, std::vector<std::int32_t>> tokens;
    };
    std::shared_ptr<Locked<SentenceTokens>> sentenceTokens = std::make_shared<Locked<SentenceTokens>>();

    // Tokenises the fixed pieces once. Template texts are tokenised with special-token parsing
    // (chat markers become control tokens), instruction texts without it. Pins the screen-text
    // budget for the prompts of this coordinator. overrideInstructions are the custom
    // instructions of every per-application override; the largest sizes the reserve.
    static PromptCoordinator make(TokenizerProtocol& tokenizer, const std::optional<PromptTemplates>& customTemplates,
                                  const std::optional<std::string>& customInstructions,
                                  const std::vector<std::string>& overrideInstructions,
                                  const PlaceholderSections& placeholderSections = generalContextOnly());
    // The long context make() sizes the context part of prompts with: fixed texts, no address,
    // no earlier inputs, pasteboard, screen or environment text.
    static Context placeholderContext();
    // A builder of the general-context block alone (the four sections left empty).
    static PlaceholderSections generalContextOnly();

    // The text around the caret cut for the split layout: the near text after the caret, the
    // sentences of the far text before it and the near text before it.
    struct CaretSplit {
        std::string nearAfterCursor;
        std::vector<std::string> farBeforePieces;
        std::string nearBeforeCursor;
        friend bool operator==(const CaretSplit&, const CaretSplit&) = default;
    };
    struct BeforeCaretSplit {
        std::vector<std::string> farBeforePieces;
        std::string nearBeforeCursor;
        friend bool operator==(const BeforeCaretSplit&, const BeforeCaretSplit&) = default;
    };

    // The prompt for one generation at this caret position: the context's stable head, then the
    // caret-dependent sections in the single or the split layout, ending with the text the user
    // is typing. None when no completion should be attempted here (refusals are skipped with
    // forScoring, which also keeps the single layout) or when the prompt exceeds its limit.
    std::optional<PAR> buildPrompt(const Context& context, const CursorAttributes& caret, TokenizerProtocol& tokenizer,
                                   bool forScoring, std::uint64_t generationID) const;
    // The split layout for a split of the request's prompt and the text after the caret.
    std::optional<PAR> buildSplitPrompt(const CaretSplit& split, const std::vector<std::int32_t>& farAfterCursorTokens,
                                        const Context& context, const CompletionRequest& request,
                                        TokenizerProtocol& tokenizer, std::uint64_t generationID) const;

    // L: the longest prompt accepted for the context, its custom instructions counted up to
    // the reserve.
    std::int64_t promptLengthLimit(const Context& context) const;
    // R: what the limit leaves for the caret-dependent sections after the context's head, the
    // fixed pieces of the layout and one allocation step per non-empty section; never below 0.
    std::int64_t remainingBudget(const Context& context, std::int64_t fixedTokens, std::int64_t nonEmptySections) const;

    // None when the near text after the caret (up to its first separator, within its window,
    // trimmed) is empty and that is not allowed.
    static std::optional<CaretSplit> splitAroundCaret(std::string_view beforeCaret, std::string_view afterCaret,
                                                      bool allowEmptyNearAfter);
    // The near text is the window before the caret widened back to a sentence start; what
    // precedes it is the far text, cut into sentences. A text shorter than the window, or
    // one with no sentence start to cut at, is all near text.
    static BeforeCaretSplit splitBeforeCaret(std::string_view text);
    // Character (grapheme) positions. Terminators are ".", "!", "?" and "\n" as whole
    // characters; blanks are " " and "\t".
    static std::optional<std::size_t> nextSentenceStart(std::string_view text, std::size_t position);
    static std::optional<std::size_t> previousSentenceStart(std::string_view text, std::size_t position,
                                                            std::size_t stepLimit);
    // The last sentences of a text (within the before-caret allowance), each with its run of
    // terminators and the blanks after it; joined they give back the text from their start.
    static std::vector<std::string> sentencePieces(std::string_view text);
    // Drops whole leading pieces until the rest fits the budget; the rest's tokens in order.
    static std::vector<std::int32_t> dropLeadingPieces(std::int64_t budget, std::int64_t totalTokenCount,
                                                       const std::vector<std::vector<std::int32_t>>& pieces);
    // The text after the first separator of the text after the caret, trimmed and cut to the
    // wide window; empty without a separator.
    static std::string farAfterCursorText(std::string_view afterCaret);
    // Whether a character ends the near text after the caret.
    static bool isAfterCaretSeparator(std::string_view character);

    // The host part of an address (as URL components parse it), lower-cased, without one leading
    // "www."; none when the address does not parse or has no host. A bare "www." gives "".
    static std::optional<std::string> hostDomain(std::string_view url);

    // Where the user is typing: the address's host (as hostDomain, an empty one counting as
    // none), else the document of the element's window, trimmed and returned as it is (a path or
    // file address stays unparsed); none when neither gives a text.
    static std::optional<std::string> domain(const std::optional<std::string>& fromURL, const AXUIElement& element);

    // Screen text made fit for a prompt. With line-by-line cleaning (the default) only the
    // lines isContentLine accepts stay, each trimmed; otherwise the text is only trimmed.
    static std::string normalizeContextText(std::string_view text);
    static std::string normalizeContextText(std::string_view text, bool lineByLine);
    // A line of running text: it holds a space, or two scalars of a script written without
    // spaces (kana, CJK ideographs, Hangul syllables, Thai). A lone word (a button, a menu
    // item) is no content line.
    static bool isContentLine(std::string_view line);

    // The earlier inputs packed into a budget: the separator's tokens are charged once per
    // example, the rest is shared out by selectPreviousUserInputs (middle cuts), and each
    // selected example is followed by the separator. Records the per-example lengths (separator
    // included) into the box; nothing selected leaves the box as it was.
    static std::vector<std::int32_t> packPreviousUserInputs(std::int64_t budget,
                                                            const std::vector<std::int32_t>& separator,
                                                            const std::vector<std::vector<std::int32_t>>& examples,
                                                            Locked<std::vector<std::int64_t>>& lengths,
                                                            TokenizerProtocol& tokenizer);
    // Water-filling: the shortest examples first, each taken whole while it fits its equal
    // share of what is left; from the first that does not, every remaining one is cut to the
    // share (a cut that leaves nothing ends the selection). Empty examples drop out; the
    // result keeps the given order.
    static std::vector<std::vector<std::int32_t>> selectPreviousUserInputs(
        std::int64_t budget, const std::vector<std::vector<std::int32_t>>& examples,
        TokenizerProtocol::HardTruncationMode mode, TokenizerProtocol& tokenizer);

    // "Today is <date>. The current time is <time>." for the date rounded down to the
    // rounding interval (on seconds since 1970), in the shared date and time formats.
    static std::string dateLine(Date date);
    // Runs of the cached tokens that reappear in the new prompt, by content alone, ordered by
    // target position: first the common prefix (at most targetLimit long), then relocated runs
    // of at least 16 tokens found through an index of the cached 16-token windows, each cached
    // cell used once and none reaching reuseLimit. sourceCount ≤ source's length, targetLimit
    // ≤ target's length, reuseLimit ≤ targetLimit, all non-negative.
    static std::vector<KSU> chunkContentIndex(std::span<const std::int32_t> target,
                                              std::span<const std::int32_t> source, int sourceCount, int targetLimit,
                                              int reuseLimit);
};

}  // namespace quillet
