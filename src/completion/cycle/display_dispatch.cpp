// The cycle's hand-over to the display, the text mirror's per-cycle update and the caret
// tests the key path shares with them.
#include "completion/cycle/display_dispatch.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "accessibility/ax_ui_element_extension.h"
#include "accessibility/ui_element_utilities.h"
#include "analytics/analytics_wrapper.h"
#include "completion/cycle/cycle_preference_keys.h"
#include "completion/manager/completion_manager.h"
#include "diagnostics/signposts/signpost_intervals.h"
#include "diagnostics/signposts/stage_timing.h"
#include "foundation/while_alive.h"
#include "overlays/text_mirror_attributed_string.h"
#include "platform/accessibility/ax_names.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/task.h"
#include "preferences/preference_observer.h"
#include "prompt/emoji/emoji_completion_support.h"
#include "prompt/prompt_building_settings.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/overrides/app_overrides_store.h"

namespace quillet {

namespace {

using Keys = CyclePreferenceKeys;

// Closes the dispatch's signpost interval on every way out.
class IntervalScope {
public:
    // The interval opens in the initializer under a fresh ID, so whatever runs after this object
    // is built falls inside it until the scope ends.
    explicit IntervalScope(std::uint64_t cycleNumber)
        : interval_(Signposts::beginGenerationInterval(Signposts::makeID(), cycleNumber)) {}
    ~IntervalScope() { Signposts::endInterval(interval_); }
    // A copy would end the same interval a second time from its own destructor.
    IntervalScope(const IntervalScope&) = delete;
    IntervalScope& operator=(const IntervalScope&) = delete;

private:
    Signposts::Interval interval_;
};

}  // namespace

bool isTextFieldLikeElement(const AXUIElement& element) {
    // The role read can give nothing; the check before the dereference turns that into a plain
    // false.
    const std::optional<std::string> elementRole = role(element);
    return elementRole && (*elementRole == NSAccessibilityTextFieldRole || *elementRole == NSAccessibilityComboBoxRole);
}

std::optional<CGRect> windowFrameOfElement(const AXUIElement& element) {
    const std::optional<AXUIElement> elementWindow = window(element);
    if (!elementWindow) return std::nullopt;
    // frameOfUIElement answers the zero rectangle when the position or size cannot be read.
    const CGRect frame = UIElementUtilities::frameOfUIElement(*elementWindow);
    // Negated greater-than tests refuse a NaN size as well as zero and negative ones; a frame of
    // 800 by 0 also gives none.
    if (!(frame.size.width > 0) || !(frame.size.height > 0)) return std::nullopt;
    return frame;
}

PreferenceObserver<bool>& CompletionManager::midLineRequiresActiveTypingSetting() {
    // Built on the first call and shared by every manager afterwards. With the preference unset
    // the answer is true, so mid-line previews then need active typing.
    static const auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::midLineRequiresActiveTyping, true);
    return *observer;
}

PreferenceObserver<bool>& CompletionManager::rightToLeftCompletionsDisabledSetting() {
    // With the preference unset the answer is false, so right-to-left carets are refused only
    // after someone turns it on.
    static const auto observer =
        PreferenceObserver<bool>::makeBoolObserver(Keys::rightToLeftCompletionsDisabled, false);
    return *observer;
}

