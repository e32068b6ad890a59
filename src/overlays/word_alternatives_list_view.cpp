/*
 * Holds the content of a numbered suggestion panel, sizes the panel to fit and draws it. A setter
 * replaces the stored content, clears the other kinds, drops the cached row metrics and calls
 * refresh, which measures everything into a Measures value and sets the frame from it. The
 * Geometry sizing functions are plain arithmetic over that value and need no view. Drawing happens
 * later, when the content view calls back into drawList. That method repeats the paddings used by
 * Geometry as literal numbers, so a spacing changed in one place has to be changed in the other.
 */
#include "overlays/word_alternatives_list_view.h"

#include <algorithm>
#include <cmath>

#include "foundation/text/unicode.h"
#include "overlays/overlay_settings.h"
#include "overlays/overlay_text.h"
#include "overlays/row_line_metrics.h"
#include "platform/appkit/ca_layer.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/concurrency/thread_checks.h"
#include "preferences/preference_observer.h"

namespace quillet {

namespace {

using Geometry = WordAlternativesListGeometry;
using Mode = Geometry::Mode;
using overlay_text::measure;

// Counts as one character of the budget in truncatedEmojiRow, which is why a name cut at one end
// keeps m - 1 characters and one cut at both ends keeps m - 2.
constexpr const char* kEllipsis = "\u2026";

// These three read the settings anew on every call, so a changed setting shows at the next
// measurement or drawing without any cache to drop.
CGFloat textOpacity() { return OverlaySettings::wordListTextOpacity().value(); }
CGFloat emojiBadgeSizeSetting() { return OverlaySettings::wordListEmojiBadgeSize().value(); }
NSFont emojiFont() { return NSFont::systemFont(OverlaySettings::wordListEmojiFontSize().value()); }

// Characters [from, to) of a text whose cluster boundaries are given.
std::string characters(const std::string& text, const std::vector<std::size_t>& bounds, std::size_t from,
                       std::size_t to) {
    // The boundaries are byte offsets into the UTF-8 text, one more than there are clusters, so
    // index to may equal the cluster count. Needs from <= to.
    return text.substr(bounds[from], bounds[to] - bounds[from]);
}

}  // namespace

// ---- Geometry -------------------------------------------------------------------------------

CGFloat Geometry::contentWidth(const Measures& m) {
    // The column has to hold the widest part on both sides of the seam, and these may come from
    // different rows. Rows with (seam, width) of (20, 60), (30, 45) and (10, 70) give 30 + 60 =
    // 90, although the widest row is 70.
    if (m.usesSeamAlignment) {
        CGFloat seam = 0, rest = 0;
        for (const RowMetrics& row : m.rows) {
            seam = std::max(seam, row.seam);
            rest = std::max(rest, row.width - row.seam);
        }
        return seam + rest;
    }
    // Without a seam, right-to-left rows are measured as whole lines, since rowOffset lines up
    // their right edges against this same width.
    if (m.isRTL && m.mode != Mode::emoji && m.mode != Mode::message) {
        CGFloat width = 0;
        for (const RowMetrics& row : m.rows) width = std::max(width, row.width);
        return width;
    }
    // Prefix and widest word are measured apart and rounded up separately, so this can be slightly
    // more than the width of the joined line.
    return m.typedPrefixWidth + m.largestWordWidth;
}

CGFloat Geometry::rowOffset(const Measures& m, std::size_t row) {
    // Also covers the modes without word rows, where m.rows is empty.
    if (row >= m.rows.size()) return 0;
    if (m.usesSeamAlignment) {
        CGFloat seam = 0;
        for (const RowMetrics& r : m.rows) seam = std::max(seam, r.seam);
        // Pushes the row right until its seam meets the largest one: with seams of 20, 30 and 10
        // the offsets are 10, 0 and 20. The result is not negative, because the row's own seam
        // takes part in the maximum.
        return seam - m.rows[row].seam;
    }
    if (m.isRTL && m.mode != Mode::emoji && m.mode != Mode::message) return contentWidth(m) - m.rows[row].width;
    return 0;
}

CGSize Geometry::fittingSize(const Measures& m) {
    const auto n = static_cast<CGFloat>(m.rowCount);
    // Rows are 2 apart with 6 above and 6 below: three rows of 23 give 69 + 4 + 12 = 85. The count
    // is converted to floating point first, so n - 1 cannot wrap around for zero rows.
    const CGFloat rowsHeight = std::ceil(m.rowHeight * n + 2 * (n - 1) + 12);
    switch (m.mode) {
        case Mode::message:
            return {std::ceil(m.messageWidth + 20), std::ceil(m.rowHeight + 12)};
        case Mode::emoji: {
            // 10 of padding at either side and 7 between badge and emoji. The name column with its
            // gap of 8 is added when at least one row has a name to show.
            CGFloat width = m.emojiBadgeSize + 20 + 7 + m.largestEmojiWidth;
            if (m.largestShortNameWidth > 0) width += m.largestShortNameWidth + 8;
            return {std::ceil(width), rowsHeight};
        }
        case Mode::words:
            // 42 is the left padding of 10, the badge of 15, the gap of 7 and the right padding of
            // 10. Right to left uses the same sum, with the badge on the other side.
            return {std::ceil(contentWidth(m) + 42), rowsHeight};
        case Mode::empty:
            break;
    }
    // The negative width means "no width of its own"; refresh tests for it before setting the
    // frame.
    return {NSView::noIntrinsicMetric, 0};
}

CGFloat Geometry::textLeadingInset(const Measures& m) {
    switch (m.mode) {
        case Mode::message:
            return 10;
        case Mode::emoji:
            return m.emojiBadgeSize + 17;
        case Mode::words:
        case Mode::empty:
            break;
    }
    // Left to right the text starts after padding, badge and gap (10 + 15 + 7); right to left the
    // badge stands at the right, so just the padding comes first. The empty mode ends up here too
    // and gives 32 with default measures.
    return (m.isRTL ? 10 : 32) + m.typedPrefixWidth;
}

CGFloat Geometry::caretAnchorOffset(const Measures& m) {
    // An empty message goes on to the last return, where the word width is 0 in the view's
    // measures, and so anchors at the padding of 10.
    if (m.mode == Mode::message && !m.messageIsEmpty) return m.messageWidth + 10;
    // Names are left out: the anchor is the end of the emoji column, the same with or without
    // names.
    if (m.mode == Mode::emoji) return textLeadingInset(m) + m.largestEmojiWidth;
    if (m.usesSeamAlignment) {
        CGFloat seam = 0;
        for (const RowMetrics& row : m.rows) seam = std::max(seam, row.seam);
        // The anchor is the shared seam, the point where the typed prefix ends in the aligned
        // rows, and not the edge of the column.
        return 10 + seam;
    }
    if (m.isRTL && m.mode != Mode::message) return contentWidth(m) + 10;
    return textLeadingInset(m) + m.largestWordWidth;
}

EmojiSuggestionRow Geometry::truncatedEmojiRow(const EmojiSuggestionRow& row, std::int64_t maxCharacters) {
    // Below 3 there is no room for an ellipsis at both ends with a character between them.
    if (maxCharacters < 3 || !row.shortName) return row;
    const std::string& name = *row.shortName;
    const std::vector<std::size_t> bounds = unicode::graphemeBoundaries(name);
    const std::size_t c = bounds.size() - 1;
    const auto m = static_cast<std::size_t>(maxCharacters);
    // From here on c > m >= 3, which keeps the unsigned differences c - (m - 1) and m - 2 below
    // from wrapping.
    if (c <= m) return row;

    EmojiSuggestionRow result = row;
    const std::string head = characters(name, bounds, 0, m - 1) + kEllipsis;
    // The copied range counts characters of the uncut name. It is cleared before any return, so
    // that a result without a usable match does not carry stale positions.
    result.matchRange.reset();
    if (!row.matchRange) {
        result.shortName = head;
        return result;
    }
    const std::size_t l = row.matchRange->lowerBound, u = row.matchRange->upperBound;
    // Ranges are computed signed: a range before the kept window would go below zero.
    std::int64_t newLower = 0, newUpper = 0;
    // The head keeps characters 0 to m - 2, so a match whose exclusive end is at most m - 1 lies
    // inside it and its positions stay as they were.
    if (u < m) {
        result.shortName = head;
        newLower = static_cast<std::int64_t>(l);
        newUpper = static_cast<std::int64_t>(u);
    } else if (l >= c - (m - 1)) {
        result.shortName = kEllipsis + characters(name, bounds, c - (m - 1), c);
        // cut is the number of characters dropped in front. The + 1 below makes room for the
        // leading ellipsis: with c = 40 and m = 10, cut is 31 and a match at (37, 40) moves to (7,
        // 10).
        const auto cut = static_cast<std::int64_t>(c - m + 1);
        newLower = static_cast<std::int64_t>(l) - cut + 1;
        newUpper = static_cast<std::int64_t>(u) - cut + 1;
    } else if (u < l || m - 2 <= u - l) {
        // Testing u < l first keeps the unsigned u - l from wrapping. A match of m - 2 characters
        // or more gets no window of its own, and the head is shown without a highlight.
        result.shortName = head;
        return result;
    } else {
        // Half of the room the match leaves free goes in front of it; with an odd remainder the
        // extra character falls behind it.
        const auto around = static_cast<std::int64_t>((m - 2 - (u - l)) / 2);
        // The limits leave at least one hidden character on each side, so both ellipses stand for
        // something. With c = 40, m = 32 and a match at (5, 33), around is 1, the start is 4 (the
        // upper limit is 9) and the match moves to (2, 30).
        const std::int64_t s = std::min<std::int64_t>(std::max<std::int64_t>(static_cast<std::int64_t>(l) - around, 1),
                                                      static_cast<std::int64_t>(c - 1 - (m - 2)));
        const auto start = static_cast<std::size_t>(s);
        result.shortName = kEllipsis + characters(name, bounds, start, start + (m - 2)) + kEllipsis;
        newLower = static_cast<std::int64_t>(l) - s + 1;
        newUpper = static_cast<std::int64_t>(u) - s + 1;
    }
    const auto length = static_cast<std::int64_t>(unicode::graphemeCount(*result.shortName));
    // Drops empty matches, and ranges that reached past the end of the name to begin with, so a
    // returned range of a cut name lies inside the new text.
    if (newLower >= 0 && newLower < newUpper && newUpper <= length) {
        result.matchRange =
            EmojiSuggestionRow::MatchRange{static_cast<std::size_t>(newLower), static_cast<std::size_t>(newUpper)};
    }
    return result;
}

// ---- The view -------------------------------------------------------------------------------

std::shared_ptr<WordAlternativesListView> WordAlternativesListView::make(CGRect frame) {
    // The views are wired up after construction, because the content view's weak owner needs a
    // shared pointer that does not exist inside the constructor.
    auto list = std::make_shared<WordAlternativesListView>(Private{}, frame);
    list->setWantsLayer(true);
    // The shadow falls outside this layer's bounds and would be cut off by masking. The effect
    // view's layer does the rounding of the corners instead.
    list->layer()->setMasksToBounds(false);
    // Right-to-left word rows are placed by drawList itself from isRTL_, independently of this
    // view direction.
    list->setUserInterfaceLayoutDirection(UserInterfaceLayoutDirection::leftToRight);
    list->effectView = std::make_shared<FlippedVisualEffectView>();
    list->effectView->setMaterial(NSVisualEffectView::Material::menu);
    list->effectView->setBlendingMode(NSVisualEffectView::BlendingMode::behindWindow);
    list->effectView->setState(NSVisualEffectView::State::active);
    list->effectView->setWantsLayer(true);
    list->effectView->layer()->setCornerRadius(cornerRadius);
    list->effectView->layer()->setCornerCurve(CALayerCornerCurve::continuous);
    list->effectView->layer()->setMasksToBounds(true);
    list->addSubview(list->effectView);
    list->contentView = std::make_shared<WordAlternativesContentView>();
    list->contentView->owner = list;
    list->effectView->addSubview(list->contentView);
    return list;
}

Mode WordAlternativesListView::mode() const {
    // The order matters: a present message wins even when it is empty. Empty word or emoji lists
    // and an absent message all count as the empty mode.
    if (message_) return Mode::message;
    if (!emojiRows_.empty()) return Mode::emoji;
    if (!words_.empty()) return Mode::words;
    return Mode::empty;
}

void WordAlternativesListView::setWords(std::vector<std::string> words, std::optional<std::string> typedPrefix,
                                        std::optional<NSFont> displayFont, bool isRTL) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Compares the whole state, including that no other content is stored, so equal words set
    // after a message still take effect.
    if (words == words_ && typedPrefix == typedPrefix_ && displayFont == displayFont_ && isRTL == isRTL_ && !message_ &&
        emojiRows_.empty()) {
        return;
    }
    words_ = std::move(words);
    typedPrefix_ = std::move(typedPrefix);
    displayFont_ = std::move(displayFont);
    isRTL_ = isRTL;
    message_.reset();
    emojiRows_.clear();
    // The cache is keyed by font alone. It has to go before refresh, which measures the rows and
    // would otherwise reuse the metrics of the old words.
    rowMetricsCache.reset();
    refresh();
}

