/*
 * Turns decoded continuations into the typography in effect, quotes first and spelling second.
 * CompletionManager::rewriteCompletionText gathers the settings for the current field and hands
 * them to rewrite, which does both steps from those settings alone. For quotes, rewrite looks for
 * recently typed straight quotes and, finding none, calls applyingQuoteStyle with the end of the
 * typed text. A step that does not apply leaves the continuations as they are.
 */
#include "completion/cycle/smart_quotes.h"

#include <utility>

#include "completion/cycle/cycle_preference_keys.h"
#include "completion/manager/completion_manager.h"
#include "foundation/text/text_settings.h"
#include "foundation/text/unicode.h"
#include "preferences/preferences_holder.h"
#include "storage/overrides/app_overrides_manager.h"

namespace quillet {

namespace SmartQuotes {

std::vector<TZS> applyingQuoteStyle(std::vector<TZS> continuations, std::string_view contextText,
                                    const QuoteDelimiters& delimiters) {
    const Bytes contextBytes(contextText.begin(), contextText.end());
    for (TZS& continuation : continuations) {
        TZS joined;
        joined.tokens.reserve(continuation.tokens.size() + 1);
        // The typed text goes in as a leading token, so a quote at the start of the continuation
        // is judged by the character before it: after "said " it opens, after "hello" it closes.
        // The token is removed again below.
        joined.tokens.push_back(TWP{-1, contextBytes, std::nullopt, std::nullopt});
        joined.tokens.insert(joined.tokens.end(), continuation.tokens.begin(), continuation.tokens.end());
        TZS styled = std::move(joined).applyingQuoteStyle(delimiters);
        // With fewer than two tokens, either the continuation was empty or its tokens can no
        // longer be told from the typed text. The original was copied into joined, not moved, so
        // skipping the assignment keeps it whole.
        if (styled.tokens.size() < 2) continue;
        styled.tokens.erase(styled.tokens.begin());
        continuation = std::move(styled);
    }
    return continuations;
}

std::vector<TZS> rewrite(std::vector<TZS> continuations, std::string_view prompt,
                         const std::optional<std::string>& requiredPrefix, const Settings& settings) {
    if (settings.smartQuotesEnabled && !settings.disabledForField) {
        std::string context(prompt);
        if (requiredPrefix) context += *requiredPrefix;
        bool typedStraightQuote = false;
        // A negative length would become a huge std::size_t in the cast and take in the whole
        // context.
        if (settings.lookBackLength >= 1) {
            const std::string_view recent =
                unicode::graphemeSuffix(context, static_cast<std::size_t>(settings.lookBackLength));
            // With a look-back of 3, "it's a b c" is judged by "b c" and new quotes are converted;
            // with 50 the apostrophe is seen and they stay straight.
            typedStraightQuote = recent.find_first_of("'\"") != std::string_view::npos;
        }
        if (!typedStraightQuote) {
            continuations = applyingQuoteStyle(
                std::move(continuations), unicode::graphemeSuffix(context, kContextCharacters), settings.delimiters);
        }
    }
    if (settings.spellingTable && !settings.spellingTable->empty()) {
        // The typed part lets a word be recognised across the boundary: "col" typed and "or is"
        // decoded give "our is".
        const std::optional<std::string_view> typedPrefix =
            requiredPrefix ? std::optional<std::string_view>(*requiredPrefix) : std::nullopt;
        for (TZS& continuation : continuations) {
            continuation = BESM::applyToCompletion(typedPrefix, std::move(continuation), *settings.spellingTable);
        }
    }
    return continuations;
}

}  // namespace SmartQuotes

namespace {

// Read once, at the first call, and kept for the life of the process, so a later change to the
// preference has no effect until a restart.
std::int64_t quoteLookBackLength() {
    static const std::int64_t length =
        MainAppPreferences::sharedInstance().storedInt(CyclePreferenceKeys::quoteLookBackLength).value_or(50);
    return length;
}

}  // namespace

std::vector<TZS> CompletionManager::rewriteCompletionText(std::vector<TZS> continuations,
                                                          const CompletionRequest& request) const {
    SmartQuotes::Settings settings;
    settings.smartQuotesEnabled = TextSettings::current()->smartQuotesEnabled();
    if (settings.smartQuotesEnabled) {
        const std::optional<std::string> url =
            context.withLock([](const auto& fieldContext) -> std::optional<std::string> {
                if (!fieldContext) return std::nullopt;
                return fieldContext->appProperties.url;
            });
        const std::optional<std::string> host = url ? AppOverridesManager::normalizedHost(*url) : std::nullopt;
        const FieldSession* const session = activeSession();
        const std::optional<std::string_view> bundle =
            session && session->field.bundleIdentifier()
                ? std::optional<std::string_view>(*session->field.bundleIdentifier())
                : std::nullopt;
        const std::optional<std::string_view> hostView = host ? std::optional<std::string_view>(*host) : std::nullopt;
        settings.disabledForField = AppOverridesManager::shared().boolOverride("smartQuotesDisabled", bundle, hostView);
        settings.lookBackLength = quoteLookBackLength();
        settings.delimiters = QuoteDelimiters::current();
    }
    // Set outside the block above, because spelling applies even when smart quotes are off.
    settings.spellingTable = &BESM::effectiveTable();
    return SmartQuotes::rewrite(std::move(continuations), request.prompt, request.requiredPrefix, settings);
}

}  // namespace quillet