// Returns 0 when a display task was started and 1 when a check refused. A refusal leaves the epoch
// and the request queue untouched, so callers can read 1 as nothing having been handed over.
int CompletionManager::dispatchCompletionDisplay(const CompletionResult& result, const TZS& completion,
                                                 const CursorAttributes& cursorAttributes, const AXUIElement& element,
                                                 const std::string& wordsAfterCaret, std::uint64_t cycleNumber,
                                                 const CGRect& visibleFieldFrame) {
    const IntervalScope interval(cycleNumber);
    // Ended only on the path that starts a display, so a refused dispatch reports no
    // displayDispatch stage, although its signpost interval still closes.
    const StageTiming::Span timing = StageTiming::begin();
    if (!active) return 1;
    std::optional<PromptCoordinator::Context> fieldContext = context.value();
    if (!fieldContext) return 1;
    // Without a caret rectangle there is no place for an inline suggestion; mirror mode draws in
    // its own window and can go on.
    if (!cursorAttributes.cursorRect && !isMirrorModeActive) return 1;
    // Applies in mirror mode too: a non-empty selection or suppressed completions stop the
    // dispatch there as well.
    if (!cursorAttributes.canOfferCompletion()) return 1;

    // Sent before the Docs window lookup, so a Docs display refused below for want of a window may
    // already have counted.
    sendEnhancedUIPossiblyHelpedBeacon();

    CGRect anchor = visibleFieldFrame;
    if (fieldContext->appProperties.isGoogleDocs()) {
        // Without its window's frame a Docs suggestion would be drawn zero points wide while its
        // accept shortcuts are live: Tab would insert text nobody saw. Nothing is shown instead.
        const std::optional<CGRect> windowFrame = windowFrameOfElement(element);
        if (!windowFrame) return 1;
        anchor = *windowFrame;
    }
    DisplayRequest request;
    // A weak reference, so a queued display task does not by itself keep the manager alive.
    request.manager = weak_from_this();
    // Raised after the last refusal, so the number grows by one per started display: with the
    // epoch at 4, a refused dispatch leaves 4 and the next started one carries 5.
    request.displayEpoch = ++displayEpoch;
    // Moves the local context out; anything needed from it, such as the Docs test, has to be read
    // before this line.
    request.context = std::move(*fieldContext);
    request.cursorAttributes = cursorAttributes;
    request.result = result;
    request.isSingleLineField = isTextFieldLikeElement(element);
    request.completion = completion;
    request.element = element;
    // Left unset for empty text, so the display sees no following text rather than an empty
    // string.
    if (!wordsAfterCaret.empty()) request.followingText = wordsAfterCaret;
    request.fieldFrame = anchor;
    // Not awaited: the cycle goes on while the main thread draws.
    (void)Task<void>::spawn(mainQueue(), [request = std::move(request)]() mutable -> Task<void> {
        return displayCompletionOnMainActor(std::move(request));
    });
    // Measures preparing and queueing the request, not the drawing, which the spawned task does on
    // the main queue.
    StageTiming::end(timing, StageTiming::Stage::displayDispatch);
    return 0;
}

// Refusals come in order: a caret with an environment context source, then the application or page
// override, then the typing requirement. The preference can relax only the last of these.
bool CompletionManager::mirrorMidLinePreviewAllowed(const CursorAttributes& cursorAttributes,
                                                    const std::optional<std::string>& bundleIdentifier,
                                                    const std::optional<std::string>& url) const {
    if (cursorAttributes.environmentContextSource) return false;
    std::optional<std::string> host;
    if (url) host = AppOverridesManager::normalizedHost(*url);
    const std::optional<std::string_view> bundle =
        bundleIdentifier ? std::optional<std::string_view>(*bundleIdentifier) : std::nullopt;
    // This view points into the local host string, which is why that string is declared outside
    // the condition above and must outlive the lookup.
    const std::optional<std::string_view> hostView = host ? std::optional<std::string_view>(*host) : std::nullopt;
    if (AppOverridesManager::shared().boolOverride("midLineCompletionsDisabled", bundle, hostView)) return false;
    if (midLineRequiresActiveTypingSetting().value()) {
        // While the requirement is on, a missing session counts as not typing and refuses the
        // preview.
        const FieldSession* const session = activeSession();
        return session && session->field.typingMidLine();
    }
    return true;
}

void CompletionManager::updateTextMirror(const CGRect& fieldFrame, const std::optional<CGRect>& windowFrame,
                                         const CursorAttributes& cursorAttributes,
                                         const std::optional<std::string>& remainder) {
    if (!active || !isMirrorModeActive) return;
    const std::optional<PromptCoordinator::Context> fieldContext = context.value();

    CGRect anchor = fieldFrame;
    // A missing window frame falls back to the field's frame here; unlike the dispatch, the mirror
    // update is not dropped for it.
    if (fieldContext && fieldContext->appProperties.isGoogleDocs() && windowFrame) anchor = *windowFrame;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::int32_t> processIdentifier;
    std::optional<std::string> url;
    if (fieldContext) {
        const PromptCoordinator::Context::AppProperties& app = fieldContext->appProperties;
        bundleIdentifier = app.bundleIdentifier;
        // A process identifier of 0 is treated as unknown and passed on as none.
        if (app.pid != 0) processIdentifier = app.pid;
        url = app.url;
    }

    // The end of the line short-circuits the mid-line rules, so an agent prompt or a disabling
    // override does not block a preview there.
    const bool placeAllowsPreview =
        cursorAttributes.isAtEndOfLine || mirrorMidLinePreviewAllowed(cursorAttributes, bundleIdentifier, url);
    std::optional<std::string> preview;
    if (cursorAttributes.canOfferCompletion() && placeAllowsPreview) preview = remainder;

    // Refreshed on every cycle in mirror mode, with or without a preview.
    mainQueue().enqueue(whileAlive(weak_from_this(), [cursorAttributes, preview = std::move(preview),
                                                      bundleIdentifier = std::move(bundleIdentifier), processIdentifier,
                                                      anchor, windowFrame](CompletionManager& manager) {
        // Runs later on the main queue and only if the manager still exists, so it works from
        // captured copies and reaches the overlay through the manager it is handed.
        makeTextMirrorAttributedString(*manager.overlayManager, cursorAttributes, preview, bundleIdentifier,
                                       processIdentifier, anchor, windowFrame);
    }));
}

