// Making a prompt coordinator: the fixed prompt pieces of a model, tokenised once, and the
// length figures that bound its prompts.
#include <algorithm>
#include <variant>

#include "foundation/text/text_normalization.h"
#include "foundation/text/truncation.h"
#include "preferences/preference_keys.h"
#include "preferences/preferences_holder.h"
#include "preferences/serverdefaults/server_default_source.h"
#include "preferences/serverdefaults/server_defaultable_preferences.h"
#include "prompt/prompt_coordinator.h"
#include "prompt/prompt_tuning.h"

namespace quillet {

namespace {

using Tokens = std::vector<std::int32_t>;

// The placeholder context's texts: long enough to stand for a busy field.
constexpr const char kPlaceholderUserName[] = "Alexandra Placeholder-Example (alexandra)";
// generalContextOnly() writes no line for the bundle identifier or the pid; they only reach
// builders that look at them.
constexpr const char kPlaceholderBundleIdentifier[] = "com.apple.Safari";
constexpr const char kPlaceholderAppName[] = "Safari";
// Joined ten times this gives 477 characters, far beyond kGeneralContextValueLength, so the title
// line is sized at its shortened length.
constexpr const char kPlaceholderTitlePiece[] = "Quarterly planning notes for the product team";
constexpr const char kPlaceholderTitleSeparator[] = " \u2014 ";
// Ten pieces with their separators make 287 characters, so this value is shortened as well.
constexpr const char kPlaceholderContextPiece[] = "project-discussion-channel";
constexpr const char kPlaceholderContextSeparator[] = " / ";
constexpr std::int32_t kPlaceholderPid = 1234;
// The general-context lines shorten their values to this many characters.
constexpr int kGeneralContextValueLength = 100;
// Stays outside the shortening: only the value after the label is cut.
constexpr const char kTypingContextLabel[] = "Context in which I am typing (e.g. domain/contact/channel/document): ";

// The separator goes between pieces only: "a", ", " and 3 give "a, a, a". A count of zero or less
// gives an empty string.
std::string repeated(const char* piece, const char* separator, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += separator;
        text += piece;
    }
    return text;
}

// Takes pointers because an initializer list of vectors would copy each one. They must not be
// null.
Tokens concatenated(std::initializer_list<const Tokens*> parts) {
    Tokens out;
    for (const Tokens* part : parts) out.insert(out.end(), part->begin(), part->end());
    return out;
}

// Wrappings sit inside a prompt, so neither half gets BOS; chat markers in them are parsed as
// control tokens.
PromptTemplates::Wrapping::Tokens wrappingTokens(const PromptTemplates::Wrapping::Strings& strings,
                                                 TokenizerProtocol& tokenizer) {
    return {tokenizer.tokenize(strings.before, false, true), tokenizer.tokenize(strings.after, false, true)};
}

// The prefix as promptPrefixText writes it, but tokenised in parts: the template texts with BOS
// and special-token parsing, the instructions without, so that chat markup typed into them stays
// text. Without instructions the one text is tokenised whole.
Tokens promptPrefixTokens(const PromptTemplates& templates, const std::optional<std::string>& customInstructions,
                          TokenizerProtocol& tokenizer) {
    // An empty string counts as no instructions, but white space alone does not and takes the path
    // in parts.
    if (!customInstructions || customInstructions->empty()) {
        return tokenizer.tokenize(templates.promptPrefixText(customInstructions), true, true);
    }
    // The head ends with the opening half of the user-prompt wrapping and the tail is its closing
    // half. Only the head asks for BOS, so it appears once, at the front. No token can span the
    // seams between the parts, so the result may differ from tokenising the joined text at once.
    const std::string head = templates.promptPrefixText(std::nullopt) + templates.wrapping.userPrompt.before;
    const Tokens headTokens = tokenizer.tokenize(head, true, true);
    const Tokens instructionTokens = tokenizer.tokenize(*customInstructions, false, false);
    const Tokens tailTokens = tokenizer.tokenize(templates.wrapping.userPrompt.after, false, true);
    return concatenated({&headTokens, &instructionTokens, &tailTokens});
}

// Signed, so that the sums and the std::max calls below work on one type.
std::int64_t count(const Tokens& tokens) { return static_cast<std::int64_t>(tokens.size()); }

// A stored limit, else the server's (an integer), each only within the range the server-defaults
// table gives the key: the limit sizes the decode batch.
std::optional<std::int64_t> configuredPromptLengthEstimate() {
    const std::string_view key = PreferenceKeys::maxPromptLengthEstimate;
    // The key needs an entry in the table, since at() has no fallback for a missing one.
    const auto& range = ServerDefaultablePreferences::entries().at(std::string(key)).numericRange;
    // A key without a range accepts every value.
    const auto accepted = [&](std::int64_t value) { return !range || range->contains(static_cast<double>(value)); };
    // A stored value out of range is not clamped but passed over: with -5 stored and 4096 from the
    // server, the result is 4096.
    if (auto stored = MainAppPreferences::sharedInstance().storedInt(key); stored && accepted(*stored)) return stored;
    if (auto value = ServerDefaultSource::installed()->serverDefaultValue(key)) {
        // Only the integer alternative counts, so a server value of 4096.0 held as a double is
        // refused. Without an accepted value, make() computes the estimate itself.
        if (const auto* n = std::get_if<std::int64_t>(&*value); n && accepted(*n)) return *n;
    }
    return std::nullopt;
}

}  // namespace

