// The word-alternatives panel at the caret: numbered alternatives for the word being typed
// (the typed prefix solid, the rest faded), numbered emoji with their short names, or a
// one-line message, one content at a time. It only draws: no selection, clicks pass through.
// Main thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "overlays/cursor_anchored_inline_panel.h"
#include "overlays/flipped_effect_views.h"
#include "platform/appkit/ns_attributed_string.h"
#include "platform/appkit/ns_font.h"

namespace quillet {

class WordAlternativesListView;

// An emoji with its name and the part of the name that matches what was typed.
struct EmojiSuggestionRow {
    // Character (grapheme cluster) positions in shortName, the end exclusive.
    struct MatchRange {
        std::size_t lowerBound = 0;
        std::size_t upperBound = 0;
        friend bool operator==(const MatchRange&, const MatchRange&) = default;
    };
    std::string emoji;
    std::optional<std::string> shortName;
    std::optional<MatchRange> matchRange;
    friend bool operator==(const EmojiSuggestionRow&, const EmojiSuggestionRow&) = default;
};

// The panel's measures over numbers: what the view measured of its content in.
struct WordAlternativesListGeometry {
    enum class Mode { empty, words, emoji, message };
    struct RowMetrics {
        CGFloat seam = 0;   // where the typed prefix ends in the row's text
        CGFloat width = 0;  // the row text's typographic width
        friend bool operator==(const RowMetrics&, const RowMetrics&) = default;
    };
    struct Measures {
        Mode mode = Mode::empty;
        bool isRTL = false;
        // Right to left with a typed prefix that is not empty.
        bool usesSeamAlignment = false;
        bool messageIsEmpty = true;
        std::size_t rowCount = 0;
        CGFloat rowHeight = 0;
        CGFloat emojiBadgeSize = 15;
        // Each rounded up; 0 when there is nothing to measure.
        CGFloat messageWidth = 0;
        CGFloat typedPrefixWidth = 0;
        CGFloat largestWordWidth = 0;
        CGFloat largestEmojiWidth = 0;
        CGFloat largestShortNameWidth = 0;
        // The word rows' metrics (empty outside word mode).
        std::vector<RowMetrics> rows;
    };

    // The width of the text column.
    static CGFloat contentWidth(const Measures& m);
    // How far row i's text is moved right: aligned at the seam, or right-aligned for right to
    // left; 0 past the last row.
    static CGFloat rowOffset(const Measures& m, std::size_t row);
    static CGSize fittingSize(const Measures& m);
    static CGFloat textLeadingInset(const Measures& m);
    static CGFloat caretAnchorOffset(const Measures& m);

    // The short name cut to at most maxCharacters characters around its match with "…", the
    // match range moved with it (dropped when it no longer fits); unchanged below 3.
    static EmojiSuggestionRow truncatedEmojiRow(const EmojiSuggestionRow& row, std::int64_t maxCharacters);
};

// Draws its owner's content; takes no clicks.
class WordAlternativesContentView : public NSView {
public:
    bool isFlipped() const override { return true; }
    NSView* hitTest(CGPoint) override { return nullptr; }
    void draw(const CGRect& dirtyRect) override;
    std::weak_ptr<WordAlternativesListView> owner;
};

class WordAlternativesListView : public CursorAnchoredInlinePanel {
public:
    using RowMetrics = WordAlternativesListGeometry::RowMetrics;
    using Mode = WordAlternativesListGeometry::Mode;

    static constexpr CGFloat horizontalPadding = 10;
    static constexpr CGFloat verticalPadding = 6;
    static constexpr CGFloat rowSpacing = 2;
    static constexpr CGFloat badgeSize = 15;
    static constexpr CGFloat badgeCornerRadius = 3.5;
    static constexpr CGFloat badgeTextSpacing = 7;
    static constexpr CGFloat cornerRadius = 7;
    static constexpr CGFloat borderWidth = 0.5;
    static constexpr CGFloat shadowBlur = 5;
    static constexpr float shadowOpacity = 0.18F;
    static constexpr CGFloat listCursorSpacing = 2;
    static constexpr CGFloat emojiNameSpacing = 8;

    // The content view needs a shared pointer to this view: made only here.
    static std::shared_ptr<WordAlternativesListView> make(CGRect frame = CGRect::zero());

    bool isFlipped() const override { return true; }

    const std::vector<std::string>& words() const { return words_; }
    const std::optional<std::string>& typedPrefix() const { return typedPrefix_; }
    const std::optional<NSFont>& displayFont() const { return displayFont_; }
    bool isRTL() const { return isRTL_; }
    const std::optional<std::string>& message() const { return message_; }
    const std::vector<EmojiSuggestionRow>& emojiRows() const { return emojiRows_; }
    Mode mode() const;

    // Each setter moves the panel into its mode and refreshes it (size, layout, display); it
    // does nothing when the panel already shows that content.
    void setWords(std::vector<std::string> words, std::optional<std::string> typedPrefix,
                  std::optional<NSFont> displayFont, bool isRTL);
    void setEmojiRows(std::vector<EmojiSuggestionRow> rows);
    void setMessage(std::optional<std::string> message, std::optional<NSFont> displayFont);

    std::shared_ptr<FlippedVisualEffectView> effectView;
    std::shared_ptr<WordAlternativesContentView> contentView;
    // The word rows' metrics for one list font; dropped by every setter.
    mutable std::optional<std::pair<NSFont, std::vector<RowMetrics>>> rowMetricsCache;

    // The display font, at most the maximum list size, else the 13-point system font.
    NSFont listFont() const;
    CGFloat rowHeight() const;
    // The word as drawn: without leading spaces when nothing is typed.
    std::string displayWord(const std::string& word) const;
    NSAttributedString rowAttributedString(const std::string& prefix, const std::string& word,
                                           const NSFont& font) const;
    const std::vector<RowMetrics>& rowMetrics() const;
    bool usesSeamAlignment() const;
    // Everything the geometry needs, measured now.
    WordAlternativesListGeometry::Measures measures() const;
    CGFloat contentWidth() const { return WordAlternativesListGeometry::contentWidth(measures()); }
    CGFloat rowOffset(std::size_t row) const { return WordAlternativesListGeometry::rowOffset(measures(), row); }
    // The panel size the content needs; the intrinsic size is the same.
    CGSize fittingSize() const { return WordAlternativesListGeometry::fittingSize(measures()); }
    CGSize intrinsicContentSize() const override { return fittingSize(); }
    // The name text of an emoji row, shortened; none without a name.
    std::optional<NSAttributedString> shortNameAttributedString(const EmojiSuggestionRow& row) const;

    CGFloat cursorGap() const override { return listCursorSpacing; }
    CGFloat shadowInset() const override { return 0; }
    CGFloat textLeadingInset() const override { return WordAlternativesListGeometry::textLeadingInset(measures()); }
    CGFloat caretAnchorOffset() const override { return WordAlternativesListGeometry::caretAnchorOffset(measures()); }

    void layout() override;
    // What the content view draws.
    void drawList() const;
    void drawBadge(std::size_t number, const std::optional<NSFont>& font, const CGRect& rect) const;

    struct Private {};
    WordAlternativesListView(Private, CGRect frame) : CursorAnchoredInlinePanel(frame) {}

private:
    void refresh();

    std::vector<std::string> words_;
    std::optional<std::string> typedPrefix_;
    std::optional<NSFont> displayFont_;
    bool isRTL_ = false;
    std::optional<std::string> message_;
    std::vector<EmojiSuggestionRow> emojiRows_;
};

}  // namespace quillet
