// NSAttributedString: a text with attribute runs, as a value. Runs are kept in UTF-16 ranges,
// as the platform counts them; attributes are named by the platform's keys ("NSLink", ...).
// Values are the kinds the program meets: texts, numbers, fonts, colours and paragraph styles,
// and the dictionaries and Core Graphics colours of accessibility text attributes. The class is
// also the mutable form (NSMutableAttributedString).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/appkit/cg_color.h"
#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_font.h"
#include "platform/appkit/ns_paragraph_style.h"
#include "platform/geometry.h"
#include "platform/property_list.h"

namespace quillet {

class NSAttributedString {
public:
    using Value = std::variant<std::string, double, std::int64_t, bool, NSFont, NSColor, CGColor,
                               PropertyList::Dictionary, NSParagraphStyle>;
    using Attributes = std::map<std::string, Value, std::less<>>;

    static constexpr const char* NSLinkAttributeName = "NSLink";
    static constexpr const char* NSFontAttributeName = "NSFont";
    static constexpr const char* NSForegroundColorAttributeName = "NSColor";
    static constexpr const char* NSBackgroundColorAttributeName = "NSBackgroundColor";
    static constexpr const char* NSKernAttributeName = "NSKern";
    static constexpr const char* NSParagraphStyleAttributeName = "NSParagraphStyle";
    static constexpr const char* NSUnderlineStyleAttributeName = "NSUnderline";
    static constexpr const char* NSUnderlineColorAttributeName = "NSUnderlineColor";
    static constexpr const char* NSStrikethroughStyleAttributeName = "NSStrikethrough";
    static constexpr const char* NSStrikethroughColorAttributeName = "NSStrikethroughColor";
    static constexpr const char* NSBaselineOffsetAttributeName = "NSBaselineOffset";
    static constexpr const char* NSObliquenessAttributeName = "NSObliqueness";

    struct Run {
        NSRange range;
        Attributes attributes;
        friend bool operator==(const Run&, const Run&) = default;
    };

    NSAttributedString() = default;
    NSAttributedString(std::string string, Attributes attributes = {});
    static NSAttributedString fromUtf16(std::u16string text, Attributes attributes = {});

    const std::string& string() const { return string_; }
    const std::u16string& utf16() const { return utf16_; }
    // UTF-16 units.
    std::int64_t length() const { return static_cast<std::int64_t>(utf16_.size()); }
    // In order, covering the whole text; adjacent runs differ in their attributes.
    const std::vector<Run>& runs() const { return runs_; }
    // The attributes at a UTF-16 offset; empty past the end.
    Attributes attributesAt(std::int64_t location) const;
    // attributes(at:effectiveRange:): also the run they hold over; an index outside the text
    // gives none and leaves the range untouched.
    Attributes attributes(std::int64_t index, NSRange* effectiveRange = nullptr) const;
    const Value* attribute(std::string_view name, std::int64_t index, NSRange* effectiveRange = nullptr) const;
    // attribute(_:at:longestEffectiveRange:in:): the value at the index, and the widest stretch
    // within the range (clamped) around it over which the attribute holds that same value (or
    // stays absent). An index outside the text or the range gives none and leaves the range
    // untouched.
    const Value* attribute(std::string_view name, std::int64_t index, NSRange* longestEffectiveRange,
                           NSRange inRange) const;
    // The UTF-16 units of the range, clamped to the text.
    std::u16string substringWithRange(NSRange range) const;
    // attributedSubstring(from:): the range's text with its runs, clamped to the text.
    NSAttributedString attributedSubstring(NSRange range) const;
    // The paragraph style at an index: the attribute's, else the default style.
    NSParagraphStyle paragraphStyleAt(std::int64_t index) const;
    // enumerateAttribute(_:in:): each stretch of the range (clamped) over which the attribute
    // holds one value, none where it is absent; the block may stop.
    void enumerateAttribute(std::string_view name, NSRange range,
                            const std::function<void(const Value*, NSRange, bool& stop)>& block) const;

    // The text's extent in points when drawn unbroken from its origin: the widest line's advance
    // by the sum of the lines' heights (ascent, descent and leading of the largest font on each).
    // Runs without a font take the default one, 12-point system font. Empty text gives 0 × 0.
    CGSize size() const;
    static NSFont defaultFont();
    // Draws the text into the current graphics context with its fonts and foreground colours
    // (black by default), one line after another, each line's runs left to right. The point
    // is the box's lower-left corner in an unflipped context, its upper-left in a flipped one.
    // Background-coloured runs are filled first, each line's full height behind its text.
    // Nothing happens without a current context.
    void draw(CGPoint point) const;
    // draw(in:): the text laid out in the rectangle's width (wrapped, aligned and truncated by
    // its paragraph styles, no line padding) from the rectangle's top, backgrounds then glyphs,
    // clipped to the rectangle. A rectangle that is empty or not finite draws nothing.
    void draw(CGRect rect) const;
    // boundingRect(with:options: usesLineFragmentOrigin): the extent of that layout in a box of
    // the size (a width or height of 0 sets no bound), from the box's top-left.
    CGRect boundingRect(CGSize size) const;

    // Appends the text with its own attributes.
    void append(const std::string& text, const Attributes& attributes);
    void append(const NSAttributedString& other);
    // NSMutableAttributedString's edits; ranges are clamped to the text.
    void addAttribute(const std::string& name, const Value& value, NSRange range);
    void setAttributes(const Attributes& attributes, NSRange range);
    void removeAttribute(std::string_view name, NSRange range);
    // replaceCharacters(in:with:): a plain text takes the attributes of the first character it
    // replaces, or when inserting, of the character before (after, at the start); an attributed
    // one keeps its own. The range is clamped to the text and widened off split surrogate pairs.
    void replaceCharacters(NSRange range, const std::string& text);
    void replaceCharacters(NSRange range, const NSAttributedString& other);
    void deleteCharacters(NSRange range) { replaceCharacters(range, std::string()); }

    friend bool operator==(const NSAttributedString& a, const NSAttributedString& b) {
        return a.utf16_ == b.utf16_ && a.runs_ == b.runs_;
    }

private:
    const Run* runAt(std::int64_t index) const;
    NSRange clamp(NSRange range) const;
    // Splits runs so that one starts at each end of the range; the indexes of the runs inside it.
    std::pair<std::size_t, std::size_t> split(NSRange range);
    void coalesce();
    void rebuildString();

    std::string string_;
    std::u16string utf16_;
    std::vector<Run> runs_;
};

using NSMutableAttributedString = NSAttributedString;

}  // namespace quillet
