// NSTextStorage, NSLayoutManager and NSTextContainer: the text system's layout, over the text
// engine's measurement. One glyph stands for each UTF-16 unit, so glyph and character indexes
// are equal. Coordinates are each container's: flipped, y down from its top edge.
//
// Paragraph styles are honoured: alignment (justified lines are set as natural ones), the
// three indents, line spacing, paragraph spacing, the line-height multiple and bounds, the
// base writing direction and the line break mode. Lines of several runs in either direction
// stand in the engine's bidirectional visual order. A line that a truncating mode cuts shows
// "…" in the attributes of the cut point; the glyphs it hides take no room.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/appkit/ns_attributed_string.h"
#include "platform/appkit/text/text_engine.h"
#include "platform/geometry.h"

namespace quillet {

class NSLayoutManager;

class NSTextContainer {
public:
    explicit NSTextContainer(CGSize size = {0, 0}) : size_(size) {}
    // A width of 0 lays every paragraph out on one line; a height of 0 sets no bound.
    CGSize size() const { return size_; }
    void setSize(CGSize size);
    CGFloat lineFragmentPadding() const { return lineFragmentPadding_; }
    void setLineFragmentPadding(CGFloat padding);
    // 0: no limit. Text past the limit (or past the height) goes on in the next container of
    // the layout manager, and is not laid out after the last one.
    std::int64_t maximumNumberOfLines() const { return maximumNumberOfLines_; }
    void setMaximumNumberOfLines(std::int64_t lines);
    // Word wrapping (the default) leaves each paragraph's own mode in force; any other mode
    // replaces it, putting every paragraph on one line (clipped, or truncated with "…").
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
    void setAttributes(const NSAttributedString::Attributes& attributes, NSRange range);
    void removeAttribute(std::string_view name, NSRange range);
    // As NSAttributedString's own.
    void replaceCharacters(NSRange range, const std::string& text);
    void replaceCharacters(NSRange range, const NSAttributedString& other);
    void deleteCharacters(NSRange range) { replaceCharacters(range, std::string()); }
    // Brackets a batch of edits; each edit is laid out again on its own here, so both only
    // keep the platform's calls.
    void beginEditing() {}
    void endEditing() {}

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
    // Text fills the containers in the order they were added.
    void addTextContainer(std::shared_ptr<NSTextContainer> container);
    const std::vector<std::shared_ptr<NSTextContainer>>& textContainers() const { return containers_; }
    // The typesetter generations, the platform's raw values. There is one text engine: the
    // value is kept and changes nothing.
    enum class TypesetterBehavior : std::int64_t {
        latestBehavior = -1,
        originalBehavior = 0,
        behavior_10_2_WithCompatibility = 1,
        behavior_10_2 = 2,
        behavior_10_3 = 3,
        behavior_10_4 = 4,
    };
    TypesetterBehavior typesetterBehavior() const { return typesetterBehavior_; }
    void setTypesetterBehavior(TypesetterBehavior behavior) { typesetterBehavior_ = behavior; }

    std::int64_t numberOfGlyphs() const;
    void ensureLayout(const NSTextContainer& container);
    NSRange glyphRange(const NSTextContainer& container);
    std::int64_t glyphIndexForCharacter(std::int64_t index) const;
    std::int64_t characterIndexForGlyph(std::int64_t index) const;
    NSRange glyphRangeForCharacterRange(NSRange range) const;
    NSRange characterRangeForGlyphRange(NSRange range) const;

    // The container a glyph was laid out in, with the glyphs it holds; none when the glyph is
    // not laid out.
    NSTextContainer* textContainer(std::int64_t glyphIndex, NSRange* effectiveRange = nullptr);

