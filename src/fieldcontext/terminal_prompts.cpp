/*
 * Splits the text of a terminal into the output above a prompt and the input typed after it, and
 * cleans both. The three parsers search UTF-16 text backwards from its end for a prompt glyph;
 * what lies above goes through normalizeOutputBlock, what follows through normalizeInputUnits and
 * a trim, and the reported offset counts UTF-16 units of the text passed in. textAfterAgentPrompt
 * only answers whether a bordered or chevron prompt is there, on the UTF-8 tail, so its rules must
 * change together with those of the two parsers. removingKeyHintLines is a separate path that
 * drops key hints and shortens decoration in UTF-8 text.
 */
#include "fieldcontext/terminal_prompts.h"

#include <string.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "fieldcontext/cursor_attributes.h"
#include "foundation/text/line_breaks.h"
#include "preferences/preference_observer.h"

namespace quillet::TS {

namespace {

using U16 = std::u16string_view;
constexpr std::size_t npos = std::u16string_view::npos;
constexpr char16_t kNoBreakSpace = u'\u00A0';

// Narrower than isTrimmedSpace on purpose of use: a no-break space or carriage return before a
// glyph is not blank here, so that glyph does not count as standing at the start of its line.
bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// An empty range is blank, which is what lets a glyph in the first column pass as a prompt.
bool allBlank(U16 text, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (!isBlank(text[i])) return false;
    }
    return true;
}

// Space separators and tab, trimmed from both ends of an input.
bool isTrimmedSpace(char16_t c) {
    return c == u'\t' || c == u' ' || c == kNoBreakSpace || c == u'\u1680' || (c >= u'\u2000' && c <= u'\u200A') ||
           c == u'\u202F' || c == u'\u205F' || c == u'\u3000';
}

// The order matters: normalizing first turns U+0000 units into spaces or drops them, so the trim
// can then remove those left at the ends.
std::string trimmedInput(std::u16string_view raw) {
    return unicode::fromUtf16(trimmingSpaceSeparators(normalizeInputUnits(raw)));
}

// Start of the line that holds position p: after the last line feed before p, or 0.
std::size_t lineStart(U16 text, std::size_t p) {
    // Without this test p - 1 would wrap to npos and rfind would search the whole text.
    if (p == 0) return 0;
    const std::size_t f = text.rfind(u'\n', p - 1);
    return f == npos ? 0 : f + 1;
}

// End of the line that holds from, its line feed excluded; the text's size for the last line.
std::size_t lineEnd(U16 text, std::size_t from) {
    const std::size_t f = text.find(u'\n', from);
    return f == npos ? text.size() : f;
}

// The leading line feed ties the closing border to the first column, so border characters further
// along a line of input do not end that input. Built once, on the first call.
const std::u16string& closingBorderMarker() {
    static const std::u16string marker = u"\n" + std::u16string(kBorderRun, kBorderCharacter);
    return marker;
}

// The line above the prompt line that must be the border: up to three lines are looked at,
// blank ones skipped. None when three blank lines or the text's start come first.
std::optional<std::size_t> borderCandidate(U16 text, std::size_t promptLineStart) {
    std::size_t end = promptLineStart;  // the line above ends at end - 1
    for (int looked = 0; looked < 3; ++looked) {
        if (end == 0) return std::nullopt;
        const std::size_t start = lineStart(text, end - 1);
        // end - 1 is the line feed that closes the line, so the blank test leaves it out.
        if (!allBlank(text, start, end - 1)) return start;
        end = start;
    }
    return std::nullopt;
}

// Only the first kBorderRun units are compared: a longer border passes, and so does one with text
// after the run. The length test keeps the reads inside the text.
bool isBorderLine(U16 text, std::size_t start) {
    if (start + kBorderRun > text.size()) return false;
    for (std::size_t i = 0; i < kBorderRun; ++i) {
        if (text[start + i] != kBorderCharacter) return false;
    }
    return true;
}

// Logs sizes only, never the text itself. The raw part is counted in UTF-16 units, the two
// converted strings in UTF-8 bytes.
void debugParse(const char* parser, const PromptParseResult& result) {
    debugLog([&] {
        return std::string(parser) + ": context " + std::to_string(result.contextBeforeInput.size()) + " bytes, raw " +
               std::to_string(result.afterPromptRaw.size()) + " units, input " +
               std::to_string(result.userInput.size()) + " bytes";
    });
}

}  // namespace

