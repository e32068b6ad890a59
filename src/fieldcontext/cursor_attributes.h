// CursorAttributes: the snapshot of the focused text field that one update cycle works with:
// the text around the caret cleaned for the prompt, the caret's line, the selection, the caret
// rectangle and its flags, the line's writing direction, the typing attributes, terminal
// context and bookkeeping, and two telemetry values. A plain value, copied freely and compared
// to tell whether the field changed between two reads. The caret geometry that measures it
// from other applications' elements is declared here too (caret_geometry.cpp), and so are the
// strategies that read the text around the caret (text_extraction.cpp, text_marker_chunks.cpp,
// end_of_line.cpp) and the caret text container of hidden-input editors
// (caret_text_container.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fieldcontext/terminal_support.h"
#include "foundation/telemetry_metadata.h"
#include "platform/accessibility/ax_text_marker.h"
#include "platform/accessibility/ax_ui_element.h"
#include "platform/accessibility/cf_type.h"
#include "platform/appkit/ns_attributed_string.h"
#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_font.h"
#include "platform/geometry.h"

namespace quillet {

struct PromptContextTokenSettings;

enum class EnvironmentContextSource { tuiAgent };

struct CursorAttributes {
    struct TypingAttributes {
        std::optional<NSFont> font;
        std::optional<NSColor> textColor;
        friend bool operator==(const TypingAttributes&, const TypingAttributes&) = default;
    };

    enum class TextExtractionApproach { hybrid, textMarker, value, stringForRange, terminalLastPage, unknown };
    static std::string_view rawValue(TextExtractionApproach approach);
    // None for any text but a case name.
    static std::optional<TextExtractionApproach> textExtractionApproach(std::string_view rawValue);

    std::string textUpToCursorSanitized;
    std::string textUpToCursorSanitizedLastLine;  // after the last line break of the text before the caret
    std::vector<std::uint8_t> textUpToCursorSanitizedLastLineUTF8;
    std::string textAfterCursorSanitized;
    std::optional<std::string> selectedText;
    std::optional<CGRect> cursorRect;  // top-left coordinates
    bool cursorRectIsFlipped = true;
    bool cursorRectIsFromPreviousCharacter = false;  // the box of the character before the caret
    bool isAtEndOfLine = false;
    bool completionsSuppressed = false;
    std::optional<CGRect> beginningOfParagraphRect;
    bool isRTL = false;
    bool isMixedBiDiLine = false;
    std::optional<TypingAttributes> typingAttributes;
    std::optional<std::string> environmentContext;
    std::optional<std::string> environmentContextDescription;
    std::optional<EnvironmentContextSource> environmentContextSource;
    bool terminalExtractionNeedsConfirmation = false;
    std::optional<TS::DeferredConfirmation> deferredConfirmation;
    std::optional<TS::CursorRetryPlan> terminalCursorRetryPlan;
    // Telemetry only: equality leaves them out.
    TelemetryMetadata<TextExtractionApproach> extractionApproach{TextExtractionApproach::unknown};
    TelemetryMetadata<std::optional<std::int64_t>> fieldCharacterCount;
    // Where the caret's line begins in the field (UTF-16 units), when the reading knows the
    // caret's offset and the whole line before it: two lines that read the same are told apart
    // by it. Equality leaves it out.
    EqualityExempt<std::optional<std::int64_t>> caretLineStart;

    // Fields 1 to 20; never the telemetry or the caret line's start, which are held exempt.
    friend bool operator==(const CursorAttributes&, const CursorAttributes&) = default;

    // A copy with a text before the caret derived by the caller (taken as given): the last line,
    // its bytes and its direction follow it; caret, typing attributes and environment context
    // are kept; the caret line's start (the derived text was not read from the field), the
    // terminal bookkeeping and the telemetry are cleared.
    static CursorAttributes withTextUpToCursor(const CursorAttributes& snapshot, std::string textUpToCursor);

    // The text after its last line break (a CR LF pair is one break); all of it without one.
    static std::string lastLine(std::string_view text);

    // No suggestion while completions are suppressed or text is selected.
    bool canOfferCompletion() const;

    // The constant sets of the field-context code.
    static const std::unordered_set<std::string>& terminalBundleIdentifiers();
    static const std::unordered_set<std::string>& firefoxFamilyBundleIdentifiers();
    static const std::unordered_set<char16_t>& invisibleCodeUnits();
    // The identifier Ghostty's application bundle declares.
    static constexpr std::string_view ghosttyBundleIdentifier = "com.mitchellh.ghostty";
    static bool isChunkTrimCharacter(char32_t scalar);

    // Texts of debug entries: all of them empty, so that no entry carries field content.
    static std::string logTextForRect(const CGRect&) { return {}; }
    static std::string logTextDescribingRect(const CGRect&) { return {}; }
    static std::string logTextForOptionalRect(const std::optional<CGRect>&) { return {}; }
    static std::string logTextForIndexLengthAndOptionalRect(std::int64_t, std::int64_t, const std::optional<CGRect>&) {
        return {};
    }
    static std::string logTextForIndexAndLength(std::int64_t, std::int64_t) { return {}; }
    static std::string logTextForInteger(std::int64_t) { return {}; }
    static std::string logTextForRange(const NSRange&) { return {}; }

