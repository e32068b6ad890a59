// The suggestion display at the caret: the display routine and its decisions. The routine runs
// on the main thread; display epochs order it against other displays and hides, so a task that
// a newer display or hide overtook stops at its next check and shows nothing old.
#include <unicode/uchar.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "accessibility/ax_ui_element_extension.h"
#include "accessibility/ui_element_utilities.h"
#include "completion/acceptance/autocorrect_display.h"
#include "completion/acceptance/autocorrect_settings.h"
#include "completion/acceptance/overlay_placement.h"
#include "completion/acceptance/suggestion_display_decisions.h"
#include "completion/acceptance/suggestion_display_settings.h"
#include "completion/acceptance/word_alternatives_mode.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/escape_behavior.h"
#include "completion/manager/secure_input_incident_recorder.h"
#include "diagnostics/logging/log.h"
#include "fieldcontext/build_cursor_attributes.h"
#include "foundation/text/unicode.h"
#include "overlays/completion_overlay_manager.h"
#include "overlays/single_completion_overlay.h"
#include "platform/appkit/line_height_cache.h"
#include "platform/concurrency/executor.h"
#include "prompt/emoji/emoji_completion_support.h"
#include "prompt/emoji/emoji_inventory.h"
#include "screencontext/cursor_line_alignment_cache.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/user_input_record.h"