std::u16string trimmingSpaceSeparators(std::u16string_view text) {
    std::size_t from = 0, to = text.size();
    while (from < to && isTrimmedSpace(text[from])) ++from;
    while (to > from && isTrimmedSpace(text[to - 1])) --to;
    return std::u16string(text.substr(from, to - from));
}

// Number of terminal cells a character fills: two inside one of these ranges, both ends included,
// otherwise one. U+4E2D lies in 0x4E00 to 0xA4CF and gives 2, U+00E9 gives 1. normalizeInputUnits
// uses the result to decide what a U+0000 after a character means.
int cellWidth(unicode::Scalar s) {
    static constexpr std::array<std::pair<unicode::Scalar, unicode::Scalar>, 10> kWide{{{0x1100, 0x115F},
                                                                                        {0x2E80, 0x303E},
                                                                                        {0x3041, 0x4DBF},
                                                                                        {0x4E00, 0xA4CF},
                                                                                        {0xAC00, 0xD7A3},
                                                                                        {0xF900, 0xFAFF},
                                                                                        {0xFE10, 0xFE19},
                                                                                        {0xFE30, 0xFE6F},
                                                                                        {0xFF00, 0xFF60},
                                                                                        {0xFFE0, 0xFFE6}}};
    for (const auto& [from, to] : kWide) {
        if (s >= from && s <= to) return 2;
    }
    return 1;
}

// Walks from the last prompt glyph to earlier ones until one has only blanks before it on its line
// and a border above it. A glyph inside typed text or in the output fails one of these tests and
// the search goes on before it.
std::optional<PromptParseResult> parseBorderedPrompt(U16 text) {
    const std::size_t n = text.size();
    std::size_t e = n;
    while (e > 0) {
        const std::size_t p = text.rfind(kPromptGlyph, e - 1);
        if (p == npos) return std::nullopt;
        // The next search starts at e - 1, so lowering e to the rejected glyph makes each round
        // look strictly before it and the loop ends.
        e = p;
        const std::size_t start = lineStart(text, p);
        if (!allBlank(text, start, p)) continue;
        const auto border = borderCandidate(text, start);
        if (!border || !isBorderLine(text, *border)) continue;
        PromptParseResult result;
        // The border's start serves as the length, so the context stops before the border line; a
        // border at position 0 gives an empty context.
        result.contextBeforeInput = normalizeOutputBlock(text, 0, *border);
        const std::size_t s = p + 1;
        // The input runs up to the line feed before the closing border. With no closing border in
        // the text, everything to the end is input.
        const std::size_t closing = text.find(closingBorderMarker(), s);
        const std::size_t end = closing == npos ? n : closing;
        result.afterPromptRaw = std::u16string(text.substr(s, end - s));
        result.userInput = trimmedInput(result.afterPromptRaw);
        result.afterPromptStartOffset = s;
        debugParse("bordered prompt", result);
        return result;
    }
    return std::nullopt;
}