PromptCoordinator::Context PromptCoordinator::placeholderContext() {
    Context context;
    context.appProperties.osUsername = kPlaceholderUserName;
    context.appProperties.bundleIdentifier = kPlaceholderBundleIdentifier;
    context.appProperties.pid = kPlaceholderPid;
    context.appProperties.name = kPlaceholderAppName;
    context.appProperties.windowTitle = repeated(kPlaceholderTitlePiece, kPlaceholderTitleSeparator, 10);
    // Differs from the window title, so the builder below writes both lines instead of dropping
    // one as a duplicate.
    context.appProperties.typingContext = repeated(kPlaceholderContextPiece, kPlaceholderContextSeparator, 10);
    Context::TextFieldProperties& field = context.textFieldProperties;
    // The field texts do not enter generalContextOnly(); they matter to a builder that reads the
    // text field's properties.
    field.description = "Message body";
    field.placeholderValue = "Write a reply";
    field.help = "Type your message here";
    field.userInputLabels = std::vector<std::string>{"Reply"};
    field.identifier = "composer";
    field.title = "Reply to the team";
    field.titleUIElement = "Message";
    field.language = "en";
    // Read at the call, like the server defaults below, so two placeholder contexts need not
    // compare equal.
    context.date = Date::now();
    context.serverDefaults = PromptTemplates::Config::ServerDefaultsSnapshot::current();
    return context;
}

// The returned builder captures nothing and can be kept for any time. It gathers one line per
// known value, joins the lines with newlines inside the general-info wrapping and tokenises the
// whole in a single call.
PromptCoordinator::PlaceholderSections PromptCoordinator::generalContextOnly() {
    return [](const Context& context, const PromptTemplates& set, TokenizerProtocol& tokenizer) {
        const Context::AppProperties& app = context.appProperties;
        const auto shortened = [](const std::string& text) {
            // The cut falls in the middle, so the start and the end of a long title both survive.
            return truncated(text, kGeneralContextValueLength, TruncatePosition::middle);
        };
        std::vector<std::string> lines{dateLine(context.date), set.context.osLanguagesString};
        if (app.osUsername) lines.push_back("My name: " + *app.osUsername);
        if (app.name) lines.push_back("Active app: " + *app.name);
        // A title that equals the app name or the typing context would say the same thing twice.
        // The full texts are compared, before shortening, and an unset name or typing context
        // never equals a set title.
        if (app.windowTitle && app.windowTitle != app.name && app.windowTitle != app.typingContext) {
            lines.push_back("Window title: " + shortened(*app.windowTitle));
        }
        if (auto host = app.domain(); host && host != app.typingContext) {
            lines.push_back("Domain: " + shortened(*host));
        }
        if (app.typingContext) lines.push_back(kTypingContextLabel + shortened(*app.typingContext));
        std::string text = set.wrapping.generalInfo.before;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) text += '\n';
            text += lines[i];
        }
        text += set.wrapping.generalInfo.after;
        // Special-token parsing is off for the whole block, so chat markup in a window title stays
        // text. This goes for the wrapping's texts too, unlike those that wrappingTokens handles.
        return tokenizer.tokenize(text, false, false);
    };
}