void WordAlternativesListView::setEmojiRows(std::vector<EmojiSuggestionRow> rows) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (rows == emojiRows_ && words_.empty() && !message_) return;
    words_.clear();
    typedPrefix_.reset();
    displayFont_.reset();
    message_.reset();
    isRTL_ = false;
    emojiRows_ = std::move(rows);
    rowMetricsCache.reset();
    refresh();
}

void WordAlternativesListView::setMessage(std::optional<std::string> message, std::optional<NSFont> displayFont) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // With nullopt and nothing stored this does not return early; the call goes through and leaves
    // the panel empty, which is also how a message is taken away.
    if (message_ && message == message_ && displayFont == displayFont_ && words_.empty() && emojiRows_.empty()) return;
    words_.clear();
    typedPrefix_.reset();
    displayFont_ = std::move(displayFont);
    isRTL_ = false;
    message_ = std::move(message);
    emojiRows_.clear();
    rowMetricsCache.reset();
    refresh();
}

void WordAlternativesListView::refresh() {
    invalidateIntrinsicContentSize();
    const CGSize size = fittingSize();
    // The empty panel has no width of its own: it keeps its width and takes no height.
    setFrameSize({size.width >= 0 ? size.width : frame().width(), size.height});
    setNeedsLayout(true);
    contentView->setNeedsDisplay(true);
}