// Looks at the last chevron only: if other text precedes it on its line there is no result, even
// when an earlier chevron would qualify. No border is needed.
std::optional<PromptParseResult> parseChevronPrompt(U16 text) {
    const std::size_t n = text.size();
    if (n == 0) return std::nullopt;
    const std::size_t p = text.rfind(kChevronGlyph);
    if (p == npos) return std::nullopt;
    const std::size_t start = lineStart(text, p);
    if (!allBlank(text, start, p)) return std::nullopt;
    PromptParseResult result;
    // start - 1 leaves out the line feed before the prompt line. With start 0 or 1 nothing lies
    // above but at most that line feed, and the context stays empty.
    if (start > 1) result.contextBeforeInput = normalizeOutputBlock(text, 0, start - 1);
    const std::size_t s = p + 1;
    std::size_t end = n;
    // The input may span lines and stops before the first blank one: a chevron followed by " one",
    // "  two", an empty line and a hint gives the raw text " one\n  two". A line feed that is the
    // text's last unit does not end the input and stays in the raw part, as f + 1 < n fails.
    for (std::size_t f = text.find(u'\n', s); f != npos && f + 1 < n; f = text.find(u'\n', f + 1)) {
        if (text[f + 1] == kChevronGlyph || allBlank(text, f + 1, lineEnd(text, f + 1))) {
            end = f;
            break;
        }
    }
    result.afterPromptRaw = std::u16string(text.substr(s, end - s));
    result.userInput = trimmedInput(result.afterPromptRaw);
    result.afterPromptStartOffset = s;
    debugParse("chevron prompt", result);
    return result;
}

namespace {

// The agent prompt test works on UTF-8 bytes: every character it looks for (line feed, space,
// tab, the glyphs, the border) is one scalar of the Basic Multilingual Plane, so byte searches
// find the same places as UTF-16 ones.
constexpr std::size_t kAgentPromptWindowUnits = 5000;
// Each of these characters takes three bytes in UTF-8; U+276F is E2 9D AF. hasBorderAbove steps
// through a line by that width.
constexpr std::string_view kPromptGlyphUtf8 = "\u276F";
constexpr std::string_view kChevronGlyphUtf8 = "\u203A";
constexpr std::string_view kBorderCharacterUtf8 = "\u2500";

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The last `units` UTF-16 units of a text, found lazily: a UTF-8 text has at least as many
// bytes as UTF-16 units, so a position that few bytes from the end needs no count. A scalar
// that needs a surrogate pair and straddles the window's edge is taken whole.
class UnitWindow {
public:
    UnitWindow(std::string_view text, std::size_t units) : text_(text), units_(units) {}

    bool contains(std::size_t position) const { return text_.size() - position <= units_ || position >= start(); }
    // No position of the window lies before this one: a unit takes at most three bytes.
    std::size_t floor() const { return text_.size() > 3 * units_ ? text_.size() - 3 * units_ : 0; }

    // Walks back from the end and counts lead bytes, two units for a four-byte sequence (lead byte
    // 0xF0 or above) and one for the others. Continuation bytes are passed over without counting,
    // so the result falls on the start of a character. The walk is done at most once for a window,
    // since the position is stored.
    std::size_t start() const {
        if (start_) return *start_;
        std::size_t counted = 0;
        std::size_t i = text_.size();
        while (i > 0 && counted < units_) {
            --i;
            if (isContinuationByte(text_[i])) continue;
            counted += static_cast<unsigned char>(text_[i]) >= 0xF0 ? 2 : 1;
        }
        start_ = i;
        return i;
    }

private:
    std::string_view text_;
    std::size_t units_;
    mutable std::optional<std::size_t> start_;
};

bool allBlankBytes(std::string_view text, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (text[i] != ' ' && text[i] != '\t') return false;
    }
    return true;
}

// After the last line feed in [0, p), or 0 when there is none.
std::size_t lineStartFrom(std::string_view text, std::size_t p) {
    if (p == 0) return 0;
    const std::size_t f = text.rfind('\n', p - 1);
    return f == std::string_view::npos ? 0 : f + 1;
}

