// The completion manager's side of the forced activation: the hand-over that starts a field
// session, the general-information block and the prefetch's setting and description.
#include <string>
#include <utility>

#include "completion/manager/completion_manager.h"
#include "completion/manager/completion_manager_preference_keys.h"
#include "foundation/text/truncation.h"
#include "foundation/text/unicode.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/runtime.h"
#include "preferences/preference_observer.h"

namespace quillet {

namespace {

// The shortened form of the window title, domain and typing context lines.
constexpr int kContextLineLength = 100;

bool canonicallyEqual(const std::string& a, const std::string& b) {
    return a == b || unicode::normalized(a, unicode::NormalizationForm::nfc) ==
                         unicode::normalized(b, unicode::NormalizationForm::nfc);
}

}  // namespace

void CompletionManager::startObservingFocusedElement(
    const AXUIElement& element, std::int32_t pid, const std::optional<URL>& pageURL,
    const std::optional<std::string>& domain, const std::optional<std::string>& screenshotText,
    const std::optional<CGImage>& screenshotImage, const std::vector<std::string>& previousUserInputs,
    const std::set<std::string>& activationLanguagesBeingWritten, const std::optional<std::string>& pasteboardText,
    const std::optional<PromptCoordinator::Context::TextFieldProperties>& fieldProperties,
    const std::optional<CursorAttributes>& cursorAttributes, bool userForceActivated, double focusStart,
    bool omitFirstDisplayTelemetry, const std::optional<std::string>& ocrOutcome, bool modelColdLoad) {
    userForceActivatedCompletions = userForceActivated;
    fieldSessionStarts_.withLock([&](auto& starts) {
        starts.push_back({element, pid, pageURL, domain, screenshotText, screenshotImage, previousUserInputs,
                          activationLanguagesBeingWritten, pasteboardText, fieldProperties, cursorAttributes,
                          userForceActivated, focusStart, omitFirstDisplayTelemetry, ocrOutcome, modelColdLoad});
    });
    PromptCoordinator::Context sessionContext;
    sessionContext.appProperties.pid = pid;
    if (pageURL) sessionContext.appProperties.url = pageURL->absoluteString();
    sessionContext.appProperties.typingContext = domain;
    if (fieldProperties) sessionContext.textFieldProperties = *fieldProperties;
    sessionContext.screenshotText = screenshotText;
    sessionContext.date = Date::now();
    startObservingFocusedElement(element, pid, std::move(sessionContext));
}

std::vector<std::int32_t> CompletionManager::environmentContextDescription(
    Date date, const PromptCoordinator::Context::AppProperties& app, bool omitPersonalLines,
    std::optional<std::int64_t> maxTokens, TokenizerProtocol& tokenizer, const PromptTemplates& templates) {
    std::vector<std::string> lines{PromptCoordinator::dateLine(date)};
    if (!omitPersonalLines) {
        lines.push_back(templates.context.osLanguagesString);
        if (app.osUsername) lines.push_back("My name: " + *app.osUsername);
    }
    if (app.name) lines.push_back("Active app: " + *app.name);
    if (app.windowTitle && !(app.name && canonicallyEqual(*app.windowTitle, *app.name)) &&
        !(app.typingContext && canonicallyEqual(*app.windowTitle, *app.typingContext))) {
        lines.push_back("Window title: " + truncated(*app.windowTitle, kContextLineLength, TruncatePosition::middle));
    }
    if (const std::optional<std::string> host = app.domain();
        host && !(app.typingContext && canonicallyEqual(*app.typingContext, *host))) {
        lines.push_back("Domain: " + truncated(*host, kContextLineLength, TruncatePosition::middle));
    }
    if (app.typingContext) {
        lines.push_back("Context in which I am typing (e.g. domain/contact/channel/document): " +
                        truncated(*app.typingContext, kContextLineLength, TruncatePosition::middle));
    }
    std::string text = templates.wrapping.generalInfo.before;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    text += templates.wrapping.generalInfo.after;
    std::vector<std::int32_t> tokens = tokenizer.tokenize(text, false, false);
    if (maxTokens && *maxTokens >= 0 && static_cast<std::int64_t>(tokens.size()) > *maxTokens)
        tokens.resize(static_cast<std::size_t>(*maxTokens));
    return tokens;
}

PreferenceObserver<bool>& CompletionManager::prefillEnabledSetting() {
    static const auto observer =
        PreferenceObserver<bool>::makeBoolObserver(CompletionManagerPreferenceKeys::prefillEnabled, true);
    return *observer;
}

bool CompletionManager::prefillEnabled() { return prefillEnabledSetting().value(); }

std::string CompletionManager::prefetchStateDescription(std::span<const std::int32_t> tokens,
                                                        bool generationManagerGiven,
                                                        const std::vector<std::string>& previousUserInputs,
                                                        const std::optional<std::vector<PCH>>& chunkMap) {
    return "prefetch tokens:" + std::to_string(tokens.size()) + " gm:" + (generationManagerGiven ? "1" : "0") +
           " inputs:" + std::to_string(previousUserInputs.size()) +
           " chunks:" + (chunkMap ? std::to_string(chunkMap->size()) : std::string("-"));
}

}  // namespace quillet