// The order matters: the templates are settled first, then the fixed pieces are tokenised from
// them, and the length figures come last because they count those pieces.
PromptCoordinator PromptCoordinator::make(TokenizerProtocol& tokenizer,
                                          const std::optional<PromptTemplates>& customTemplates,
                                          const std::optional<std::string>& customInstructions,
                                          const std::vector<std::string>& overrideInstructions,
                                          const PlaceholderSections& placeholderSections) {
    PromptCoordinator coordinator;
    coordinator.customTemplates = customTemplates;
    if (customTemplates) {
        coordinator.templates = *customTemplates;
    } else {
        // The default set without its chat markers: a model without templates of its own is
        // prompted as plain text.
        coordinator.templates = PromptTemplates::makeDefault();
        // With the markers gone, userPromptTokens stays unset and both completion prompts fall
        // back to a blank line.
        coordinator.templates.chatML = {};
    }
    const PromptTemplates& templates = coordinator.templates;
    // Its maxScreenshotTokens is the screen text's part of the estimate below.
    const auto snapshot = PromptTemplates::Config::ServerDefaultsSnapshot::current(true);

    coordinator.promptPrefix = promptPrefixTokens(templates, customInstructions, tokenizer);
    // The same condition picks the path in promptPrefixTokens; keep the two in step.
    coordinator.prefixHasInstructions = customInstructions && !customInstructions->empty();
    if (templates.chatML.userPromptStart) {
        coordinator.userPromptTokens = tokenizer.tokenize(*templates.chatML.userPromptStart, false, true);
    }
    coordinator.afterCursorWrapping = wrappingTokens(templates.wrapping.afterCursor, tokenizer);
    coordinator.nearAfterCursorWrapping = wrappingTokens(templates.wrapping.nearAfterCursor, tokenizer);
    coordinator.farBeforeCursorWrapping = wrappingTokens(templates.wrapping.farBeforeCursor, tokenizer);
    const std::string& instructions = templates.core.completionInstructions;
    // The split prompt falls back in two steps: its own start, then the completion start, then a
    // blank line. The start is joined to the instructions before tokenising, so a token may cover
    // the end of one and the beginning of the other.
    const std::string completionStart = templates.chatML.completionPromptStart.value_or("\n\n");
    coordinator.completionPrompt = tokenizer.tokenize(instructions + completionStart, false, true);
    coordinator.splitCompletionPrompt = tokenizer.tokenize(
        instructions + templates.chatML.splitCompletionPromptStart.value_or(completionStart), false, true);

    const Context placeholder = placeholderContext();
    // The builder must hold a callable, as an empty std::function throws here.
    coordinator.longContextSize = count(placeholderSections(placeholder, templates, tokenizer));

    const PromptTuning& tuning = PromptTuning::shared();
    // A configured estimate replaces the whole sum. Of the after-caret allowance and the
    // environment budget only the larger counts. For example, a prefix of 40, context of 123,
    // screen text of 600, allowances of 200 and 300, user part of 10, completion prompt of 20 and
    // before-caret allowance of 400 give 40 + 123 + 600 + 300 + 10 + 20 + 400 + 50 = 1543.
    coordinator.maxPromptLengthEstimate = configuredPromptLengthEstimate().value_or(
        count(coordinator.promptPrefix) + coordinator.longContextSize + snapshot.maxScreenshotTokens +
        std::max(tuning.afterCursorTokenAllowance, tuning.environmentContextTokenBudget) +
        (coordinator.userPromptTokens ? count(*coordinator.userPromptTokens) : 0) +
        count(coordinator.completionPrompt) + tuning.beforeCursorTokenAllowance + 50);

    // The largest override counts, not the sum: lengths of 12 and 30 tokens reserve 30. Blank
    // overrides are skipped, so a list of them leaves 0.
    std::int64_t reserve = 0;
    for (const std::string& text : overrideInstructions) {
        if (auto trimmed = nonEmptyTrimmed(text)) {
            // Measured with the blank line after it and with special-token parsing off, as for
            // other instruction texts.
            reserve = std::max(reserve, count(tokenizer.tokenize(*trimmed + "\n\n", false, false)));
        }
    }
    // Overrides longer than the limit reserve the limit and no more.
    coordinator.customInstructionsReserve = std::min(reserve, tuning.customInstructionsTokenLimit);
    return coordinator;
}

}  // namespace quillet