NSFont WordAlternativesListView::listFont() const {
    if (!displayFont_) return NSFont::systemFont(13);
    const double maximum = OverlaySettings::wordListMaximumFontSize().value();
    // The cap keeps the face of the field's font and changes its size only; a smaller font is used
    // as it is.
    if (displayFont_->pointSize() > maximum) return displayFont_->withSize(maximum);
    return *displayFont_;
}

CGFloat WordAlternativesListView::rowHeight() const {
    if (mode() == Mode::emoji) {
        // A row is at least as high as its badge, so badges of neighbouring rows do not overlap.
        // Word and message rows use the fixed 15 for the same purpose.
        return std::max<CGFloat>(emojiBadgeSizeSetting(), std::ceil(overlay_text::lineHeight(emojiFont())));
    }
    return std::max<CGFloat>(std::ceil(overlay_text::lineHeight(listFont())), 15);
}

std::string WordAlternativesListView::displayWord(const std::string& word) const {
    // Tests for the presence of a prefix, not for its text: an empty prefix still keeps the
    // spaces, whereas usesSeamAlignment treats it like none.
    if (typedPrefix_) return word;
    const std::size_t first = word.find_first_not_of(' ');
    // A word of nothing but spaces becomes empty; its row keeps its place and number.
    return first == std::string::npos ? std::string() : word.substr(first);
}