// The last occurrence of the needle that starts in [floor, end). Its last byte is looked for
// with memrchr and the rest compared: this runs on every keystroke over up to 15,000 bytes.
std::size_t rfindIn(std::string_view text, std::string_view needle, std::size_t floor, std::size_t end) {
    const std::size_t n = needle.size();
    // With a three-byte needle and end 10, limit is at most 12: the needle's last byte may lie at
    // 11, which puts its start at 9, just before end.
    std::size_t limit = std::min(text.size(), end + n - 1);  // the needle lies before this
    while (end > floor && limit >= floor + n) {
        const char* from = text.data() + floor + n - 1;
        const void* hit = memrchr(from, static_cast<unsigned char>(needle.back()), limit - (floor + n - 1));
        if (hit == nullptr) break;
        const auto last = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        const std::size_t start = last + 1 - n;
        if (text.substr(start, n) == needle) return start;
        // The last byte matched but the bytes before it did not, so the next round looks only
        // before this hit.
        limit = last;
    }
    return std::string_view::npos;
}

// The same, the search kept inside the window: at its start when no line feed lies in it.
std::size_t lineStartIn(std::string_view text, const UnitWindow& window, std::size_t p) {
    const std::size_t f = rfindIn(text, "\n", window.floor(), p);
    // A line cut by the window's edge counts as starting at that edge, so text before the window
    // cannot disqualify a glyph.
    if (f == std::string_view::npos || !window.contains(f)) return std::min(window.start(), p);
    return f + 1;
}

// The byte counterpart of borderCandidate and isBorderLine, with the same three-line limit. It
// reads the whole text rather than the window, so a border just before the window's edge is still
// found.
bool hasBorderAbove(std::string_view text, std::size_t promptLineStart) {
    std::size_t end = promptLineStart;  // the line above ends at end - 1
    for (int looked = 0; looked < 3; ++looked) {
        if (end == 0) return false;
        const std::size_t start = lineStartFrom(text, end - 1);
        if (!allBlankBytes(text, start, end - 1)) {
            const std::string_view line = text.substr(start, end - 1 - start);
            const std::size_t width = kBorderCharacterUtf8.size();
            // kBorderRun counts characters, so it is multiplied by the byte width before it is
            // compared with a size in bytes.
            if (line.size() < kBorderRun * width) return false;
            for (std::size_t k = 0; k < kBorderRun; ++k) {
                if (line.substr(k * width, width) != kBorderCharacterUtf8) return false;
            }
            return true;
        }
        end = start;
    }
    return false;
}

}  // namespace

// True when the last 5000 units hold a bordered prompt, or when the last chevron in them has only
// blanks before it on its line. What follows the glyph is not looked at, so an empty input counts
// too.
bool textAfterAgentPrompt(std::string_view text) {
    const UnitWindow window(text, kAgentPromptWindowUnits);
    for (std::size_t e = text.size(); e > 0;) {
        const std::size_t p = rfindIn(text, kPromptGlyphUtf8, window.floor(), e);
        // The search goes backwards, so once a hit lies outside the window all remaining ones do
        // too.
        if (p == std::string_view::npos || !window.contains(p)) break;
        e = p;
        const std::size_t start = lineStartIn(text, window, p);
        if (allBlankBytes(text, start, p) && hasBorderAbove(text, start)) return true;
    }
    const std::size_t chevron = rfindIn(text, kChevronGlyphUtf8, window.floor(), text.size());
    if (chevron != std::string_view::npos && window.contains(chevron)) {
        if (allBlankBytes(text, lineStartIn(text, window, chevron), chevron)) return true;
    }
    // The text itself stays out of the log: its size and whether a glyph appears at all.
    if (terminalDebugLoggingEnabled()) {
        // The length is worked out inside this branch because counting units reads the whole text.
        writeDebugEntry("no agent prompt in " + std::to_string(unicode::utf16Length(text)) + " units");
        if (text.find(kPromptGlyphUtf8) != std::string_view::npos ||
            text.find(kChevronGlyphUtf8) != std::string_view::npos) {
            writeDebugEntry("a prompt glyph is present but not at a prompt");
        }
    }
    return false;
}