namespace quillet {

namespace {

using Kind = EmojiCompletionType::Kind;

// Letters and numbers by general category, as a typed word has them.
bool isWordCharacter(unicode::Scalar scalar) {
    // Combining marks, punctuation and symbols are in none of these categories, so they count as
    // no word character. A caller that holds a whole grapheme must test its base scalar, as
    // typedWordPrefix does.
    const std::int8_t type = u_charType(static_cast<UChar32>(scalar));
    return type == U_UPPERCASE_LETTER || type == U_LOWERCASE_LETTER || type == U_TITLECASE_LETTER ||
           type == U_MODIFIER_LETTER || type == U_OTHER_LETTER || type == U_DECIMAL_DIGIT_NUMBER ||
           type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Rectangles, counts and flags only: never the suggestion's or the field's text.
void debugLog(std::string message) {
    // The lambda borrows the parameter by reference and moves the string out, so it must run
    // before this function returns and at most once.
    Log::log(LogLevel::debug, [&] { return std::move(message); });
}

std::string describeRect(const CGRect& r) {
    return "(" + std::to_string(r.origin.x) + ", " + std::to_string(r.origin.y) + ", " + std::to_string(r.size.width) +
           ", " + std::to_string(r.size.height) + ")";
}

// These kinds take their own path through display: no secondary text, no word alternatives, and
// rows that come straight from the completions.
bool isEmojiKind(Kind kind) {
    return kind == Kind::emojiFixedSet || kind == Kind::emojiSearchFiltered || kind == Kind::emojiSearchLegacy ||
           kind == Kind::emoji;
}

// An absent text becomes an empty string instead of being skipped, so position i here is still
// completion i of the result. The completion indices of the list rows depend on that.
std::vector<std::string> completionTexts(const CompletionManager::CompletionResult& result) {
    std::vector<std::string> texts;
    texts.reserve(result.completions.size());
    for (const auto& completion : result.completions)
        texts.push_back(completion.tokenizedString.text().value_or(std::string()));
    return texts;
}

// The emoji rows of a list: each entry with the name that the typed shortcode matches.
std::vector<EmojiSuggestionRow> emojiRows(const std::vector<std::string>& entries, std::string_view shortcode) {
    std::vector<EmojiSuggestionRow> rows;
    rows.reserve(entries.size());
    for (const std::string& entry : entries) {
        EmojiSuggestionRow row;
        row.emoji = entry;
        // Without a label the row keeps just its emoji. With a label but no match it has a name
        // and no highlighted range.
        if (const auto label = EmojiInventory::shortcodeLabel(entry, shortcode)) {
            row.shortName = label->name;
            // The label gives a location and a length while the row wants a start and an end:
            // location 2 with length 3 becomes the range 2 to 5.
            if (label->match)
                row.matchRange = EmojiSuggestionRow::MatchRange{label->match->location,
                                                                label->match->location + label->match->length};
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The window number of the field's window: the element's own, else its window element's.
std::uint32_t windowNumberOf(const AXUIElement& element) {
    // Zero stands for "no window" throughout: it leads on to the parent window element here, and
    // makes display skip the caret-line alignment if that gives nothing either.
    if (const std::uint32_t number = UIElementUtilities::windowIDOfUIElement(element)) return number;
    const auto window = UIElementUtilities::valueOfAttribute("AXWindow", element);
    if (!window) return 0;
    const auto windowElement = window->get<AXUIElement>();
    return windowElement ? UIElementUtilities::windowIDOfUIElement(*windowElement) : 0;
}

// Where the struck characters of the correction lie on screen: the field's range bounds, else
// the text markers around the caret.
std::optional<CGRect> strikeRect(const AXUIElement& element, const ACS::ACR& correction, const ADI& info,
                                 const CGRect& caretRect) {
    const auto span = strikeSpan(correction, info);
    if (!span) return std::nullopt;
    // The span counts back from the caret. With the caret at 20, back 5 and count 3, the range
    // asked for starts at 15 and is 3 long. A span that would start before the field's first
    // character skips this query and goes to the markers.
    if (const auto selection = selectedTextRange(element); selection && selection->location - span->back >= 0) {
        const auto bounds = boundsForRange(element, AXValue(CFRange{selection->location - span->back, span->count}));
        // An element may answer with an empty or unusable rectangle, so such an answer counts as
        // none and falls through to the text markers.
        if (bounds && bounds->size.width > 0 && bounds->size.height > 0 && isUsableOverlayRect(*bounds)) return bounds;
    }
    const auto markers = CursorAttributes::caretRectFromTextMarkers(element, static_cast<int>(span->back),
                                                                    static_cast<int>(span->count), caretRect);
    if (markers && !isUsableOverlayRect(*markers)) return std::nullopt;
    return markers;
}

}  // namespace

// Decides from geometry alone whether the caret is close to the side that its line runs towards.
// The answer feeds the secondary text decision, so a wrong "true" can move the suggestion away
// from the caret.
bool CompletionManager::isCaretNearTrailingFieldEdge(const CursorAttributes& cursorAttributes, bool isSingleLineField,
                                                     const CGRect& caretRect, const CGRect& fieldFrame) {
    if (!isSingleLineField) return false;
    const NSFont font = cursorAttributes.typingAttributes && cursorAttributes.typingAttributes->font
                            ? *cursorAttributes.typingAttributes->font
                            : NSFont::systemFont(NSFont::systemFontSize());
    // The field must also be lower than two lines of its own font, whatever the caller's flag
    // says: at a line height of 16, a frame 31 high passes and one 32 high does not.
    if (!(fieldFrame.size.height < 2 * LineHeightCache::shared().lineHeight(font))) return false;
    // Direction comes from the text of the caret's line, and for a right-to-left line the trailing
    // edge is the left one. A caret beyond the edge gives a negative distance and so counts as
    // near too.
    if (isRightToLeftLine(cursorAttributes.textUpToCursorSanitizedLastLine))
        return (caretRect.minX() - fieldFrame.minX()) < kTrailingEdgeDistance;
    return (fieldFrame.maxX() - caretRect.maxX()) < kTrailingEdgeDistance;
}

// The result has three meanings: no value is "no secondary list", an empty string is "a list that
// carries a correction", and other text is the suggestion itself. Callers must therefore test for
// a value and not for emptiness.
std::optional<std::string> CompletionManager::secondaryOverlayText(bool useSecondaryText,
                                                                   const CompletionResult& result,
                                                                   const TZS& completion) {
    if (!useSecondaryText) return std::nullopt;
    if (result.autocorrect) return std::string();
    std::string text = completion.text().value_or(std::string());
    if (text.empty()) return std::nullopt;
    return text;
}

// Finds the part of the current word that is already typed, by walking back from the caret one
// grapheme at a time. For "say foo_b2" the start moves from 10 down to 4 and the result is
// "foo_b2".
std::optional<std::string> CompletionManager::typedWordPrefix(const CompletionResult& result,
                                                              const std::optional<std::string>& secondaryText,
                                                              const std::optional<NSFont>& listFont,
                                                              const CursorAttributes& cursorAttributes) {
    if (result.autocorrect || !secondaryText || !listFont) return std::nullopt;
    const std::string_view text = cursorAttributes.textUpToCursorSanitized;
    std::size_t start = text.size();
    while (start > 0) {
        const std::string_view character = unicode::graphemeSuffix(text.substr(0, start), 1);
        // The first scalar speaks for the whole grapheme, so a letter followed by a combining
        // accent still belongs to the word, though the accent alone would not.
        const auto scalar = unicode::firstScalar(character);
        if (!scalar || !(*scalar == '_' || isWordCharacter(*scalar))) break;
        // Offsets are bytes, so the step is the grapheme's full size. A step of one would cut a
        // multi-byte character in half.
        start -= character.size();
    }
    if (start == text.size()) return std::nullopt;
    return std::string(text.substr(start));
}

Task<void> CompletionManager::displayCompletionOnMainActor(DisplayRequest request) {
    co_await on(mainQueue());
    // The request holds the manager weakly, so one that went away before the main queue got to
    // this task ends it here. The lock is taken before the request is moved into display.
    const std::shared_ptr<CompletionManager> manager = request.manager.lock();
    if (!manager) co_return;
    co_await manager->display(std::move(request));
    // The caret line's capture waits for the suggestion to be on screen and the typing to pause.
    CursorLineAlignment::armWaitingRefresh();
}

Task<void> CompletionManager::display(DisplayRequest request) {
    // Held across the one await, so that the manager outlives this display.
    const std::shared_ptr<CompletionManager> self = shared_from_this();
    CompletionOverlayManager& overlay = *overlayManager;
    const std::uint64_t epoch = request.displayEpoch;
    // These references point into the request, which is a by-value coroutine parameter and so
    // lives in the coroutine frame. They stay valid across the await; a request taken by reference
    // would not promise that.
    const CursorAttributes& attributes = request.cursorAttributes;
    const CompletionResult& result = request.result;
    const std::string& bundleIdentifier = request.context.appProperties.bundleIdentifier;

    // 1. Entry.
    if (epoch < overlay.appliedDisplayEpoch) co_return;
    // An equal epoch passes the check above and a lower one does not: with 7 applied, display 6
    // stops, 7 goes on, and 8 goes on and raises the mark, which in turn stops 7 at its next
    // check.
    overlay.appliedDisplayEpoch = epoch;

    // 2. Shortcuts.
    const std::weak_ptr<CompletionManager> weak = weak_from_this();
    // The shortcut actions are built from a weak pointer, so the registrations need not keep the
    // manager alive.
    AcceptShortcutActions actions = makeAcceptShortcutActions(weak);
    shortcutManager->registerAcceptShortcuts(bundleIdentifier, std::move(actions.fullAccept),
                                             std::move(actions.nextWord), std::move(actions.passTab),
                                             std::move(actions.reveal));
    SecureInputIncidentRecorder::shared().recordDisplayUpdate(bundleIdentifier);
    // Escape is claimed when both settings agree. If either says no, this display registers no
    // cancel shortcut and the key is left alone.
    if (escapeBehaviorSetting().value() != EscapeBehavior::passToApp &&
        SuggestionDisplaySettings::escapeShortcutEnabled().value()) {
        shortcutManager->registerCancelShortcut(makeCancelAction(weak));
    }

    // 3. Caret.
    if (!attributes.cursorRect) {
        debugLog("Display: no caret rectangle");
        co_return;
    }
    // Numbers and reveals left from an earlier display are cleared before anything new is shown.
    // The paths for plain and secondary text register no numbers of their own, so an old number
    // could otherwise still accept a row that has gone.
    shortcutManager->unregisterIndexedCompletionShortcuts();
    wordAlternativesRevealTask.withLock([](std::optional<TaskHandle<void>>& task) {
        if (task) task->cancel();
        task.reset();
    });
    // The reveal task is cancelled first and the alternatives waiting for it are dropped after,
    // each under its own lock.
    pendingWordAlternatives.withLock([](std::optional<PWA>& pending) { pending.reset(); });
    const CGRect caretRect = *attributes.cursorRect;
    PlacementCaret caret;
    caret.rect = caretRect;
    caret.isFlipped = attributes.cursorRectIsFlipped;
    caret.isFromPreviousCharacter = attributes.cursorRectIsFromPreviousCharacter;
    caret.isRTL = attributes.isRTL;

    // 4. Table mode.
    if (maxResultsToShow > 1 && !(result.completions.empty() && result.autocorrect)) {
        // A newer display or hide applied meanwhile keeps its windows.
        if (overlay.appliedDisplayEpoch > epoch) co_return;
        overlay.appliedDisplayEpoch = epoch;
        // A result with a correction and no completions does not come here even when several
        // results are allowed; it goes on to the single display, which can draw the correction.
        const ListRows rows = listRowsOfCompletions(completionTexts(result));
        if (!isUsableOverlayRect(caretRect)) {
            debugLog("Display: unusable caret rectangle " + describeRect(caretRect));
            overlay.hideSuggestionWindows(std::nullopt);
        } else {
            showSuggestionsTable(overlay, caret, rows.texts);
        }
        registerListedShortcuts(rows.completionIndices, result);
        co_return;
    }

    // 5. Secondary text.
    const Kind kind = result.completionRequest.completionType.kind;
    const bool isEmoji = isEmojiKind(kind);
    const bool nearEdge =
        isCaretNearTrailingFieldEdge(attributes, request.isSingleLineField, caretRect, request.fieldFrame);
    SecondaryTextDecision secondary;
    // An emoji list does not depend on this decision, so its inputs are gathered just for the
    // other kinds.
    if (!isEmoji) {
        SecondaryTextInputs in;
        in.caretRect = caretRect;
        in.paragraphStartRect = attributes.beginningOfParagraphRect;
        in.fieldFrame = request.fieldFrame;
        in.isRTL = attributes.isRTL;
        in.isAtEndOfLine = attributes.isAtEndOfLine;
        in.isMixedBiDiLine = attributes.isMixedBiDiLine;
        in.nearEdge = nearEdge;
        in.isInRightToLeftApplicationSet =
            SuggestionDisplaySettings::secondaryOverlayRightToLeftApplications().value().contains(bundleIdentifier);
        in.whenNotAtLineEnd = SuggestionDisplaySettings::secondaryOverlayWhenNotAtLineEnd().value();
        in.forMixedDirectionLines = SuggestionDisplaySettings::secondaryOverlayForMixedDirectionLines().value();
        in.whenCaretPrecedesParagraph = SuggestionDisplaySettings::secondaryOverlayWhenCaretPrecedesParagraph().value();
        in.forAllRightToLeftFields = SuggestionDisplaySettings::secondaryOverlayForAllRightToLeftFields().value();
        secondary = decideSecondaryText(in);
    }
    const std::optional<std::string> secondaryText =
        secondary.useSecondaryText ? secondaryOverlayText(true, result, request.completion) : std::nullopt;
    // Two anchors exist from here on. The single completion is always placed from the caret, while
    // the lists and the word alternatives use this one, which may be a zero-width rectangle at the
    // field's edge, level with the caret and as tall.
    CGRect anchorRect = caretRect;
    if (secondaryText && secondary.fieldEdgeAnchorX)
        anchorRect = CGRect(*secondary.fieldEdgeAnchorX, caretRect.minY(), 0, caretRect.size.height);

    // 6. Word alternatives.
    const WordAlternativesMode alternativesMode = wordAlternativesModeSetting().value();
    const bool alternativesEligible = alternativesMode != WordAlternativesMode::off && !isEmoji &&
                                      !result.autocorrect && attributes.isAtEndOfLine &&
                                      !endsWithWholeNumber(attributes.textUpToCursorSanitized);
    if (alternativesMode != WordAlternativesMode::off && !alternativesEligible)
        latencyLogStartIfEnabled("Word alternatives: display not eligible");

    // 7. Lists.
    ListRows rows;
    if (isEmoji) {
        rows = listRowsOfCompletions(completionTexts(result));
    } else if (secondaryText) {
        // For a correction this is one empty row. It still counts as a row, so step 13 does not
        // take it for an empty list and the inline panel opens with the correction.
        rows.texts = {*secondaryText};
        rows.completionIndices = {0};
    }
    // True for emoji even when no row is left; step 13 checks the rows themselves for that case.
    const bool hasList = isEmoji || secondaryText.has_value();

    // 8. Caret-line offset, the one suspension.
    std::optional<CGFloat> verticalOffset;
    std::optional<bool> verifiedDarkMode;
    // This always holds some font, so it cannot tell whether the field reported one. The flag
    // below keeps that fact, and the list font is derived just when it is true.
    NSFont fieldFont = attributes.typingAttributes && attributes.typingAttributes->font
                           ? usableFieldFont(*attributes.typingAttributes->font)
                           : SingleCompletionOverlayViewController::defaultFont();
    const bool fieldHasFont = attributes.typingAttributes && attributes.typingAttributes->font;
    const AppOverrides overrides = AppOverridesManager::shared().resolve(bundleIdentifier, std::nullopt);
    // An override for the app settles the offset with no wait, and leaves the dark mode and the
    // font size undetected.
    if (overrides.verticalAlignmentOffset) {
        verticalOffset = *overrides.verticalAlignmentOffset;
    } else if (const std::uint32_t windowNumber = windowNumberOf(request.element)) {
        // Other displays and hides can run while this waits, so whatever was checked earlier may
        // be out of date afterwards. That is why the applied epoch is compared again before the
        // windows change.
        const std::optional<CursorLineAlignment::CLAR> alignment =
            co_await CursorLineAlignment::awaitAlignment(windowNumber, fieldFont, caretRect);
        if (alignment) {
            verticalOffset = alignment->offset;
            verifiedDarkMode = alignment->verifiedDarkMode;
            // Only the size is replaced. It must happen before the list font, the line height and
            // the overlay font are taken from this font further down.
            if (alignment->detectedFontSize) fieldFont = fieldFont.withSize(*alignment->detectedFontSize);
        }
    }
    std::optional<NSFont> listFont;
    if (fieldHasFont) listFont = listFontFor(fieldFont, SuggestionDisplaySettings::maximumListFontSize().value());
    const std::optional<std::string> typedPrefix = typedWordPrefix(result, secondaryText, listFont, attributes);

    // 9 and 10. Autocorrection display.
    std::optional<ADI> autocorrectInfo;
    if (result.autocorrect) {
        // The line captured with the request is the fallback. Outside terminals the field is read
        // again, since the user may have typed during the wait; if that read fails, the captured
        // line stands.
        Bytes line = attributes.textUpToCursorSanitizedLastLineUTF8;
        if (!CursorAttributes::terminalBundleIdentifiers().contains(bundleIdentifier)) {
            if (const auto fresh = buildCursorAttributes(request.element, bundleIdentifier,
                                                         request.context.appProperties.isGoogleDocs()))
                line = fresh->textUpToCursorSanitizedLastLineUTF8;
        }
        if (const auto correction = ACS::ACR::revalidated(result.autocorrect, line)) {
            // The info stays empty when the correction no longer fits, and the steps below then
            // treat this as a display without a correction.
            autocorrectInfo =
                makeAutocorrectDisplayInfo(*correction, AutocorrectSettings::autocorrectDisplayStyle().value(),
                                           AutocorrectSettings::autocorrectRenderingMode().value(),
                                           AutocorrectSettings::autocorrectTailAsContinuation().value());
            // The span to strike depends on the display info, so the info is built first and its
            // rectangle is filled in from it afterwards.
            autocorrectInfo->strikethroughScreenRect =
                strikeRect(request.element, *correction, *autocorrectInfo, caretRect);
        } else {
            debugLog("Display: correction no longer fits the line");
        }
    }

    // 11. List style.
    SuggestionsPickerView::Style style = SuggestionsPickerView::Style::normal;
    std::vector<EmojiSuggestionRow> rowsOfEmoji;
    if (isEmoji) {
        const bool search = kind == Kind::emojiSearchFiltered || kind == Kind::emojiSearchLegacy;
        const bool listed = search ? SuggestionDisplaySettings::emojiSearchListEnabled().value()
                                   : SuggestionDisplaySettings::emojiSuggestionListEnabled().value();
        if (listed) {
            style = SuggestionsPickerView::Style::emojiList;
            // Only a search has a typed shortcode to match names against; for the other emoji
            // kinds the shortcode is empty.
            const std::string shortcode = search ? EmojiCompletionSupport::typedShortcode(
                                                       result.completionRequest.completionType.typedShortcodePrefix)
                                                       .value_or(std::string())
                                                 : std::string();
            // Made from the same texts in the same order, so entry i describes row i. Reordering
            // one without the other would put names beside the wrong emoji.
            rowsOfEmoji = emojiRows(rows.texts, shortcode);
        } else {
            style = SuggestionsPickerView::Style::emoji;
        }
    } else if (secondaryText) {
        style = SuggestionsPickerView::Style::verticalList;
    }

    SingleCompletionOverlayViewController::Completion single;
    // When a list carries the suggestion, the inline overlay gets no tokens, so the text is not
    // shown twice.
    single.tokens = hasList ? TZS{} : request.completion;
    single.font = fieldFont;
    if (!AppOverridesManager::shared().boolOverrideForURL("greySuggestionColorEnabled", bundleIdentifier,
                                                          request.context.appProperties.url) &&
        attributes.typingAttributes)
        single.textColor = attributes.typingAttributes->textColor;
    single.isDarkBackground = verifiedDarkMode;
    single.autocorrect = autocorrectInfo;
    // The text after the caret is handed over for a plain inline suggestion alone. With a list or
    // a correction it stays unset.
    if (!hasList && !autocorrectInfo) {
        single.trailingText = request.followingText;
        single.ellipsizeTrailingText = request.ellipsisBeforeFollowingText;
    } else {
        single.ellipsizeTrailingText = true;
    }
    SingleCompletionPlacementInput placementInput;
    placementInput.caret = caret;
    placementInput.fieldFrame = request.fieldFrame;
    placementInput.beginningOfParagraphRect = attributes.beginningOfParagraphRect;
    placementInput.isSingleLineField = request.isSingleLineField;
    placementInput.caretLineIsRightToLeft = isRightToLeftLine(attributes.textUpToCursorSanitizedLastLine);
    // Measured after the detected size was applied, so placement and drawing use the same font.
    placementInput.lineHeight = LineHeightCache::shared().lineHeight(fieldFont);
    placementInput.verticalOffset = verticalOffset;
    placementInput.textAfterCaretHasVisibleText = hasVisibleText(attributes.textAfterCursorSanitized);
    placementInput.isAtEndOfLine = attributes.isAtEndOfLine;
    if (autocorrectInfo) placementInput.strikethroughScreenRect = autocorrectInfo->strikethroughScreenRect;
    const CGRect fieldFrame = request.fieldFrame;
    const bool isRTL = attributes.isRTL;
    const CGFloat caretHeight = caretRect.size.height;
    // The captures are copies, so the callback does not depend on this coroutine's locals. It
    // takes the near-edge flag from the finished placement, not from the estimate made in step 5.
    const auto backdrop = [fieldFrame, isRTL, caretHeight](const SingleCompletionPlacement& placed) {
        return backdropPlacementForDisplay(fieldFrame, placed.windowFrame, caretHeight, placed.nearEdge, isRTL);
    };

    // 12. Single completion.
    if (overlay.appliedDisplayEpoch > epoch) co_return;
    overlay.appliedDisplayEpoch = epoch;
    if (showSingleCompletion(overlay, placementInput, std::move(single), backdrop)) {
        // The list keeps the caret's flags and changes just the rectangle, so it can sit at the
        // field's edge while the inline text stays at the caret.
        PlacementCaret anchor = caret;
        anchor.rect = anchorRect;
        if (!hasList || rows.texts.empty()) {
            // 13. No list.
            overlay.hideSecondarySuggestions();
            overlay.hideInlineSuggestions();
        } else if (style == SuggestionsPickerView::Style::verticalList ||
                   style == SuggestionsPickerView::Style::emojiList) {
            // 14. Inline panel.
            overlay.hideSecondarySuggestions();
            // The picker is hidden before this panel is filled, and the other branch does the
            // reverse, so a change of style does not leave both lists up.
            InlinePanelContent content;
            content.suggestions = rows.texts;
            content.hasSecondaryText = secondaryText.has_value();
            content.typedPrefix = typedPrefix;
            content.listFont = listFont;
            content.autocorrect = autocorrectInfo;
            if (style == SuggestionsPickerView::Style::emojiList) content.emojiRows = std::move(rowsOfEmoji);
            showInlinePanel(overlay, anchor, content);
        } else {
            // 15. Picker.
            overlay.hideInlineSuggestions();
            showPicker(overlay, anchor, rows.texts, style);
        }
    } else {
        debugLog("Display: single completion not placed");
    }

    // 16. Epilogue.
    if (overlay.appliedDisplayEpoch > epoch) co_return;
    overlay.appliedDisplayEpoch = epoch;
    // Numbers are registered for emoji rows but not for a secondary text row. Word alternatives
    // exclude emoji, so the two branches never compete.
    if (isEmoji) {
        registerListedShortcuts(rows.completionIndices, result);
    } else if (alternativesEligible) {
        scheduleWordAlternativesReveal(listFont, attributes.cursorRectIsFlipped,
                                       attributes.cursorRectIsFromPreviousCharacter, attributes.isRTL,
                                       secondaryText.has_value(), anchorRect);
    }
    debugLog("Display: shown, caret " + describeRect(caretRect) + ", rows " + std::to_string(rows.texts.size()) +
             (autocorrectInfo ? ", correction" : "") + (nearEdge ? ", near edge" : ""));
}

void CompletionManager::registerListedShortcuts(const std::vector<std::size_t>& rowCompletionIndices,
                                                const CompletionResult& result) {
    // The shown result goes with the action: a later cycle's result is not what a row's number
    // refers to, and a row's number is not its completion's index once empty completions are left out.
    const ShortcutManager::IndexedAction accept = makeIndexedAcceptAction(weak_from_this(), result);
    // The action runs at a later key press, when the caller's rows are gone, so it shares
    // ownership of a constant copy.
    const auto indices = std::make_shared<const std::vector<std::size_t>>(rowCompletionIndices);
    shortcutManager->registerIndexedCompletionShortcuts(
        0, static_cast<int>(indices->size()), [accept, indices](int row) {
            // The row is checked before it is mapped. With completions "a", "" and "c" the indices
            // are 0 and 2: row 1 accepts completion 2, and row 2 does nothing.
            if (row < 0 || static_cast<std::size_t>(row) >= indices->size()) return;
            accept(static_cast<int>((*indices)[static_cast<std::size_t>(row)]));
        });
}

}  // namespace quillet