NSAttributedString WordAlternativesListView::rowAttributedString(const std::string& prefix, const std::string& word,
                                                                 const NSFont& font) const {
    NSAttributedString text;
    // Prefix and word form one attributed string, so the row is laid out as a single line and its
    // seam can be read from that line.
    if (!prefix.empty()) text.append(overlay_text::styled(prefix, font, NSColor::labelColor()));
    text.append(overlay_text::styled(word, font, NSColor::labelColor().withAlphaComponent(textOpacity())));
    return text;
}

const std::vector<WordAlternativesListView::RowMetrics>& WordAlternativesListView::rowMetrics() const {
    const NSFont font = listFont();
    // The font can change without a setter, through the maximum size setting, so it is checked
    // here. The returned reference points into the cache and dies with the next setter call or
    // font change.
    if (rowMetricsCache && rowMetricsCache->first == font) return rowMetricsCache->second;
    const std::string prefix = typedPrefix_.value_or("");
    // Positions in an attributed string are UTF-16 units, not bytes: the prefix "hel" gives 3, and
    // a two-letter Hebrew prefix gives 2 though it takes 4 bytes.
    const auto seamIndex = static_cast<std::int64_t>(unicode::utf16Length(prefix));
    std::vector<RowMetrics> metrics;
    metrics.reserve(words_.size());
    for (const std::string& word : words_) {
        const RowLineMeasure line = measureRowLine(rowAttributedString(prefix, displayWord(word), font), seamIndex);
        metrics.push_back({line.seam, line.width});
    }
    rowMetricsCache.emplace(font, std::move(metrics));
    return rowMetricsCache->second;
}