namespace {

bool isMenuSpace(char16_t c) { return c == u' ' || c == kNoBreakSpace; }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isMenuPadding(char16_t c) { return c == u' ' || c == u'\t' || c == kNoBreakSpace || c == u'\r' || c == u'\0'; }

// The walk over the menu's lines in text[0, n); none when it fails.
std::optional<MenuParseResult> walkMenu(U16 text, std::size_t n) {
    constexpr int kMostContinuationLines = 20;
    std::size_t c = lineStart(text, n);
    std::size_t indent = 0;
    bool first = true;
    int count = 0;
    while (true) {
        std::size_t k = c;
        while (k < n && (text[k] == u'\t' || text[k] == kNoBreakSpace || text[k] == u' ')) ++k;
        if (k + 2 < n && text[k] == kPromptGlyph && isMenuSpace(text[k + 1]) && isDigit(text[k + 2])) {
            std::size_t d = k + 3;
            if (d < n && isDigit(text[d])) ++d;
            const std::size_t o = d + 2;
            // In "❯ 1. Yes" the label starts at o = 5, so wrapped lines may be indented by up to
            // 5. When the option is the last line there is no indent to compare.
            if (d + 1 < n && text[d] == u'.' && text[d + 1] == u' ' && (first || o - c >= indent)) {
                MenuParseResult result;
                result.afterPromptRaw = std::u16string(text.substr(k + 1, n - (k + 1)));
                const U16 option = text.substr(o, n - o);
                std::u16string joined;
                if (first) {
                    joined = std::u16string(option);
                } else {
                    std::size_t from = 0;
                    bool firstPiece = true;
                    while (true) {
                        const std::size_t f = option.find(u'\n', from);
                        U16 piece = option.substr(from, f == npos ? npos : f - from);
                        if (firstPiece) {
                            joined = std::u16string(piece);
                            firstPiece = false;
                        } else {
                            while (!joined.empty() && isMenuPadding(joined.back())) joined.pop_back();
                            // Padding left at the end of a wrapped line is removed first, so
                            // exactly one space joins the parts: "Tell it" and "     more" with
                            // indent 5 become "Tell it more".
                            joined += u' ';
                            std::size_t cut = 0;
                            while (cut < indent && cut < piece.size() && isMenuPadding(piece[cut])) ++cut;
                            joined += piece.substr(cut);
                        }
                        if (f == npos) break;
                        from = f + 1;
                    }
                }
                result.userInput = unicode::fromUtf16(trimmingSpaceSeparators(normalizeInputUnits(joined)));
                // The length stops before the line feed above the option. Raising c to at least 1
                // keeps the subtraction from wrapping when the option is on the first line.
                result.contextBeforeInput = normalizeOutputBlock(text, 0, std::max<std::size_t>(c, 1) - 1);
                result.afterPromptStartOffset = k + 1;
                return result;
            }
        }
        // A continuation line: indented, and by as much as the one below it.
        if (c < 1 || c >= n) return std::nullopt;
        std::size_t padding = 0;
        while (c + padding < n && isMenuPadding(text[c + padding])) ++padding;
        if (c + padding >= n) return std::nullopt;
        // The lowest line sets the indent and each line above must match it exactly; a line with
        // no indent ends the walk.
        if (padding < 1 || (!first && padding != indent)) return std::nullopt;
        if (count >= kMostContinuationLines) return std::nullopt;
        c = lineStart(text, c - 1);
        first = false;
        indent = padding;
        ++count;
    }
}

}  // namespace

// Tries the text as it stands, then once more without its last line if that line holds nothing but
// padding and border characters. belowBorder tells the caller that the second attempt succeeded,
// and afterPromptRaw then ends before the dropped line.
std::optional<MenuParseResult> parseMenuSelection(U16 text) {
    if (text.empty()) return std::nullopt;
    if (auto result = walkMenu(text, text.size())) return result;
    const std::size_t f = text.rfind(u'\n');
    if (f == npos) return std::nullopt;
    for (std::size_t i = f + 1; i < text.size(); ++i) {
        if (!isMenuPadding(text[i]) && text[i] != kBorderCharacter) return std::nullopt;
    }
    auto result = walkMenu(text, f);
    if (result) result->belowBorder = true;
    return result;
}