    // ---- Caret geometry (caret_geometry.cpp) ---------------------------------------------------

    // The frame, in AppKit coordinates, that best shows where the field is: the element's own,
    // or that of an ancestor when the element is tiny or sticks out sideways (at most six climbs).
    static CGRect visibleFieldFrame(const AXUIElement& element, std::optional<CGRect> frame = std::nullopt);
    // The box, in top-left coordinates, of the range from `back` markers before the range's
    // start to `forward` markers after that; none when a step fails or the box is implausible
    // (flat, more than 200 points wide, or too far from the reference's centre).
    static std::optional<CGRect> caretRectFromTextMarkers(const AXUIElement& element, int back, int forward,
                                                          std::optional<CGRect> reference = std::nullopt,
                                                          std::optional<AXTextMarkerRange> range = std::nullopt);
    // The bounds of the online document editor's caret element, top-left coordinates.
    static std::optional<CGRect> webCaretElementRect(const AXUIElement& element, std::string_view bundleIdentifier);
    static std::optional<CGRect> webCaretElementRectFirefox(const AXUIElement& element);

    // ---- Typing attributes at the caret (typing_attributes.cpp) ---------------------------------

    // Applications whose document zoom scales the reported font sizes.
    static const std::unordered_set<std::string>& iWorkBundleIdentifiers();
    static const std::unordered_set<std::string>& wordBundleIdentifiers();
    static constexpr std::string_view libreOfficeBundleIdentifier = "org.libreoffice.script";

    // "125%" and "125 %" give 1.25; a text without a trailing "%", a lone "%", one that does not
    // parse completely as a decimal number, or a zoom that is not finite and above 0 give none.
    static std::optional<double> parseZoomPercentage(std::string_view text);
    // The document zoom of the iWork applications, Word and LibreOffice; none for any other.
    static std::optional<double> documentZoomFactor(const AXUIElement& element, std::string_view bundleIdentifier);

    // The font and colour of the character before the caret, the last one of the string; none
    // for an empty string.
    static std::optional<TypingAttributes> typingAttributesAtCaret(const NSAttributedString& attributedString,
                                                                   const AXUIElement& element,
                                                                   const std::optional<CFType>& styleQueryParameter,
                                                                   std::string_view bundleIdentifier);
    static std::optional<AXUIElement> firstChildWithRole(std::string_view role,
                                                         const std::vector<AXUIElement>& elements);
    static std::optional<double> wordZoomFactor(const AXUIElement& element);
    // Registers the "Aptos" files of Word's bundle for this process, once; whether "Aptos" can
    // be made afterwards.
    static bool registerWordFonts();
    // Word's caret rectangle in screen coordinates; none for any other application or when it
    // lands more than 20 points outside the field.
    static std::optional<CGRect> wordCaretRect(const AXUIElement& element, std::string_view bundleIdentifier,
                                               const CGRect& caretRect);
    // The same with the line height of Word's default font at the zoom.
    static std::optional<CGRect> wordCaretLineRect(const AXUIElement& element, std::string_view bundleIdentifier,
                                                   const CGRect& caretRect);
    // Word's default font ("Aptos") when the attributes have no font.
    static std::optional<TypingAttributes> wordDefaultTypingAttributes(
        const std::optional<TypingAttributes>& attributes, const AXUIElement& element);

    // ---- Text extraction (text_extraction.cpp, text_marker_chunks.cpp, end_of_line.cpp) -------

    // One read of the text around the selection, complete or not at all. Offsets and lengths
    // are UTF-16 units of the text as the other application reports it.
    struct TextExtractionResult {
        std::string textUpToCursorFull;  // the window before the selection as read, before the Notes rule
        std::string textUpToCursor;      // at most W units before the selection
        bool textUpToCursorWasTruncated = false;
        std::string textAfterCursor;  // at most W units after the selection
        bool textAfterCursorWasTruncated = false;
        std::optional<std::string> selectedText;  // none for an empty selection
        NSRange selectedNSRange;                  // the range route may correct it
        friend bool operator==(const TextExtractionResult&, const TextExtractionResult&) = default;
    };

    // W, the units read on each side of the selection: the screen-text budget and the two
    // allowances, 6 units a token (24 in terminals). A negative setting counts as 0; a sum
    // beyond 64 bits stays at the largest value.
    static std::int64_t extractionWindowLength(const PromptContextTokenSettings& settings, bool terminal);
    static std::int64_t extractionWindowLength(std::string_view bundleIdentifier);