    // The union of the glyphs' rectangles in the container, each its line's text height; an
    // empty range gives the caret's rectangle there, 0 wide. Null when nothing of the range is
    // laid out in that container.
    CGRect boundingRect(NSRange glyphRange, const NSTextContainer& container);
    // The whole line's rectangle across the container, and the part its text uses with the
    // padding on either side. Zero when the glyph is not laid out.
    CGRect lineFragmentRect(std::int64_t glyphIndex, NSRange* effectiveRange = nullptr);
    CGRect lineFragmentUsedRect(std::int64_t glyphIndex, NSRange* effectiveRange = nullptr);
    // The empty line after a trailing line break, or of empty text; zero when there is none.
    CGRect extraLineFragmentRect();
    NSTextContainer* extraLineFragmentTextContainer();
    CGRect usedRect(const NSTextContainer& container);
    // (fragment rect, used rect, glyph range, stop).
    void enumerateLineFragments(NSRange glyphRange, const std::function<void(CGRect, CGRect, NSRange, bool&)>& block);
    // One rectangle per line of the container the range touches. When the range is part of a
    // selection ({NSNotFound, 0} when not), a line the selection goes on past reaches the end
    // of its fragment, and one the selection came into from an earlier line reaches its start,
    // in the line's direction.
    // An empty range gives the caret's rectangle there, 0 wide, also at the end of the text.
    void enumerateEnclosingRects(NSRange glyphRange, NSRange selectedGlyphRange, const NSTextContainer& container,
                                 const std::function<void(CGRect, bool&)>& block);
    void enumerateEnclosingRects(NSRange glyphRange, const NSTextContainer& container,
                                 const std::function<void(CGRect, bool&)>& block) {
        enumerateEnclosingRects(glyphRange, NSRange{NSNotFound, 0}, container, block);
    }
    // The x of a glyph's leading edge from the container's left.
    CGFloat locationXForGlyph(std::int64_t glyphIndex);

    // Fills the background-coloured runs' rectangles through fillBackgroundRectArray, and draws
    // the glyphs, into the current graphics context with the container's origin at the point
    // (a flipped context). Glyphs are clipped to the container they were laid out in.
    void drawBackground(NSRange glyphRange, CGPoint origin);
    void drawGlyphs(NSRange glyphRange, CGPoint origin);
    // Fills the rectangles in the current context; subclasses draw their own backgrounds.
    virtual void fillBackgroundRectArray(const std::vector<CGRect>& rects, NSRange characterRange,
                                         const NSColor& color);

    // How many times the text was laid out, for tests (as a view's layoutCount).
    std::uint64_t layoutCount() const { return layoutCount_; }

private:
    TypesetterBehavior typesetterBehavior_ = TypesetterBehavior::latestBehavior;
    friend class NSTextStorage;
    friend class NSTextContainer;
    struct LineFragment {
        NSRange range;  // glyphs, with the line's trailing break and spaces
        std::size_t container = 0;
        CGRect rect;
        CGRect usedRect;
        CGFloat textHeight = 0;  // the text's line, without the spacings
        CGFloat baseline = 0;    // below the line's top
        bool rightToLeft = false;
        CGFloat textLeft = 0;  // container x the text's offsets count from
        // Per glyph of range: the caret's x before it (plus the end) and its other edge, from
        // textLeft. Hidden glyphs and line breaks take no room.
        std::vector<CGFloat> lead;
        std::vector<CGFloat> trail;
        // What is drawn: the shown text (the glyphs, "…" in a truncated line's cut), each of its
        // units' glyph, and the engine's pieces over it with their runs' attributes.
        std::u16string shown;
        std::vector<std::int64_t> shownGlyph;
        TextEngine::LineLayout shownLayout;
        std::vector<NSAttributedString::Attributes> runAttributes;
    };
    void invalidateLayout() { valid_ = false; }
    void layout();
    const LineFragment* lineOf(std::int64_t glyphIndex);
    CGFloat xOf(const LineFragment& line, std::int64_t glyphIndex) const;
    std::size_t indexOf(const NSTextContainer& container) const;

    NSTextStorage* storage_ = nullptr;
    std::vector<std::shared_ptr<NSTextContainer>> containers_;
    std::vector<LineFragment> lines_;
    CGRect extraLine_ = CGRect::zero();
    std::size_t extraContainer_ = 0;
    bool valid_ = false;
    std::uint64_t layoutCount_ = 0;
};

}  // namespace quillet
