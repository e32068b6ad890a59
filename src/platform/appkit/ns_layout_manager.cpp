#include "platform/appkit/ns_layout_manager.h"

#include <algorithm>
#include <limits>

#include "platform/appkit/ns_graphics_context.h"
#include "platform/appkit/text/text_engine.h"

namespace quillet {

namespace {

bool isLineBreak(char16_t c) { return c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029'; }
bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\u00A0'; }

// The direction of a paragraph comes from its first strong letter.
bool isStrongRightToLeft(char16_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}
bool isStrongLeftToRight(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
           (c >= 0x00C0 && c < 0x0590 && c != 0x00D7 && c != 0x00F7);
}

NSFont fontOf(const NSAttributedString::Attributes& attributes) {
    const auto it = attributes.find(NSAttributedString::NSFontAttributeName);
    if (it != attributes.end()) {
        if (const auto* font = std::get_if<NSFont>(&it->second)) return *font;
    }
    return NSAttributedString::defaultFont();
}

CGColor colorOf(const NSAttributedString::Attributes& attributes) {
    const auto it = attributes.find(NSAttributedString::NSForegroundColorAttributeName);
    if (it != attributes.end()) {
        if (const auto* color = std::get_if<NSColor>(&it->second)) return color->cgColor();
        if (const auto* color = std::get_if<CGColor>(&it->second)) return *color;
    }
    return CGColor::srgb(0, 0, 0, 1);
}

FontMetrics metricsOf(const NSFont& font) {
    return TextEngine::metrics(font.face(), font.pointSize()).value_or(FontMetrics{});
}

// The x of each unit's leading edge from the line's left, end included: the engine's own
// placement (bidirectional) when the line is one run, the logical advances otherwise.
std::vector<CGFloat> visualOffsets(const NSAttributedString& string, std::int64_t from, std::int64_t to,
                                   const std::vector<CGFloat>& pos, std::int64_t lineStart) {
    std::vector<CGFloat> result;
    NSRange run;
    string.attributes(from, &run);
    if (to > from && to <= NSMaxRange(run)) {
        const NSFont font = fontOf(string.attributesAt(from));
        const auto x =
            TextEngine::offsets(std::u16string_view(string.utf16().data() + from, static_cast<std::size_t>(to - from)),
                                font.face(), font.pointSize());
        if (x && x->size() == static_cast<std::size_t>(to - from) + 1) {
            const CGFloat left = *std::min_element(x->begin(), x->end());
            for (const CGFloat v : *x) result.push_back(v - left);
            return result;
        }
    }
    for (std::int64_t k = from; k <= to; ++k) {
        result.push_back(pos[static_cast<std::size_t>(k - from + lineStart)] -
                         pos[static_cast<std::size_t>(lineStart)]);
    }
    return result;
}

}  // namespace

void NSTextContainer::invalidate() {
    if (layoutManager_) layoutManager_->invalidateLayout();
}
void NSTextContainer::setSize(CGSize size) {
    size_ = size;
    invalidate();
}
void NSTextContainer::setLineFragmentPadding(CGFloat padding) {
    lineFragmentPadding_ = padding;
    invalidate();
}
void NSTextContainer::setMaximumNumberOfLines(std::int64_t lines) {
    maximumNumberOfLines_ = std::max<std::int64_t>(0, lines);
    invalidate();
}
void NSTextContainer::setLineBreakMode(NSLineBreakMode mode) {
    lineBreakMode_ = mode;
    invalidate();
}

void NSTextStorage::setAttributedString(NSAttributedString string) {
    string_ = std::move(string);
    edited();
}
void NSTextStorage::append(const NSAttributedString& other) {
    string_.append(other);
    edited();
}
void NSTextStorage::addAttribute(const std::string& name, const NSAttributedString::Value& value, NSRange range) {
    string_.addAttribute(name, value, range);
    edited();
}
void NSTextStorage::addLayoutManager(std::shared_ptr<NSLayoutManager> manager) {
    if (!manager) return;
    manager->storage_ = this;
    manager->invalidateLayout();
    managers_.push_back(std::move(manager));
}
void NSTextStorage::edited() {
    for (const auto& manager : managers_) manager->invalidateLayout();
}

void NSLayoutManager::addTextContainer(std::shared_ptr<NSTextContainer> container) {
    if (!container) return;
    container->layoutManager_ = this;
    containers_.push_back(std::move(container));
    invalidateLayout();
}

std::int64_t NSLayoutManager::numberOfGlyphs() const { return storage_ ? storage_->length() : 0; }

std::int64_t NSLayoutManager::glyphIndexForCharacter(std::int64_t index) const {
    return std::clamp<std::int64_t>(index, 0, numberOfGlyphs());
}
std::int64_t NSLayoutManager::characterIndexForGlyph(std::int64_t index) const {
    return std::clamp<std::int64_t>(index, 0, numberOfGlyphs());
}
NSRange NSLayoutManager::glyphRangeForCharacterRange(NSRange range) const {
    const std::int64_t start = glyphIndexForCharacter(range.location);
    return {start, glyphIndexForCharacter(range.location + std::max<std::int64_t>(0, range.length)) - start};
}
NSRange NSLayoutManager::characterRangeForGlyphRange(NSRange range) const { return glyphRangeForCharacterRange(range); }

void NSLayoutManager::ensureLayout(const NSTextContainer&) { layout(); }

void NSLayoutManager::layout() {
    if (valid_) return;
    valid_ = true;
    lines_.clear();
    extraLine_ = CGRect::zero();
    if (!storage_ || containers_.empty()) return;
    const NSTextContainer& container = *containers_.front();
    const NSAttributedString& string = storage_->attributedString();
    const std::u16string& text = string.utf16();
    const auto total = static_cast<std::int64_t>(text.size());
    const CGFloat width = container.size().width;
    const CGFloat padding = container.lineFragmentPadding();
    const bool wraps = width > 0 && (container.lineBreakMode() == NSLineBreakMode::byWordWrapping ||
                                     container.lineBreakMode() == NSLineBreakMode::byCharWrapping);
    const CGFloat available = wraps ? std::max<CGFloat>(0, width - 2 * padding) : std::numeric_limits<CGFloat>::max();
    const std::int64_t maxLines = container.maximumNumberOfLines();

    // Per unit: its run's line height and ascent.
    std::vector<FontMetrics> unitMetrics(static_cast<std::size_t>(total));
    for (const auto& run : string.runs()) {
        const FontMetrics m = metricsOf(fontOf(run.attributes));
        for (std::int64_t i = run.range.location; i < NSMaxRange(run.range) && i < total; ++i) {
            unitMetrics[static_cast<std::size_t>(i)] = m;
        }
    }
    const FontMetrics endMetrics =
        metricsOf(total > 0 ? fontOf(string.attributesAt(total - 1)) : NSAttributedString::defaultFont());

    CGFloat y = 0;
    std::int64_t start = 0;
    bool full = false;
    while (start < total && !full) {
        std::int64_t stop = start;
        while (stop < total && !isLineBreak(text[static_cast<std::size_t>(stop)])) ++stop;
        std::int64_t next = stop < total ? stop + 1 : stop;
        if (stop + 1 < total && text[static_cast<std::size_t>(stop)] == u'\r' &&
            text[static_cast<std::size_t>(stop) + 1] == u'\n') {
            next = stop + 2;
        }
        const std::int64_t n = stop - start;
        // Advances from the paragraph's start, measured run by run.
        std::vector<CGFloat> pos(static_cast<std::size_t>(n) + 1, 0);
        for (const auto& run : string.runs()) {
            const std::int64_t from = std::max(start, run.range.location);
            const std::int64_t to = std::min(stop, NSMaxRange(run.range));
            if (from >= to) continue;
            const NSFont font = fontOf(run.attributes);
            const auto offsets =
                TextEngine::offsets(std::u16string_view(text.data() + from, static_cast<std::size_t>(to - from)),
                                    font.face(), font.pointSize());
            // Logical advances: right-to-left runs give falling offsets.
            for (std::int64_t k = from; k < to; ++k) {
                const auto j = static_cast<std::size_t>(k - from);
                const CGFloat advance =
                    offsets && j + 1 < offsets->size() ? std::abs((*offsets)[j + 1] - (*offsets)[j]) : 0;
                pos[static_cast<std::size_t>(k - start) + 1] = pos[static_cast<std::size_t>(k - start)] + advance;
            }
        }
        bool rightToLeft = false;
        for (std::int64_t k = start; k < stop; ++k) {
            const char16_t c = text[static_cast<std::size_t>(k)];
            if (isStrongRightToLeft(c)) {
                rightToLeft = true;
                break;
            }
            if (isStrongLeftToRight(c)) break;
        }
        const auto at = [&](std::int64_t k) { return text[static_cast<std::size_t>(start + k)]; };
        std::int64_t lineStart = 0;
        do {
            std::int64_t end = n;
            if (wraps) {
                std::int64_t fit = lineStart;
                while (fit < n && pos[static_cast<std::size_t>(fit) + 1] - pos[static_cast<std::size_t>(lineStart)] <=
                                      available + 1e-6) {
                    ++fit;
                }
                if (fit < n) {
                    if (isSpace(at(fit))) {
                        end = fit;
                        while (end < n && isSpace(at(end))) ++end;
                    } else {
                        end = 0;
                        if (container.lineBreakMode() == NSLineBreakMode::byWordWrapping) {
                            for (std::int64_t k = fit; k > lineStart; --k) {
                                if (isSpace(at(k - 1))) {
                                    end = k;
                                    break;
                                }
                            }
                        }
                        if (end == 0) {
                            end = std::max(fit, lineStart + 1);
                            // A surrogate pair stays on one line.
                            if (end < n && end > lineStart + 1 && at(end) >= 0xDC00 && at(end) <= 0xDFFF) --end;
                        }
                    }
                }
            }
            LineFragment line;
            const std::int64_t rangeEnd = end == n ? next : start + end;
            line.range = {start + lineStart, rangeEnd - (start + lineStart)};
            FontMetrics m{};
            bool measured = false;
            for (std::int64_t k = lineStart; k < end; ++k) {
                const FontMetrics& u = unitMetrics[static_cast<std::size_t>(start + k)];
                if (!measured || u.lineHeight() > m.lineHeight()) m = u;
                measured = true;
            }
            if (!measured) m = start < total ? unitMetrics[static_cast<std::size_t>(start)] : endMetrics;
            const CGFloat used =
                std::min(pos[static_cast<std::size_t>(end)] - pos[static_cast<std::size_t>(lineStart)], available);
            const CGFloat height = m.lineHeight();
            const CGFloat fragmentWidth = width > 0 ? width : used + 2 * padding;
            line.rect = {0, y, fragmentWidth, height};
            line.rightToLeft = rightToLeft;
            line.textLeft = rightToLeft ? fragmentWidth - padding - used : padding;
            line.usedRect = {line.textLeft - padding, y, used + 2 * padding, height};
            line.ascent = m.ascent;
            line.offsets = visualOffsets(string, start + lineStart, start + end, pos, lineStart);
            line.offsets.resize(static_cast<std::size_t>(line.range.length) + 1, line.offsets.back());
            lines_.push_back(std::move(line));
            y += height;
            lineStart = end;
            if (maxLines > 0 && static_cast<std::int64_t>(lines_.size()) >= maxLines) full = true;
        } while (lineStart < n && !full);
        start = next;
    }
    const bool endsWithBreak = total > 0 && isLineBreak(text.back());
    if (!full && (total == 0 || endsWithBreak)) {
        extraLine_ = {0, y, width > 0 ? width : 2 * padding, endMetrics.lineHeight()};
    }
}

const NSLayoutManager::LineFragment* NSLayoutManager::lineOf(std::int64_t glyphIndex) {
    layout();
    for (const LineFragment& line : lines_) {
        if (NSLocationInRange(glyphIndex, line.range)) return &line;
    }
    return nullptr;
}

CGFloat NSLayoutManager::xOf(const LineFragment& line, std::int64_t glyphIndex) const {
    const auto k =
        static_cast<std::size_t>(std::clamp<std::int64_t>(glyphIndex - line.range.location, 0, line.range.length));
    return line.textLeft + line.offsets[k];
}

CGFloat NSLayoutManager::locationXForGlyph(std::int64_t glyphIndex) {
    const LineFragment* line = lineOf(glyphIndex);
    layout();
    if (!line && !lines_.empty() && glyphIndex == NSMaxRange(lines_.back().range)) line = &lines_.back();
    return line ? xOf(*line, glyphIndex) : 0;
}

CGRect NSLayoutManager::lineFragmentRect(std::int64_t glyphIndex, NSRange* effectiveRange) {
    const LineFragment* line = lineOf(glyphIndex);
    if (!line) return CGRect::zero();
    if (effectiveRange) *effectiveRange = line->range;
    return line->rect;
}

CGRect NSLayoutManager::lineFragmentUsedRect(std::int64_t glyphIndex, NSRange* effectiveRange) {
    const LineFragment* line = lineOf(glyphIndex);
    if (!line) return CGRect::zero();
    if (effectiveRange) *effectiveRange = line->range;
    return line->usedRect;
}

CGRect NSLayoutManager::extraLineFragmentRect() {
    layout();
    return extraLine_;
}

NSRange NSLayoutManager::glyphRange(const NSTextContainer&) {
    layout();
    if (lines_.empty()) return {0, 0};
    return {0, NSMaxRange(lines_.back().range)};
}

CGRect NSLayoutManager::usedRect(const NSTextContainer&) {
    layout();
    CGRect result = CGRect::null();
    for (const LineFragment& line : lines_) result = result.unionWith(line.usedRect);
    if (extraLine_.size.height > 0) {
        const CGFloat padding = containers_.empty() ? 0 : containers_.front()->lineFragmentPadding();
        result = result.unionWith(CGRect{0, extraLine_.origin.y, 2 * padding, extraLine_.size.height});
    }
    return result.isNull() ? CGRect::zero() : result;
}

void NSLayoutManager::enumerateLineFragments(NSRange glyphRange,
                                             const std::function<void(CGRect, CGRect, NSRange, bool&)>& block) {
    layout();
    bool stop = false;
    for (const LineFragment& line : lines_) {
        if (NSIntersectionRange(line.range, glyphRange).length == 0 &&
            !NSLocationInRange(glyphRange.location, line.range)) {
            continue;
        }
        block(line.rect, line.usedRect, line.range, stop);
        if (stop) return;
    }
}

void NSLayoutManager::enumerateEnclosingRects(NSRange glyphRange, const NSTextContainer&,
                                              const std::function<void(CGRect, bool&)>& block) {
    layout();
    bool stop = false;
    const std::int64_t end = NSMaxRange(glyphRange);
    for (const LineFragment& line : lines_) {
        const std::int64_t from = std::max(glyphRange.location, line.range.location);
        const std::int64_t to = std::min(end, NSMaxRange(line.range));
        const bool caretHere = glyphRange.length == 0 && NSLocationInRange(glyphRange.location, line.range);
        if (from >= to && !caretHere) continue;
        const CGFloat a = xOf(line, from);
        const CGFloat b = xOf(line, caretHere ? from : to);
        block(CGRect{std::min(a, b), line.rect.origin.y, std::abs(b - a), line.rect.size.height}, stop);
        if (stop) return;
    }
}

CGRect NSLayoutManager::boundingRect(NSRange glyphRange, const NSTextContainer& container) {
    layout();
    CGRect result = CGRect::null();
    enumerateEnclosingRects(glyphRange, container,
                            [&](CGRect rect, bool&) { result = result.isNull() ? rect : result.unionWith(rect); });
    if (result.isNull() && glyphRange.length == 0) {
        // The caret after the last line: at the end of the last line, or on the extra line.
        if (extraLine_.size.height > 0 && glyphRange.location >= numberOfGlyphs()) {
            const CGFloat padding = containers_.empty() ? 0 : containers_.front()->lineFragmentPadding();
            return {padding, extraLine_.origin.y, 0, extraLine_.size.height};
        }
        if (!lines_.empty() && glyphRange.location == NSMaxRange(lines_.back().range)) {
            const LineFragment& line = lines_.back();
            return {xOf(line, glyphRange.location), line.rect.origin.y, 0, line.rect.size.height};
        }
    }
    return result;
}

void NSLayoutManager::fillBackgroundRectArray(const std::vector<CGRect>& rects, NSRange, const NSColor& color) {
    const auto graphics = NSGraphicsContext::current();
    if (!graphics) return;
    CGContext& context = graphics->cgContext();
    context.setFillColor(color.cgColor());
    for (const CGRect& rect : rects) context.fill(rect);
}

void NSLayoutManager::drawBackground(NSRange glyphRange, CGPoint origin) {
    if (!storage_ || containers_.empty()) return;
    layout();
    for (const auto& run : storage_->attributedString().runs()) {
        const auto it = run.attributes.find(NSAttributedString::NSBackgroundColorAttributeName);
        if (it == run.attributes.end()) continue;
        const auto* color = std::get_if<NSColor>(&it->second);
        if (!color) continue;
        const NSRange range = NSIntersectionRange(run.range, glyphRange);
        if (range.length == 0) continue;
        std::vector<CGRect> rects;
        enumerateEnclosingRects(range, *containers_.front(), [&](CGRect rect, bool&) {
            rect.origin.x += origin.x;
            rect.origin.y += origin.y;
            rects.push_back(rect);
        });
        if (!rects.empty()) fillBackgroundRectArray(rects, range, *color);
    }
}

void NSLayoutManager::drawGlyphs(NSRange glyphRange, CGPoint origin) {
    const auto graphics = NSGraphicsContext::current();
    if (!graphics || !storage_) return;
    layout();
    CGContext& context = graphics->cgContext();
    const NSAttributedString& string = storage_->attributedString();
    const std::u16string& text = string.utf16();
    for (const LineFragment& line : lines_) {
        const CGFloat baseline = origin.y + line.rect.origin.y + line.ascent;
        for (const auto& run : string.runs()) {
            const std::int64_t from = std::max({line.range.location, run.range.location, glyphRange.location});
            std::int64_t to = std::min({NSMaxRange(line.range), NSMaxRange(run.range), NSMaxRange(glyphRange)});
            while (to > from && isLineBreak(text[static_cast<std::size_t>(to) - 1])) --to;
            if (from >= to) continue;
            const NSFont font = fontOf(run.attributes);
            const CGFloat x = std::min(xOf(line, from), xOf(line, to));
            context.drawText(std::u16string_view(text.data() + from, static_cast<std::size_t>(to - from)), font.face(),
                             font.pointSize(), colorOf(run.attributes), CGPoint{origin.x + x, baseline});
        }
    }
}

}  // namespace quillet
