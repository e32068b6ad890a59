// NSTextStorage, NSLayoutManager and NSTextContainer: the text system's layout, over the text
// engine's measurement. One glyph stands for each UTF-16 unit, so glyph and character indexes
// are equal. Coordinates are the container's: flipped, y down from its top edge.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/appkit/ns_attributed_string.h"
#include "platform/geometry.h"

namespace quillet {

class NSLayoutManager;

class NSTextContainer {
public:
    explicit NSTextContainer(CGSize size = {0, 0}) : size_(size) {}
    // A width of 0 lays every paragraph out on one line.
    CGSize size() const { return size_; }
    void setSize(CGSize size);
    CGFloat lineFragmentPadding() const { return lineFragmentPadding_; }
    void setLineFragmentPadding(CGFloat padding);
    // 0: no limit.
    std::int64_t maximumNumberOfLines() const { return maximumNumberOfLines_; }
    void setMaximumNumberOfLines(std::int64_t lines);
    NSLineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(NSLineBreakMode mode);

private:
    friend class NSLayoutManager;
    void invalidate();

    CGSize size_;
    CGFloat lineFragmentPadding_ = 5;
    std::int64_t maximumNumberOfLines_ = 0;
    NSLineBreakMode lineBreakMode_ = NSLineBreakMode::byWordWrapping;
    NSLayoutManager* layoutManager_ = nullptr;
};

// The text a layout manager lays out; its edits invalidate the layout of its managers.
class NSTextStorage {
public:
    NSTextStorage() = default;
    explicit NSTextStorage(NSAttributedString string) : string_(std::move(string)) {}
    NSTextStorage(const NSTextStorage&) = delete;
    NSTextStorage& operator=(const NSTextStorage&) = delete;

    const NSAttributedString& attributedString() const { return string_; }
    std::int64_t length() const { return string_.length(); }
    void setAttributedString(NSAttributedString string);
    void append(const NSAttributedString& other);
    void addAttribute(const std::string& name, const NSAttributedString::Value& value, NSRange range);

    // The storage keeps its managers alive.
    void addLayoutManager(std::shared_ptr<NSLayoutManager> manager);
    const std::vector<std::shared_ptr<NSLayoutManager>>& layoutManagers() const { return managers_; }

private:
    void edited();

    NSAttributedString string_;
    std::vector<std::shared_ptr<NSLayoutManager>> managers_;
};

class NSLayoutManager {
public:
    NSLayoutManager() = default;
    virtual ~NSLayoutManager() = default;
    NSLayoutManager(const NSLayoutManager&) = delete;
    NSLayoutManager& operator=(const NSLayoutManager&) = delete;

    NSTextStorage* textStorage() const { return storage_; }
    // Only the first container is laid out into; text past its lines is not laid out.
    void addTextContainer(std::shared_ptr<NSTextContainer> container);
    const std::vector<std::shared_ptr<NSTextContainer>>& textContainers() const { return containers_; }

    std::int64_t numberOfGlyphs() const;
    void ensureLayout(const NSTextContainer& container);
    NSRange glyphRange(const NSTextContainer& container);
    std::int64_t glyphIndexForCharacter(std::int64_t index) const;
    std::int64_t characterIndexForGlyph(std::int64_t index) const;
    NSRange glyphRangeForCharacterRange(NSRange range) const;
    NSRange characterRangeForGlyphRange(NSRange range) const;

    // The union of the glyphs' rectangles, each line's full height; an empty range gives the
    // caret's rectangle there, 0 wide. Null when nothing of the range is laid out.
    CGRect boundingRect(NSRange glyphRange, const NSTextContainer& container);
    // The whole line's rectangle across the container, and the part its text uses with the
    // padding on either side. Zero when the glyph is not laid out.
    CGRect lineFragmentRect(std::int64_t glyphIndex, NSRange* effectiveRange = nullptr);
    CGRect lineFragmentUsedRect(std::int64_t glyphIndex, NSRange* effectiveRange = nullptr);
    // The empty line after a trailing line break, or of empty text; zero when there is none.
    CGRect extraLineFragmentRect();
    CGRect usedRect(const NSTextContainer& container);
    // (fragment rect, used rect, glyph range, stop).
    void enumerateLineFragments(NSRange glyphRange, const std::function<void(CGRect, CGRect, NSRange, bool&)>& block);
    // One rectangle per line the range touches.
    void enumerateEnclosingRects(NSRange glyphRange, const NSTextContainer& container,
                                 const std::function<void(CGRect, bool&)>& block);
    // The x of a glyph's leading edge from the container's left.
    CGFloat locationXForGlyph(std::int64_t glyphIndex);

    // Fills the background-coloured runs' rectangles through fillBackgroundRectArray, and draws
    // the glyphs, into the current graphics context with the container's origin at the point.
    void drawBackground(NSRange glyphRange, CGPoint origin);
    void drawGlyphs(NSRange glyphRange, CGPoint origin);
    // Fills the rectangles in the current context; subclasses draw their own backgrounds.
    virtual void fillBackgroundRectArray(const std::vector<CGRect>& rects, NSRange characterRange,
                                         const NSColor& color);

private:
    friend class NSTextStorage;
    friend class NSTextContainer;
    struct LineFragment {
        NSRange range;  // glyphs, with the line's trailing break and spaces
        CGRect rect;
        CGRect usedRect;
        CGFloat ascent = 0;
        bool rightToLeft = false;
        CGFloat textLeft = 0;          // container x of the line's leftmost glyph edge
        std::vector<CGFloat> offsets;  // per glyph of range, plus the end: x from textLeft
    };
    void invalidateLayout() { valid_ = false; }
    void layout();
    const LineFragment* lineOf(std::int64_t glyphIndex);
    CGFloat xOf(const LineFragment& line, std::int64_t glyphIndex) const;

    NSTextStorage* storage_ = nullptr;
    std::vector<std::shared_ptr<NSTextContainer>> containers_;
    std::vector<LineFragment> lines_;
    CGRect extraLine_ = CGRect::zero();
    bool valid_ = false;
};

}  // namespace quillet