// Trims each line at both ends, so indentation is lost, and reduces a run of blank lines to one
// empty line; blank lines at the start and end disappear. "  a \n\n\nb\n" becomes "a\n\nb". The
// third argument is a length, not an end position, and may reach past the text.
std::string normalizeOutputBlock(U16 text, std::size_t start, std::size_t length) {
    if (length == 0 || start >= text.size()) return {};
    // Read in place: the block may be a whole scrollback, read on every keystroke. A U+0000
    // counts as the space it becomes.
    const U16 units = text.substr(start, std::min(length, text.size() - start));
    auto trimmable = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\0'; };
    std::u16string out;
    out.reserve(units.size());
    bool gap = false;
    std::size_t from = 0;
    while (from <= units.size()) {
        std::size_t f = units.find(u'\n', from);
        if (f == npos) f = units.size();
        std::size_t a = from, b = f;
        while (a < b && trimmable(units[a])) ++a;
        while (b > a && trimmable(units[b - 1])) --b;
        if (a == b) {
            // A gap is only remembered here and written when a later line has content, which is
            // why none is left at the end.
            gap = !out.empty();
        } else {
            if (!out.empty()) out += gap ? u"\n\n" : u"\n";
            const std::size_t at = out.size();
            out.append(units.substr(a, b - a));
            // Only the part just appended is scanned, so the work stays proportional to the block.
            std::replace(out.begin() + static_cast<std::ptrdiff_t>(at), out.end(), u'\0', u' ');
            gap = false;
        }
        from = f + 1;
    }
    return unicode::fromUtf16(out);
}

namespace {

// The caller owns the pattern. On failure null is returned, which replacingAll takes as a request
// to leave the text alone.
const icu::RegexPattern* compiledPattern(const char16_t* source) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexPattern* pattern = icu::RegexPattern::compile(icu::UnicodeString(source), 0, status);
    if (U_FAILURE(status)) {
        delete pattern;
        return nullptr;
    }
    return pattern;
}

// Kept for the process; none when ICU could not compile them.
const icu::RegexPattern* lineBreakCollapsePattern() {
    // Ten or more spaces before a break mark a line padded out by the terminal, which is read as a
    // break the user typed.
    static const icu::RegexPattern* pattern = compiledPattern(u" {10,}[\\r\\n]+ {0,2}");
    return pattern;
}
const icu::RegexPattern* softWrapPattern() {
    static const icu::RegexPattern* pattern = compiledPattern(u" *[\\r\\n]+ {0,2}");
    return pattern;
}

// Any ICU failure returns the text unchanged, so normalization goes on without this step.
std::u16string replacingAll(const icu::RegexPattern* pattern, const std::u16string& text, const char16_t* with) {
    if (pattern == nullptr) return text;
    UErrorCode status = U_ZERO_ERROR;
    // The matcher keeps a reference to its input, so the string must be a named local that
    // outlives it.
    const icu::UnicodeString input(text.data(), static_cast<int32_t>(text.size()));
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status)) return text;
    const icu::UnicodeString replaced = matcher->replaceAll(icu::UnicodeString(with), status);
    if (U_FAILURE(status)) return text;
    // The length is passed because getBuffer does not promise a terminating zero.
    return std::u16string(replaced.getBuffer(), static_cast<std::size_t>(replaced.length()));
}