    // The value route: the field's whole text, already read, cut at the selection. Only the
    // windows are converted and copied; the UTF-16 form cuts a text already converted.
    static std::optional<TextExtractionResult> extractFromValue(const AXUIElement& element, std::string_view value,
                                                                std::int64_t location, std::int64_t length,
                                                                std::string_view bundleIdentifier);
    static std::optional<TextExtractionResult> extractFromValue(const AXUIElement& element, std::u16string_view value,
                                                                std::int64_t location, std::int64_t length,
                                                                std::string_view bundleIdentifier);
    // The range route: one range query for the window before the selection and one after,
    // against the field's reported character count. `caretAtEndCorrection` accepts a shorter
    // text before a caret at the reported end (an application that counts more than it gives)
    // and moves the caret to the end of what came back.
    static std::optional<TextExtractionResult> extractByStringForRange(const AXUIElement& element,
                                                                       std::int64_t location, std::int64_t length,
                                                                       std::int64_t characterCount,
                                                                       std::string_view bundleIdentifier,
                                                                       bool caretAtEndCorrection);
    // The UTF-16 offset in `fullText` of a caret known only as a text marker: paragraphs are
    // walked back from the caret until one occurs once in the text, then the walk comes
    // forward again through the text. None when no paragraph within `maximumExtraSteps` + 1 is
    // unique, or a query fails.
    static std::optional<std::int64_t> caretOffsetFromTextMarkerChunks(const AXUIElement& element,
                                                                       const AXTextMarker& caret,
                                                                       std::string_view fullText,
                                                                       int maximumExtraSteps);
    // Nothing but horizontal space or an invisible character before the next line break; in a
    // terminal, also a text after the caret that begins with four spaces.
    static bool computeIsAtEndOfLine(std::string_view textAfterCursor, std::string_view bundleIdentifier);

    // ---- Caret text container (caret_text_container.cpp) ---------------------------------------

    // Where the visible text around the caret of a hidden-input editor lives: the element, its
    // whole text-marker range and the caret's marker in it.
    struct CaretTextContainer {
        AXUIElement container;
        AXTextMarkerRange range;
        AXTextMarker caret;
        friend bool operator==(const CaretTextContainer&, const CaretTextContainer&) = default;
    };

    // The container of a field that holds at most one character, measured from its selected
    // text-marker range; none for any other field (its callers then use the field itself).
    static std::optional<CaretTextContainer> textMarkerCaretLocation(const AXUIElement& field);
    // The same from a caret rectangle the caller has: the nearest of six ancestors that holds
    // more text than the field, around the caret, whose marker at the caret belongs to an
    // element outside the field.
    static std::optional<CaretTextContainer> enclosingTextContainerLocation(const AXUIElement& field,
                                                                            std::int64_t fieldTextLength,
                                                                            std::string_view textBeforeCaret,
                                                                            const CGRect& caretRect);
    // The range's length in characters when it is 0 or 1, else none.
    static std::optional<std::int64_t> shortTextMarkerRangeLength(const AXTextMarkerRange& range,
                                                                  const AXUIElement& element);
    // The given text, else the element's value, up to the selection's start; all of it when the
    // selection is unknown or falls outside the text or inside a character.
    static std::string valueTextBeforeCaret(const AXUIElement& element, const std::optional<std::string>& text);
    // The steps of the container search.
    static std::optional<AXTextMarker> caretMarkerInContainer(const AXUIElement& container,
                                                              std::string_view textBeforeCaret,
                                                              const CGRect& caretRect);
    static std::optional<AXTextMarker> markerByTextMatch(const AXTextMarker& marker, const AXUIElement& container,
                                                         std::string_view textBeforeCaret);
    static std::optional<std::string> textBeforeMarker(const AXTextMarker& marker, const AXUIElement& container);
    // Characters from the end of the tail's last occurrence in the context to the context's end
    // (no-break spaces read as spaces); 0 for an empty tail, none when it does not occur.
    static std::optional<std::int64_t> distanceAfterLastMatch(std::string_view context, std::string_view tail);
    static AXTextMarker alignMarkerWithCaretEdge(const AXTextMarker& marker, const AXUIElement& container,
                                                 const CGRect& caretRect);
    static bool isElementOrDescendant(const AXUIElement& element, const AXUIElement& target);
    static AXUIElement childOfAncestorOnPath(const AXUIElement& element, const AXUIElement& ancestor);

    static PreferenceObserver<bool>& caretDebugLogging();
    static PreferenceObserver<bool>& extractionDebugLogging();
    static bool caretDebugLoggingEnabled();
    static void writeCaretDebugEntry(std::string message);
    // An info entry while caretDebugLogging is on; the message is not built otherwise.
    template <class F>
    static void debugLogCaret(F&& message) {
        if (!caretDebugLoggingEnabled()) return;
        writeCaretDebugEntry(std::string(std::forward<F>(message)()));
    }
};

// Whether a piece of terminal text holds a box-drawing or block character (U+2500 to U+259F).
bool containsBoxDrawing(std::string_view substring);

}  // namespace quillet