// Tests a caret snapshot against the context the caller passes, not the manager's own. It is wider
// than the dispatch's check: mirroring that is enabled but not yet active also makes up for a
// missing rectangle.
bool CompletionManager::caretAllowsCompletion(const CursorAttributes& snapshot,
                                              const std::optional<PromptCoordinator::Context>& fieldContext) {
    if (snapshot.completionsSuppressed) return false;
    if (snapshot.selectedText && !snapshot.selectedText->empty()) return false;
    if (!snapshot.cursorRect && !isMirrorModeActive &&
        !(fieldContext && isTextMirroringEnabled(*fieldContext, snapshot)))
        return false;
    if (snapshot.isRTL && rightToLeftCompletionsDisabledSetting().value()) return false;
    return true;
}

// Holds only if the served result was an emoji completion and the current line still classifies as
// one. The two kinds need not match: a served fixed set still applies when the line now asks for a
// filtered search.
bool CompletionManager::emojiCompletionStillApplies(const std::string& lineText,
                                                    const std::optional<PromptCoordinator::Context>& fieldContext) {
    using Kind = EmojiCompletionSupport::CompletionType::Kind;
    const FieldSession* const session = activeSession();
    if (!session || !session->shown.servedResult()) return false;
    const Kind previousKind = session->shown.servedResult()->completionRequest.completionType.kind;
    if (previousKind == Kind::regular || previousKind == Kind::none) return false;
    // The caller's context wins; the manager's own is only the fallback, and with neither the line
    // cannot be classified.
    const std::optional<PromptCoordinator::Context> classifyingContext = fieldContext ? fieldContext : context.value();
    if (!classifyingContext) return false;
    const PromptCoordinator::Context::AppProperties& app = classifyingContext->appProperties;
    const std::optional<std::string_view> pageURL = app.url ? std::optional<std::string_view>(*app.url) : std::nullopt;
    const Kind kind =
        EmojiCompletionSupport::completionType(lineText, PromptBuildingSettings::useFilteredEmojiSearch().value(),
                                               app.bundleIdentifier, pageURL)
            .kind;
    return kind == Kind::emojiFixedSet || kind == Kind::emojiSearchFiltered || kind == Kind::emojiSearchLegacy ||
           kind == Kind::emoji;
}

void CompletionManager::sendEnhancedUIPossiblyHelpedBeacon() {
    const FieldSession* const session = activeSession();
    // Without a session or bundle identifier there is no key to look up, and an application
    // already in the set is not reported twice by this manager.
    if (!session || !session->field.bundleIdentifier() ||
        enhancedUIPossiblyHelpedBeaconedApps.contains(*session->field.bundleIdentifier()))
        return;
    const std::string key = std::string(AppOverrides::kAppKeyPrefix) +
                            AppOverridesManager::canonicalBundleIdentifier(*session->field.bundleIdentifier());
    // The application's own entry as stored: a value the default or a domain entry gives does
    // not count.
    const std::optional<AppOverrides> entry = AppOverridesManager::shared().store().overrides(key);
    // The field is optional, so the comparison refuses both unset and false. Nothing is remembered
    // on this path, and the next display looks again.
    if (!entry || entry->needsEnhancedUserInterface != true) return;
    // Remembers the identifier as the session holds it, while the lookup above used its canonical
    // form.
    enhancedUIPossiblyHelpedBeaconedApps.insert(*session->field.bundleIdentifier());
    AnalyticsWrapper::logEvent("AppOverrides.EnhancedUIPossiblyHelped",
                               AnalyticsAttributes{{"bundleIdentifier", *session->field.bundleIdentifier()}},
                               AnalyticsWrapper::Flags(), 1.0);
}

}  // namespace quillet