// Split at line feeds (empty pieces kept), trailing spaces, tabs and carriage returns cut,
// up to two leading spaces, tabs or no-break spaces cut from the first piece or from all.
std::u16string tidiedPieces(const std::u16string& text, bool onlyFirstLoses) {
    std::u16string out;
    std::size_t from = 0;
    bool first = true;
    while (true) {
        const std::size_t f = text.find(u'\n', from);
        std::u16string piece = text.substr(from, f == npos ? npos : f - from);
        while (!piece.empty() && (piece.back() == u' ' || piece.back() == u'\t' || piece.back() == u'\r')) {
            piece.pop_back();
        }
        if (first || !onlyFirstLoses) {
            std::size_t cut = 0;
            while (cut < 2 && cut < piece.size() &&
                   (piece[cut] == u' ' || piece[cut] == u'\t' || piece[cut] == kNoBreakSpace)) {
                ++cut;
            }
            piece.erase(0, cut);
        }
        if (!first) out += u'\n';
        out += piece;
        first = false;
        if (f == npos) break;
        from = f + 1;
    }
    return out;
}

}  // namespace

// Replaces U+0000 cells, then resolves line breaks by the given mode or, when none is given, by
// the preference. The result can still have spaces at its ends; the parsers trim it afterwards.
std::u16string normalizeInputUnits(U16 text, std::optional<MultiLineNormalizationMode> mode) {
    const MultiLineNormalizationMode chosen = mode.value_or(multiLineNormalizationMode().value());
    std::u16string units;
    if (text.find(u'\0') == npos) {
        units = std::u16string(text);
    } else {
        units.reserve(text.size());
        int previousWidth = 0;
        for (std::size_t i = 0; i < text.size();) {
            const char16_t c = text[i];
            if (c == u'\0') {
                // After a two-cell character U+0000 is its second cell and is dropped; elsewhere
                // it is an empty cell and becomes a space. "中\0a" gives "中a", "a\0b" gives "a b".
                // The width is then set to 1, so a second U+0000 in a row does become a space.
                if (previousWidth != 2) units += u' ';
                previousWidth = 1;
                ++i;
                continue;
            }
            unicode::Scalar scalar = c;
            std::size_t length = 1;
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. An
                // unpaired surrogate is copied as it is and counts as one cell.
                scalar = 0x10000 + ((static_cast<unicode::Scalar>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                length = 2;
            }
            previousWidth = (c >= 0xD800 && c <= 0xDFFF && length == 1) ? 1 : cellWidth(scalar);
            units.append(text.substr(i, length));
            i += length;
        }
    }
    if (chosen == MultiLineNormalizationMode::sentinelBased) {
        const char16_t sentinel[] = {kSentinel, 0};
        // The padded breaks must be replaced first, as the second pattern matches them too. The
        // sentinel holds their place until the remaining breaks have become spaces: "foo", twelve
        // spaces, a break and "  bar" give "foo\nbar", while "foo\n  bar" gives "foo bar".
        units = replacingAll(lineBreakCollapsePattern(), units, sentinel);
        units = replacingAll(softWrapPattern(), units, u" ");
        std::replace(units.begin(), units.end(), kSentinel, u'\n');
        // The patterns already took up to two spaces after each break, so only the first line
        // still has its prompt spacing to lose.
        return tidiedPieces(units, true);
    }
    std::u16string unified;
    unified.reserve(units.size());
    // A carriage return with a line feed becomes one line feed, and so does a lone carriage
    // return, because tidiedPieces splits at line feeds only.
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i] == u'\r') {
            unified += u'\n';
            if (i + 1 < units.size() && units[i + 1] == u'\n') ++i;
        } else {
            unified += units[i];
        }
    }
    return tidiedPieces(unified, false);
}

std::string normalizeInput(U16 text, std::optional<MultiLineNormalizationMode> mode) {
    return unicode::fromUtf16(normalizeInputUnits(text, mode));
}