bool WordAlternativesListView::usesSeamAlignment() const { return isRTL_ && typedPrefix_ && !typedPrefix_->empty(); }

WordAlternativesListGeometry::Measures WordAlternativesListView::measures() const {
    Geometry::Measures m;
    m.mode = mode();
    m.isRTL = isRTL_;
    m.usesSeamAlignment = usesSeamAlignment();
    m.messageIsEmpty = !message_ || message_->empty();
    m.emojiBadgeSize = emojiBadgeSizeSetting();
    m.rowHeight = rowHeight();
    const NSFont font = listFont();
    // Only the fields of the current mode are filled in; the others keep their defaults of 0,
    // which the geometry counts on. Every caller measures afresh, with just the word rows cached.
    switch (m.mode) {
        case Mode::message:
            m.rowCount = 1;
            m.messageWidth = std::ceil(measure(*message_, font).width);
            break;
        case Mode::emoji: {
            m.rowCount = emojiRows_.size();
            const NSFont emoji = emojiFont();
            for (const EmojiSuggestionRow& row : emojiRows_) {
                m.largestEmojiWidth = std::max(m.largestEmojiWidth, std::ceil(measure(row.emoji, emoji).width));
                if (const auto name = shortNameAttributedString(row)) {
                    m.largestShortNameWidth = std::max(m.largestShortNameWidth, std::ceil(name->size().width));
                }
            }
            break;
        }
        case Mode::words:
            m.rowCount = words_.size();
            if (typedPrefix_) m.typedPrefixWidth = std::ceil(measure(*typedPrefix_, font).width);
            for (const std::string& word : words_) {
                // Measures the word as displayWord returns it, the same text drawList draws, so
                // trimmed spaces do not widen the panel.
                m.largestWordWidth = std::max(m.largestWordWidth, std::ceil(measure(displayWord(word), font).width));
            }
            m.rows = rowMetrics();
            break;
        case Mode::empty:
            break;
    }
    return m;
}

