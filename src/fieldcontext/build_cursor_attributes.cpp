// The builder: the route (text markers when the field has them, else the selected range),
// the text around the caret, the terminal reading, the caret rules and the finishing steps.
// Other applications' answers are checked before they are used: counts above the limit,
// selections that are no range, marker text that disagrees with the value and a caret element
// whose line is unknown give no snapshot.
#include "fieldcontext/build_cursor_attributes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "accessibility/ax_ui_element_extension.h"
#include "accessibility/ui_element_utilities.h"
#include "diagnostics/logging/diagnostic_capture.h"
#include "diagnostics/signposts/signpost_intervals.h"
#include "fieldcontext/builder_caret_rules.h"
#include "fieldcontext/field_context_preference_keys.h"
#include "fieldcontext/terminal_input.h"
#include "fieldcontext/terminal_prompts.h"
#include "foundation/installed.h"
#include "foundation/text/line_breaks.h"
#include "foundation/text/marker_validation_scalars.h"
#include "foundation/text/text_direction.h"
#include "foundation/text/text_normalization.h"
#include "foundation/text/unicode.h"
#include "platform/accessibility/ax_names.h"
#include "preferences/preferences_holder.h"
#include "runtime/context_character_threshold.h"

namespace quillet {

namespace {

using Approach = CursorAttributes::TextExtractionApproach;
using Result = CursorAttributes::TextExtractionResult;
using CursorAttributesBuilder::kCharacterLimit;
using detail::debugLogBuild;

constexpr std::int64_t kValueLimit = 1'000'000;
constexpr double kDefaultMaxCaretWidth = 100.0;
constexpr int kChunkExtraSteps = 5;
constexpr std::string_view kWordBundleIdentifier = "com.microsoft.Word";
constexpr std::string_view kNotionBundleIdentifier = "notion.id";
constexpr std::string_view kAgentOutputDescription = "Previous output of the AI coding agent:";

// A width that is no positive number would refuse every caret: the default stands instead.
double storedWidth(std::string_view key) {
    const auto stored = MainAppPreferences::sharedInstance().storedDouble(key);
    return stored && std::isfinite(*stored) && *stored > 0 ? *stored : kDefaultMaxCaretWidth;
}

Installed<CursorAttributesBuilder::TextMirroringLookup>& textMirroringLookup() {
    static Installed<CursorAttributesBuilder::TextMirroringLookup> installed;
    return installed;
}

bool isTerminal(std::string_view bundleIdentifier) {
    return CursorAttributes::terminalBundleIdentifiers().contains(std::string(bundleIdentifier));
}

// The whole value, measured as an interval; empty when the field has none.
std::string readValue(const AXUIElement& element) {
    const Signposts::Interval interval = Signposts::beginInterval(Signposts::makeID());
    std::string value = stringValue(element).value_or(std::string());
    Signposts::endIntervalWithValue(interval, static_cast<std::int64_t>(value.size()));
    return value;
}

std::optional<Result> measuredRangeRead(const AXUIElement& element, std::int64_t location, std::int64_t length,
                                        std::int64_t count, std::string_view bundleIdentifier, bool correction) {
    const Signposts::Interval interval = Signposts::beginInterval(Signposts::makeID());
    auto result =
        CursorAttributes::extractByStringForRange(element, location, length, count, bundleIdentifier, correction);
    if (result) {
        Signposts::endIntervalWithValue(interval, static_cast<std::int64_t>(result->textUpToCursor.size()));
    } else {
        Signposts::endInterval(interval);
    }
    return result;
}

bool overflows(std::int64_t a, std::int64_t b) { return a > std::numeric_limits<std::int64_t>::max() - b; }

bool isValidRange(std::int64_t location, std::int64_t length) {
    return location != NSNotFound && location >= 0 && length >= 0 && !overflows(location, length);
}

// The capture line of a selected range that is no valid range: where and how long, no text.
void noteInvalidSelection(std::string_view bundleIdentifier, std::int64_t location, std::int64_t length) {
    DLS& capture = DLS::shared();
    if (!capture.isCapturing()) return;
    capture.append(DLS::kEventLabel, "Caret attributes: invalid selected range in " + std::string(bundleIdentifier) +
                                         ": location " + std::to_string(location) + ", length " +
                                         std::to_string(length));
}

std::optional<std::string> markerString(const AXUIElement& element, const AXTextMarker& from, const AXTextMarker& to) {
    return parameterizedStringValue(element, kAXStringForTextMarkerRangeParameterizedAttribute,
                                    CFType(AXTextMarkerRangeCreate(from, to)));
}

// The W units read on each side of the caret, counted as characters on the marker route.
std::size_t windowCharacters(std::string_view bundleIdentifier) {
    const std::int64_t w = CursorAttributes::extractionWindowLength(bundleIdentifier);
    return static_cast<std::size_t>(std::max<std::int64_t>(w, 0));
}

// Where the caret's line begins: the caret's offset less the units of the line before it. None
// without the offset, or when the text read is a window with no line break (the line begins
// before it).
std::optional<std::int64_t> caretLineStart(std::optional<std::int64_t> caret, std::string_view before, bool truncated) {
    if (!caret) return std::nullopt;
    const std::string line = CursorAttributes::lastLine(before);
    if (truncated && line.size() == before.size()) return std::nullopt;
    const auto units = static_cast<std::int64_t>(unicode::utf16Length(line));
    if (units > *caret) return std::nullopt;
    return *caret - units;
}

// What both routes hand to the finishing steps.
struct ReadText {
    std::string before;
    bool beforeTruncated = false;
    std::string after;
    bool afterTruncated = false;
};

// ---- Text-marker route ---------------------------------------------------------------------

struct MarkerRoute {
    const AXUIElement& field;
    std::string_view bundleIdentifier;
    bool isGoogleDocs;
    std::optional<std::int64_t> count;
    AXTextMarkerRange selection;
    AXTextMarkerRange whole;
};

std::optional<std::int64_t> markerIndex(const AXUIElement& element, const AXTextMarker& marker) {
    const auto n = parameterizedValue<CFNumber>(element, kAXIndexForTextMarkerParameterizedAttribute, CFType(marker));
    if (!n) return std::nullopt;
    if (const auto* d = std::get_if<double>(&n->value); d && !std::isfinite(*d)) return std::nullopt;
    return n->int64Value();
}

std::optional<AXTextMarker> markerAtIndex(const AXUIElement& element, std::int64_t index) {
    return parameterizedTextMarker(element, kAXTextMarkerForIndexParameterizedAttribute, CFType(index));
}

// The field's own range and the selection as indexes of the marker space.
struct MarkerIndexes {
    std::int64_t wholeStart = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t wholeEnd = 0;
    std::int64_t length() const { return wholeEnd - wholeStart; }
};

std::optional<MarkerIndexes> markerIndexes(const MarkerRoute& route, const AXTextMarker& start,
                                           const AXTextMarker& end) {
    MarkerIndexes out;
    const auto index = [&](const AXTextMarker& marker, std::int64_t& into) {
        const auto found = markerIndex(route.field, marker);
        if (found) into = *found;
        return found.has_value();
    };
    if (!index(AXTextMarkerRangeCopyStartMarker(route.whole), out.wholeStart) || !index(start, out.start) ||
        !index(end, out.end) || !index(AXTextMarkerRangeCopyEndMarker(route.whole), out.wholeEnd)) {
        return std::nullopt;
    }
    // Indexes that do not nest are no measure of the field.
    if (!(out.wholeStart <= out.start && out.start <= out.end && out.end <= out.wholeEnd)) return std::nullopt;
    return out;
}

// Units read beyond the W characters of a window, so that one read usually holds them whole.
constexpr std::int64_t kWindowSlack = 64;

// The windows of a field longer than both of them, read through markers made for indexes:
// W characters on each side of the selection, never the field's whole text. Each window
// grows until it holds more than W characters or reaches the field's end, so that its cut
// edge never splits a kept character. None when the field makes no markers for indexes.
struct MarkerWindows {
    std::optional<ReadText> text;  // none: a read failed, and the field gives no snapshot
};

std::optional<MarkerWindows> readMarkerWindows(const MarkerRoute& route, const MarkerIndexes& at,
                                               const AXTextMarker& start, const AXTextMarker& end) {
    // Only a field longer than two windows comes here, and no field that long is read at all.
    const auto limit = std::min(static_cast<std::int64_t>(windowCharacters(route.bundleIdentifier)), kValueLimit);
    const auto window = static_cast<std::size_t>(limit);
    const AXTextMarker wholeStart = AXTextMarkerRangeCopyStartMarker(route.whole);
    const AXTextMarker wholeEnd = AXTextMarkerRangeCopyEndMarker(route.whole);
    bool answered = false;
    const auto markerAt = [&](std::int64_t index, const AXTextMarker& edge,
                              std::int64_t edgeIndex) -> std::optional<AXTextMarker> {
        if (index == edgeIndex) return edge;
        auto marker = markerAtIndex(route.field, index);
        answered = answered || marker.has_value();
        return marker;
    };
    // A window too short for W characters is read again, longer by the units its characters took.
    const auto held = [&](std::string_view text) { return unicode::graphemeCountUpTo(text, window + 1); };
    const auto grown = [&](std::int64_t units, std::size_t characters) {
        if (characters == 0) return 2 * units;
        return units / static_cast<std::int64_t>(characters) * static_cast<std::int64_t>(window + 1) + units / 4 +
               kWindowSlack;
    };

    MarkerWindows out;
    ReadText text;
    for (std::int64_t units = limit + kWindowSlack;;) {
        const std::int64_t from = std::max(at.wholeStart, at.start - units);
        const auto first = markerAt(from, wholeStart, at.wholeStart);
        if (!first) return answered ? std::optional(out) : std::nullopt;
        const auto before = markerString(route.field, *first, start);
        if (!before) return out;
        if (const std::size_t characters = held(*before); from > at.wholeStart && characters <= window) {
            units = grown(units, characters);
            continue;
        }
        const std::string_view kept = unicode::graphemeSuffix(*before, window);
        text.beforeTruncated = from > at.wholeStart || kept.size() < before->size();
        text.before = std::string(kept);
        break;
    }
    for (std::int64_t units = limit + kWindowSlack;;) {
        const std::int64_t to = std::min(at.wholeEnd, at.end + units);
        const auto last = markerAt(to, wholeEnd, at.wholeEnd);
        if (!last) return answered ? std::optional(out) : std::nullopt;
        const std::string after = markerString(route.field, end, *last).value_or(std::string());
        if (const std::size_t characters = held(after); to < at.wholeEnd && !after.empty() && characters <= window) {
            units = grown(units, characters);
            continue;
        }
        const std::string_view head = unicode::graphemePrefix(after, window);
        text.afterTruncated = (to < at.wholeEnd && !after.empty()) || head.size() < after.size();
        text.after = std::string(head);
        break;
    }
    out.text = std::move(text);
    return out;
}

std::optional<CursorAttributes> readThroughTextMarkers(MarkerRoute route) {
    const AXUIElement& field = route.field;
    if (route.count && *route.count > kCharacterLimit) return std::nullopt;
    AXTextMarker start = AXTextMarkerRangeCopyStartMarker(route.selection);
    AXTextMarker end = AXTextMarkerRangeCopyEndMarker(route.selection);

    // The field's length before any of its text is read: its count, else its marker range.
    // A field longer than both windows is read in windows where it makes markers for indexes.
    const std::int64_t windowUnits =
        2 * std::min(static_cast<std::int64_t>(windowCharacters(route.bundleIdentifier)), kValueLimit);
    std::optional<MarkerIndexes> indexes;
    if (!route.count || *route.count > windowUnits) {
        indexes = markerIndexes(route, start, end);
        if (indexes && indexes->length() > kCharacterLimit) return std::nullopt;
    }
    std::optional<MarkerWindows> windows;
    if (indexes && indexes->length() > windowUnits) {
        windows = readMarkerWindows(route, *indexes, start, end);
        if (windows && !windows->text) return std::nullopt;
    }

    std::string value;
    std::optional<CursorAttributes::CaretTextContainer> container;
    std::optional<Result> hybrid;
    // Read in windows, the field is not checked against its value: that needs the whole of both.
    if (!windows && !route.isGoogleDocs) {
        value = readValue(field);
        if (static_cast<std::int64_t>(unicode::utf16Length(value)) > kCharacterLimit) return std::nullopt;
        const auto shortLength = CursorAttributes::shortTextMarkerRangeLength(route.whole, field);
        const auto selectionBox = shortLength ? boundsForTextMarkerRange(field, route.selection) : std::nullopt;
        if (shortLength && selectionBox && selectionBox->size.height > 0) {
            const std::string before = CursorAttributes::valueTextBeforeCaret(field, value);
            container = CursorAttributes::enclosingTextContainerLocation(field, *shortLength, before, *selectionBox);
        }
        if (container) {
            value.clear();
        } else if (!value.empty()) {
            const auto selected = markerString(field, start, end);
            if (!selected || selected->empty()) {
                if (const auto offset =
                        CursorAttributes::caretOffsetFromTextMarkerChunks(field, start, value, kChunkExtraSteps)) {
                    hybrid = CursorAttributes::extractFromValue(field, value, *offset, 0, route.bundleIdentifier);
                }
            }
        }
    }

    if (route.bundleIdentifier == kNotionBundleIdentifier) {
        if (const auto owner =
                parameterizedElement(field, kAXUIElementForTextMarkerParameterizedAttribute, CFType(start))) {
            if (insertionPointLineNumber(*owner) == NSNotFound) return std::nullopt;
        }
    }

    // The container stands in for the field: its element, its whole range and its caret.
    const AXUIElement& reader = container ? container->container : field;
    AXTextMarkerRange whole = container ? container->range : route.whole;
    if (container) start = end = container->caret;
    const AXTextMarker wholeStart = AXTextMarkerRangeCopyStartMarker(whole);
    const AXTextMarker wholeEnd = AXTextMarkerRangeCopyEndMarker(whole);

    CursorAttributes out;
    ReadText text;
    std::optional<std::string> selectedText;
    // A caret container's offsets are its own, and an online document shows a part of itself
    // that moves as it scrolls: neither says where the line is in the field.
    const bool offsetsAreTheFields = !container && !route.isGoogleDocs;
    if (hybrid) {
        out.extractionApproach = Approach::hybrid;
        if (offsetsAreTheFields) {
            out.caretLineStart = caretLineStart(hybrid->selectedNSRange.location, hybrid->textUpToCursor,
                                                hybrid->textUpToCursorWasTruncated);
        }
        text = {std::move(hybrid->textUpToCursor), hybrid->textUpToCursorWasTruncated,
                std::move(hybrid->textAfterCursor), hybrid->textAfterCursorWasTruncated};
        selectedText = std::move(hybrid->selectedText);
    } else {
        out.extractionApproach = Approach::textMarker;
        if (windows) {
            text = std::move(*windows->text);
        } else {
            const auto before = markerString(reader, wholeStart, start);
            if (!before) return std::nullopt;
            if (offsetsAreTheFields) {
                // The whole text before the caret: its length is the caret's offset.
                out.caretLineStart =
                    caretLineStart(static_cast<std::int64_t>(unicode::utf16Length(*before)), *before, false);
            }
            if (!value.empty() && !route.isGoogleDocs) {
                const auto all = markerString(reader, wholeStart, wholeEnd);
                if (!all || !MarkerValidationScalars::equivalent(*all, value)) return std::nullopt;
            }
            const std::size_t window = windowCharacters(route.bundleIdentifier);
            const std::string_view kept = unicode::graphemeSuffix(*before, window);
            text.beforeTruncated = kept.size() < before->size();
            text.before = std::string(kept);
            const std::string after = markerString(reader, end, wholeEnd).value_or(std::string());
            const std::string_view head = unicode::graphemePrefix(after, window);
            text.afterTruncated = head.size() < after.size();
            text.after = std::string(head);
        }
        if (auto selected = markerString(reader, start, end); selected && !selected->empty()) {
            selectedText = std::move(selected);
        }
    }

    out.isAtEndOfLine = CursorAttributes::computeIsAtEndOfLine(text.after, route.bundleIdentifier);
    if (!out.isAtEndOfLine) {
        if (const auto line = parameterizedTextMarkerRange(
                reader, kAXLineTextMarkerRangeForTextMarkerParameterizedAttribute, CFType(end))) {
            const AXTextMarker lineEnd = AXTextMarkerRangeCopyEndMarker(*line);
            const auto rest = markerString(reader, end, lineEnd);
            if (rest && CursorAttributes::computeIsAtEndOfLine(*rest, route.bundleIdentifier)) {
                if (windows) {
                    // Whether text follows the line, from where the line ends, not by reading it.
                    const auto lineEndIndex = markerIndex(reader, lineEnd);
                    out.isAtEndOfLine = lineEndIndex && *lineEndIndex < indexes->wholeEnd;
                } else {
                    const auto beyond = markerString(reader, lineEnd, wholeEnd);
                    out.isAtEndOfLine = beyond && !beyond->empty();
                }
            }
        }
    }

    // The field's own selection: the rules ask the container first and fall back to it.
    detail::applyTextMarkerCaretRules(out, {.field = field,
                                            .bundleIdentifier = route.bundleIdentifier,
                                            .isGoogleDocs = route.isGoogleDocs,
                                            .selection = route.selection,
                                            .start = AXTextMarkerRangeCopyStartMarker(route.selection),
                                            .container = container,
                                            .textBeforeEmpty = text.before.empty()});

    CursorAttributesBuilder::finishTexts(out, text.before, text.beforeTruncated, text.after, text.afterTruncated,
                                         contextCharacterThreshold());
    out.selectedText = std::move(selectedText);
    out.fieldCharacterCount = route.count;
    return out;
}

// ---- Range route ---------------------------------------------------------------------------

struct RangeRoute {
    const AXUIElement& element;
    std::string_view bundleIdentifier;
    bool isGoogleDocs;
    std::optional<std::int64_t> count;
    TS::ExtractionCache* cache;
    const std::optional<PredictedTerminalInput>& prediction;
    const std::optional<TS::ExtractionResult>& terminalOverride;
    bool allowCacheReuse;
};

// The Word offset: the start of the shared character range when the selection lies in it.
std::int64_t wordOffset(const AXUIElement& element, std::int64_t location, std::int64_t length) {
    const auto ax =
        anyAsAXValue(UIElementUtilities::valueOfAttribute(NSAccessibilitySharedCharacterRangeAttribute, element));
    const auto value = ax ? rangeValue(*ax) : std::nullopt;
    if (!value || !isValidRange(value->location, value->length)) return 0;
    const std::int64_t sharedEnd = value->location + value->length;
    if (location >= value->location && location + length <= sharedEnd) return value->location;
    return 0;
}

// Where the text before the caret as read starts in the element: the window's start.
std::int64_t windowStart(std::int64_t location, std::string_view bundleIdentifier) {
    const std::int64_t window = CursorAttributes::extractionWindowLength(bundleIdentifier);
    return window < location ? location - window : 0;
}

// The terminal result: the caller's override, else the terminal reader over the text read
// before the caret, at the caret the text was read at.
std::optional<TS::ExtractionResult> readTerminal(const RangeRoute& route, const Result& read) {
    if (route.terminalOverride) return route.terminalOverride;
    std::optional<std::string> predictedInput;
    std::int64_t predictedTrailingSpaces = 0;
    if (route.prediction) {
        predictedInput = route.prediction->first;
        predictedTrailingSpaces = route.prediction->second;
    }
    return TS::extractTerminalInput(read.textUpToCursor, route.element, read.selectedNSRange.location,
                                    route.count.value_or(0), route.bundleIdentifier, route.cache, predictedInput,
                                    predictedTrailingSpaces, route.allowCacheReuse);
}

// Where the terminal input starts in the element: after the prompt glyph and the blanks that
// follow it. Without a prompt in the text read, the input is taken to end at the caret.
std::int64_t terminalInputStart(const Result& read, std::int64_t offset, std::string_view input) {
    const std::int64_t caret = read.selectedNSRange.location;
    const std::u16string units = unicode::toUtf16(read.textUpToCursor);
    const auto parse = TS::parseTerminalPrompt(units);
    std::int64_t start = caret - static_cast<std::int64_t>(unicode::utf16Length(input));
    if (parse && parse->afterPromptStartOffset <= units.size()) {
        std::size_t blanks = 0;
        const std::u16string& raw = parse->afterPromptRaw;
        while (blanks < raw.size() && (raw[blanks] == u' ' || raw[blanks] == u'\t' || raw[blanks] == u'\0')) ++blanks;
        start = caret - static_cast<std::int64_t>(units.size() - parse->afterPromptStartOffset) +
                static_cast<std::int64_t>(blanks);
    }
    return std::max<std::int64_t>(start, 0) + offset;
}

std::optional<CursorAttributes> readThroughRanges(const RangeRoute& route) {
    const AXUIElement& element = route.element;
    const auto selected = selectedTextRange(element);
    if (!selected) return std::nullopt;
    if (!isValidRange(selected->location, selected->length)) {
        noteInvalidSelection(route.bundleIdentifier, selected->location, selected->length);
        return std::nullopt;
    }
    const std::int64_t offset =
        route.bundleIdentifier == kWordBundleIdentifier ? wordOffset(element, selected->location, selected->length) : 0;
    const std::int64_t location = selected->location - offset;
    const std::int64_t length = selected->length;
    const bool terminal = isTerminal(route.bundleIdentifier);

    CursorAttributes out;
    std::optional<Result> read;
    std::int64_t readFrom = 0;  // the location the strategy cut the text at
    if (terminal && route.count) {
        auto lastPage = measuredRangeRead(element, *route.count, 0, *route.count, route.bundleIdentifier, true);
        if (lastPage && TS::textAfterAgentPrompt(lastPage->textUpToCursor)) {
            read = std::move(lastPage);
            readFrom = *route.count;
            out.extractionApproach = Approach::terminalLastPage;
        }
    }
    if (!read && route.count && offset == 0) {
        read = measuredRangeRead(element, location, length, *route.count, route.bundleIdentifier, false);
        if (read) {
            readFrom = location;
            out.extractionApproach = Approach::stringForRange;
        }
    }
    if (!read) {
        if (offset == 0 && route.count && *route.count > kCharacterLimit) {
            debugLogBuild();
            return std::nullopt;
        }
        const std::string value = readValue(element);
        // Measured before anything is copied from it: a value too long is dropped as read.
        if (static_cast<std::int64_t>(unicode::utf16Length(value)) >= kValueLimit) return std::nullopt;
        read = CursorAttributes::extractFromValue(element, std::string_view(value), location, length,
                                                  route.bundleIdentifier);
        if (!read) return std::nullopt;
        readFrom = location;
        out.extractionApproach = Approach::value;
    }

    ReadText text{read->textUpToCursor, read->textUpToCursorWasTruncated, read->textAfterCursor,
                  read->textAfterCursorWasTruncated};
    const std::int64_t readLocation = read->selectedNSRange.location;
    const std::optional<std::int64_t> caretIndex =
        overflows(readLocation, offset) ? std::nullopt : std::optional<std::int64_t>(readLocation + offset);
    std::int64_t lineStartShift = windowStart(readFrom, route.bundleIdentifier) + offset;
    std::optional<CGRect> terminalRect;

    std::optional<TS::ExtractionResult> terminalResult;
    if (terminal) {
        terminalResult = readTerminal(route, *read);
        if (!terminalResult) debugLogBuild();
    }
    if (terminalResult) {
        text = {terminalResult->userInput, false, std::string(), false};
        out.isAtEndOfLine = terminalResult->detectedTrailingSpaces.has_value();
        out.environmentContext = terminalResult->contextBeforeInput;
        out.environmentContextDescription = std::string(kAgentOutputDescription);
        out.environmentContextSource = EnvironmentContextSource::tuiAgent;
        out.terminalExtractionNeedsConfirmation = terminalResult->needsScreenshotConfirmation;
        out.deferredConfirmation = terminalResult->deferredConfirmation;
        out.terminalCursorRetryPlan = terminalResult->cursorRetryPlan;
        terminalRect = terminalResult->cursorRect;
        lineStartShift = terminalInputStart(*read, offset, text.before);
        debugLogBuild();
        debugLogBuild();
    } else {
        out.isAtEndOfLine = CursorAttributes::computeIsAtEndOfLine(text.after, route.bundleIdentifier);
        if (!terminal && !route.isGoogleDocs)
            out.caretLineStart = caretLineStart(caretIndex, text.before, text.beforeTruncated);
    }

    detail::applyRangeCaretRules(out, {.element = element,
                                       .bundleIdentifier = route.bundleIdentifier,
                                       .isGoogleDocs = route.isGoogleDocs,
                                       .caretIndex = caretIndex,
                                       .terminalRect = terminalRect,
                                       .textBefore = text.before,
                                       .lineStartShift = lineStartShift});

    CursorAttributesBuilder::finishTexts(out, text.before, text.beforeTruncated, text.after, text.afterTruncated,
                                         contextCharacterThreshold());
    out.selectedText = std::move(read->selectedText);
    out.fieldCharacterCount = route.count;
    return out;
}

}  // namespace

std::optional<CursorAttributes> buildCursorAttributes(
    const AXUIElement& element, std::string_view bundleIdentifier, bool isGoogleDocs,
    TS::ExtractionCache* extractionCache, const std::optional<PredictedTerminalInput>& predictedTerminalInput,
    const std::optional<TS::ExtractionResult>& terminalOverride, bool allowTerminalCacheReuse) {
    const std::optional<std::int64_t> count = numberOfCharacters(element);
    std::optional<CursorAttributes> out;
    std::optional<AXTextMarkerRange> whole;
    auto selection = selectedTextMarkerRange(element);
    if (selection) {
        auto [start, end] = orderedTextMarkers(element, *selection);
        selection = AXTextMarkerRangeCreate(start, end);
        whole = parameterizedTextMarkerRange(element, kAXTextMarkerRangeForUIElementParameterizedAttribute,
                                             CFType(element));
    }
    if (selection && whole) {
        out = readThroughTextMarkers({element, bundleIdentifier, isGoogleDocs, count, *selection, *whole});
    } else {
        out = readThroughRanges({element, bundleIdentifier, isGoogleDocs, count, extractionCache,
                                 predictedTerminalInput, terminalOverride, allowTerminalCacheReuse});
    }
    if (out) {
        out->cursorRectIsFlipped = true;
        for (int i = 0; i < 4; ++i) debugLogBuild();
    }
    return out;
}

namespace CursorAttributesBuilder {

double maxCaretWidthForRange() {
    static const double width = storedWidth(FieldContextPreferenceKeys::maxCaretWidthForRange);
    return width;
}

double maxCaretWidthForTextMarkers() {
    static const double width = storedWidth(FieldContextPreferenceKeys::maxCaretWidthForTextMarkers);
    return width;
}

namespace {

// At least `threshold` characters, counting no further than that.
bool holdsAtLeast(std::string_view text, std::int64_t threshold) {
    if (threshold < 1) return true;
    const auto limit = static_cast<std::size_t>(threshold);
    if (text.size() < limit) return false;
    return unicode::graphemeCountUpTo(text, limit) >= limit;
}

}  // namespace

void finishTexts(CursorAttributes& out, std::string_view textBefore, bool beforeTruncated, std::string_view textAfter,
                 bool afterTruncated, std::int64_t threshold) {
    std::string before = normalizedForPrompt(textBefore);
    if (beforeTruncated) {
        const auto [fragment, rest] = splitAfterFirstLine(before);
        (void)fragment;
        if (holdsAtLeast(rest, threshold)) before = std::string(rest);
    }
    std::string after = normalizedForPrompt(textAfter);
    if (afterTruncated) {
        const auto [kept, fragment] = splitAtLastLine(after);
        (void)fragment;
        if (holdsAtLeast(kept, threshold)) after = std::string(kept);
    }
    out.textUpToCursorSanitizedLastLine = CursorAttributes::lastLine(before);
    out.textUpToCursorSanitizedLastLineUTF8.assign(out.textUpToCursorSanitizedLastLine.begin(),
                                                   out.textUpToCursorSanitizedLastLine.end());
    const TrailingDirection direction = trailingDirection(out.textUpToCursorSanitizedLastLine);
    out.isRTL = direction.endsRightToLeft;
    out.isMixedBiDiLine = direction.mixed;
    out.textUpToCursorSanitized = std::move(before);
    out.textAfterCursorSanitized = std::move(after);
}

std::shared_ptr<TextMirroringLookup> installTextMirroringLookup(std::shared_ptr<TextMirroringLookup> lookup) {
    return textMirroringLookup().install(std::move(lookup));
}

bool textMirroringEnabled(std::string_view bundleIdentifier) {
    const auto lookup = textMirroringLookup().get();
    return lookup && *lookup && (*lookup)(bundleIdentifier);
}

}  // namespace CursorAttributesBuilder

}  // namespace quillet
