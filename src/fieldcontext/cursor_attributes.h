// CursorAttributes: the snapshot of the focused text field that one update cycle works with:
// the text around the caret cleaned for the prompt, the caret's line, the selection, the caret
// rectangle and its flags, the line's writing direction, the typing attributes, terminal
// context and bookkeeping, and two telemetry values. A plain value, copied freely and compared
// to tell whether the field changed between two reads. The caret geometry that measures it
// from other applications' elements is declared here too (caret_geometry.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fieldcontext/terminal_support.h"
#include "platform/accessibility/ax_text_marker.h"
#include "platform/accessibility/ax_ui_element.h"
#include "platform/accessibility/cf_type.h"
#include "platform/appkit/ns_attributed_string.h"
#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_font.h"
#include "platform/geometry.h"

namespace quillet {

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
    TextExtractionApproach extractionApproach = TextExtractionApproach::unknown;
    std::optional<std::int64_t> fieldCharacterCount;

    // Fields 1 to 20, the first difference deciding; never the telemetry.
    friend bool operator==(const CursorAttributes& a, const CursorAttributes& b) { return a.isEqual(b); }
    bool isEqual(const CursorAttributes& other) const;

    // A copy with a text before the caret derived by the caller (taken as given): the last line,
    // its bytes and its direction follow it; caret, typing attributes and environment context
    // are kept; the terminal bookkeeping and the telemetry are cleared.
    static CursorAttributes withTextUpToCursor(const CursorAttributes& snapshot, std::string textUpToCursor);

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

}  // namespace quillet
