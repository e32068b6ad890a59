// PromptCoordinator: the prompt pieces that stay fixed while a model is loaded, and the
// operations that build prompts from them. Context is the focused field's part: everything
// that does not change while the user types in the field, with the token sections built from
// it when the caret entered the field.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/date.h"
#include "foundation/locked.h"
#include "platform/appkit/cg_image.h"
#include "prompt/ksu.h"
#include "prompt/prompt_templates.h"
#include "prompt/section_assembly.h"
#include "runtime/tokenizer_protocol.h"
#include "storage/context_properties.h"

namespace quillet {

class AXUIElement;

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