std::optional<NSAttributedString> WordAlternativesListView::shortNameAttributedString(
    const EmojiSuggestionRow& row) const {
    const EmojiSuggestionRow shortened =
        Geometry::truncatedEmojiRow(row, OverlaySettings::wordListShortNameMaximumLength().value());
    if (!shortened.shortName || shortened.shortName->empty()) return std::nullopt;
    const std::string& name = *shortened.shortName;
    const CGFloat size = OverlaySettings::wordListShortNameFontSize().value();
    const NSFont regular = NSFont::monospacedSystemFont(size, NSFont::Weight::regular());
    const NSColor faded = NSColor::labelColor().withAlphaComponent(textOpacity());
    if (!shortened.matchRange) return overlay_text::styled(name, regular, faded);
    const std::vector<std::size_t> bounds = unicode::graphemeBoundaries(name);
    const std::size_t count = bounds.size() - 1;
    // A name short enough to stay uncut comes back with the caller's range unchecked, so its ends
    // are limited to the character count before they index the boundaries.
    const std::size_t lower = std::min(shortened.matchRange->lowerBound, count);
    const std::size_t upper = std::min(shortened.matchRange->upperBound, count);
    NSAttributedString text;
    text.append(overlay_text::styled(characters(name, bounds, 0, lower), regular, faded));
    text.append(overlay_text::styled(characters(name, bounds, lower, upper),
                                     NSFont::monospacedSystemFont(size, NSFont::Weight::semibold()),
                                     NSColor::labelColor()));
    text.append(overlay_text::styled(characters(name, bounds, upper, count), regular, faded));
    return text;
}

void WordAlternativesListView::layout() {
    NSView::layout();
    // The content view takes its frame from the effect view's bounds, so the effect view has to be
    // resized first.
    effectView->setFrame(bounds());
    contentView->setFrame(effectView->bounds());
    const auto& own = layer();
    // The path is rebuilt at each layout to follow the new size, with the same corner radius as
    // the effect view.
    own->setShadowPath(CGPath::roundedRect(bounds(), cornerRadius, cornerRadius));
    own->setShadowColor(CGColor::srgb(0, 0, 0, 1));
    own->setShadowOpacity(shadowOpacity);
    own->setShadowOffset({0, 1});
    own->setShadowRadius(shadowBlur);
    own->setMasksToBounds(false);
}

void WordAlternativesListView::drawBadge(std::size_t number, const std::optional<NSFont>& font,
                                         const CGRect& rect) const {
    // Needs a current graphics context. WordAlternativesContentView::draw checks for one before it
    // starts the drawing that leads here.
    CGContext& context = NSGraphicsContext::current()->cgContext();
    context.setFillColor(NSColor::labelColor().withAlphaComponent(0.15).cgColor());
    context.beginPath();
    context.addPath(CGPath::roundedRect(rect, badgeCornerRadius, badgeCornerRadius));
    context.fillPath();
    const auto text = overlay_text::styled(
        std::to_string(number), font.value_or(NSFont::monospacedDigitSystemFont(11, NSFont::Weight::medium())),
        NSColor::labelColor().withAlphaComponent(textOpacity()));
    const CGSize size = text.size();
    // Centres the number by its measured size and rounds the origin to whole points.
    text.draw(CGPoint{std::round(rect.midX() - size.width / 2), std::round(rect.midY() - size.height / 2)});
}