namespace {

constexpr std::size_t kLongestInspectedLine = 200;

// Counts the whole words esc, tab, ctrl and enter in any case, plus one if a middle dot occurs.
// Three points make a hint, two when an up or down arrow is present. "Enter to select · Tab to
// move" scores 3 and is a hint; "Press Enter to open a new tab" scores 2 and is not.
bool isKeyHintLine(std::string_view line) {
    int score = 0;
    std::string word;
    auto endWord = [&] {
        if (word == "esc" || word == "tab" || word == "ctrl" || word == "enter") ++score;
        word.clear();
    };
    for (const char c : line) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            // Setting bit 0x20 lowers an ASCII letter. Bytes of longer characters are not letters
            // and so end a word.
            word += static_cast<char>(c | 0x20);
        } else {
            endWord();
        }
    }
    endWord();
    if (line.find("\u00B7") != std::string_view::npos) ++score;
    const bool arrows = line.find("\u2191") != std::string_view::npos || line.find("\u2193") != std::string_view::npos;
    return score >= (arrows ? 2 : 3);
}

bool isBoxDrawing(unicode::Scalar s) { return s >= 0x2500 && s <= 0x259F; }

}  // namespace

// Keeps at most eight of the same box-drawing or block character in a row, so twenty "─" become
// eight. A different character restarts the count, and runs of other characters are left whole.
std::string capBoxDrawingRuns(std::string_view line) {
    if (!containsBoxDrawing(line)) return std::string(line);
    constexpr int kLongestRun = 8;
    std::string out;
    out.reserve(line.size());
    unicode::Scalar previous = 0;
    int run = 0;
    for (std::size_t i = 0; i < line.size();) {
        const unicode::DecodedScalar d = unicode::decodeScalar(line, i);
        run = (i > 0 && d.value == previous) ? run + 1 : 1;
        previous = d.value;
        if (!(isBoxDrawing(d.value) && run > kLongestRun)) out.append(line.substr(i, d.length));
        i += d.length;
    }
    return out;
}

// Between words, three or more blanks with at least one space among them become one space.
// Indentation, trailing blanks and gaps made of tabs alone stay: "  a    b  c" becomes "  a b  c".
std::string collapseWideGaps(std::string_view line) {
    std::size_t indent = 0;
    while (indent < line.size() && (line[indent] == ' ' || line[indent] == '\t')) ++indent;
    std::string out(line.substr(0, indent));
    bool changed = false;
    for (std::size_t i = indent; i < line.size();) {
        if (line[i] != ' ' && line[i] != '\t') {
            out += line[i++];
            continue;
        }
        std::size_t j = i;
        bool space = false;
        while (j < line.size() && (line[j] == ' ' || line[j] == '\t')) space |= line[j++] == ' ';
        if (j - i >= 3 && space && j < line.size()) {
            out += ' ';
            changed = true;
        } else {
            out.append(line.substr(i, j - i));
        }
        i = j;
    }
    return changed ? out : std::string(line);
}

// Rebuilds the text line by line without key hints, with at most one empty line between the lines
// kept and none at either end.
std::string removingKeyHintLines(std::string_view text) {
    const std::string tidy = tidyLines(text);
    if (tidy.empty()) return {};
    std::vector<std::string> out;
    int emptyLines = 0;
    std::size_t from = 0;
    while (from <= tidy.size()) {
        std::size_t f = tidy.find('\n', from);
        if (f == std::string::npos) f = tidy.size();
        const std::string_view line = std::string_view(tidy).substr(from, f - from);
        from = f + 1;
        if (line.empty()) {
            if (++emptyLines == 1 && !out.empty()) out.emplace_back();
            continue;
        }
        // The count of empty lines is left alone here, so the empty lines around a dropped hint
        // merge into one: "a", empty, hint, empty, "b" becomes "a", empty, "b". Lines over 200
        // characters are kept without the test.
        if (unicode::scalarCount(line) <= kLongestInspectedLine && isKeyHintLine(line)) continue;
        out.push_back(collapseWideGaps(capBoxDrawingRuns(line)));
        emptyLines = 0;
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    std::string joined;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += out[i];
    }
    return joined;
}

}  // namespace quillet::TS