void WordAlternativesListView::drawList() const {
    const Mode current = mode();
    if (current == Mode::empty) return;
    CGContext& context = NSGraphicsContext::current()->cgContext();
    const CGRect box = bounds();
    const double backgroundOpacity = OverlaySettings::wordListBackgroundOpacity().value();
    // At zero opacity the fill is skipped, and the material of the effect view shows through
    // behind the border and text.
    if (backgroundOpacity > 0) {
        context.setFillColor(NSColor::windowBackgroundColor().withAlphaComponent(backgroundOpacity).cgColor());
        context.beginPath();
        context.addPath(CGPath::roundedRect(box, cornerRadius, cornerRadius));
        context.fillPath();
    }
    context.setStrokeColor(NSColor::system("separator")->cgColor());
    context.setLineWidth(borderWidth);
    context.beginPath();
    // Insetting by half the line width of 0.5 keeps the whole stroke inside the bounds; the radius
    // shrinks by the same 0.25, from 7 to 6.75, so the curve stays parallel to the edge.
    context.addPath(CGPath::roundedRect(box.insetBy(0.25, 0.25), 6.75, 6.75));
    context.strokePath();

    const CGFloat height = rowHeight();
    const NSFont font = listFont();
    if (current == Mode::message) {
        const auto text =
            overlay_text::styled(*message_, font, NSColor::labelColor().withAlphaComponent(textOpacity()));
        text.draw(CGPoint{10, 6 + (height - std::ceil(text.size().height)) / 2});
        return;
    }
    if (current == Mode::emoji) {
        const Geometry::Measures m = measures();
        const CGFloat b = m.emojiBadgeSize;
        const CGFloat step = height + 2;
        const CGFloat emojiX = b + 17;
        // The name column starts at the same place in all rows, after the widest emoji, using the
        // widths that sized the panel.
        const CGFloat nameX = emojiX + m.largestEmojiWidth + emojiNameSpacing;
        const NSFont emoji = emojiFont();
        // The number is 4 points smaller than the badge, but at least 8: a badge of 15 gives 11,
        // one of 10 gives 8.
        const NSFont numberFont =
            NSFont::monospacedDigitSystemFont(std::max<CGFloat>(b - 4, 8), NSFont::Weight::medium());
        for (std::size_t i = 0; i < emojiRows_.size(); ++i) {
            const CGFloat top = step * static_cast<CGFloat>(i) + 6;
            drawBadge(i + 1, numberFont, CGRect(10, top + (height - b) / 2, b, b));
            const auto glyph = overlay_text::styled(emojiRows_[i].emoji, emoji, NSColor::labelColor());
            const CGSize size = glyph.size();
            // Centres the emoji in a column as wide as the widest one, so narrower glyphs line up
            // with the rest.
            glyph.draw(CGPoint{std::round(emojiX + (m.largestEmojiWidth - size.width) / 2),
                               top + (height - std::ceil(size.height)) / 2});
            if (const auto name = shortNameAttributedString(emojiRows_[i])) {
                name->draw(CGPoint{nameX, top + (height - std::ceil(name->size().height)) / 2});
            }
        }
        return;
    }
    const Geometry::Measures m = measures();
    // Right to left the badge ends 10 before the right edge (10 + 15 = 25) and the text column
    // starts at the left padding. The position follows the actual bounds, not the fitting width.
    const CGFloat badgeX = isRTL_ ? box.width() - 25 : 10;
    const CGFloat textX = isRTL_ ? 10 : 32;
    const std::string prefix = typedPrefix_.value_or("");
    for (std::size_t i = 0; i < words_.size(); ++i) {
        const CGFloat top = (height + 2) * static_cast<CGFloat>(i) + 6;
        drawBadge(i + 1, std::nullopt, CGRect(badgeX, top + (height - badgeSize) / 2, badgeSize, badgeSize));
        const NSAttributedString text = rowAttributedString(prefix, displayWord(words_[i]), font);
        // The badge number is i + 1, while rowOffset takes the index from zero; it is 0 for
        // left-to-right rows.
        text.draw(CGPoint{textX + Geometry::rowOffset(m, i), top + (height - std::ceil(text.size().height)) / 2});
    }
}

void WordAlternativesContentView::draw(const CGRect& dirtyRect) {
    NSView::draw(dirtyRect);
    // The owner holds this view through shared pointers, so the link back is weak to avoid a
    // cycle, and the view may outlive the panel. The context check covers drawList and drawBadge,
    // which use the current context without testing it.
    const auto list = owner.lock();
    if (!list || !NSGraphicsContext::current()) return;
    list->drawList();
}

}  // namespace quillet
