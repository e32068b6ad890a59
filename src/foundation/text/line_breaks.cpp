/*
 * Line breaks are located by matching UTF-8 byte patterns, and the two splitters start from such a
 * position and widen it to the whole run of adjacent breaks. The index functions test one byte
 * offset at a time, while the widening loops decode scalars, so their offsets have to stay on
 * character boundaries. The results are slices of the argument and live only as long as its
 * storage. tidyLines works apart from the rest: it splits at line feeds only and builds a new
 * string.
 */
#include "foundation/text/line_breaks.h"

#include <vector>

#include "foundation/text/unicode.h"

namespace quillet {

namespace {

// Length of the line break that starts at `offset`, 0 when there is none.
std::size_t breakLengthAt(std::string_view text, std::size_t offset) {
    // The caller keeps `offset` below the size. Without the cast, a signed char would make 0xC2
    // negative and the comparisons below would fail.
    const auto byte = static_cast<unsigned char>(text[offset]);
    if (byte >= 0x0A && byte <= 0x0D) return 1;
    if (byte == 0xC2 && offset + 1 < text.size() && static_cast<unsigned char>(text[offset + 1]) == 0x85) return 2;
    // U+2028 and U+2029 are the bytes E2 80 A8 and E2 80 A9. The size is tested before the later
    // bytes are read, so a sequence cut off by the end gives 0.
    if (byte == 0xE2 && offset + 2 < text.size() && static_cast<unsigned char>(text[offset + 1]) == 0x80) {
        const auto last = static_cast<unsigned char>(text[offset + 2]);
        if (last == 0xA8 || last == 0xA9) return 3;
    }
    return 0;
}

bool characterIsLineBreak(std::string_view text, std::size_t offset) {
    return unicode::isLineBreak(unicode::decodeScalarFast(text, offset).value);
}

}  // namespace

std::optional<std::size_t> firstLineBreakIndex(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (breakLengthAt(text, i) > 0) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> lastLineBreakIndex(std::string_view text) {
    // The decrement sits in the condition, so the unsigned index runs from size - 1 down to 0 and
    // an empty text never enters the loop.
    for (std::size_t i = text.size(); i-- > 0;) {
        if (breakLengthAt(text, i) == 0) continue;
        if (text[i] == '\n' && i > 0 && text[i - 1] == '\r') return i - 1;
        return i;
    }
    return std::nullopt;
}

std::string_view firstLine(std::string_view text) {
    const std::optional<std::size_t> index = firstLineBreakIndex(text);
    return index ? text.substr(0, *index) : text;
}

std::pair<std::string_view, std::string_view> splitAfterFirstLine(std::string_view text) {
    const std::optional<std::size_t> index = firstLineBreakIndex(text);
    if (!index) return {text.substr(0, 0), text};
    std::size_t offset = unicode::nextGraphemeBoundary(text, *index);
    while (offset < text.size() && characterIsLineBreak(text, offset)) {
        offset = unicode::nextGraphemeBoundary(text, offset);
    }
    // The breaks reach the end, so there is no rest to split off: "a\n" gives ("", "a\n").
    if (offset >= text.size()) return {text.substr(0, 0), text};
    return {text.substr(0, offset), text.substr(offset)};
}

std::pair<std::string_view, std::string_view> splitAtLastLine(std::string_view text) {
    const std::optional<std::size_t> index = lastLineBreakIndex(text);
    if (!index || *index == 0) return {text, text.substr(text.size())};
    std::size_t offset = *index;
    // In "a\n\nb" the last break is at 2; the character before it, at 1, is a break too, so the
    // offset moves to 1, where 'a' precedes it and the split gives "a" and "\n\nb".
    while (offset > 0) {
        // Step back one character; a CR LF pair and any cluster are stepped over whole.
        std::size_t previous = offset - unicode::decodeScalarBefore(text, offset).length;
        if (text.substr(previous, offset - previous) == "\n" && previous > 0 && text[previous - 1] == '\r') {
            --previous;
        }
        // The character before the run of breaks ends where the run begins.
        if (!characterIsLineBreak(text, previous)) return {text.substr(0, offset), text.substr(offset)};
        offset = previous;
    }
    return {text, text.substr(text.size())};
}

std::string tidyLines(std::string_view text) {
    auto trimmingLineEnd = [](std::string_view line) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
            line.remove_suffix(1);
        return line;
    };
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        // After a final line feed `start` equals the size, which find and substr both accept, so
        // one last empty line is recorded.
        std::size_t end = text.find('\n', start);
        lines.push_back(trimmingLineEnd(text.substr(start, end == std::string_view::npos ? end : end - start)));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    std::size_t first = 0, last = lines.size();
    while (first < last && lines[first].empty()) ++first;
    while (last > first && lines[last - 1].empty()) --last;
    std::string out;
    bool previousEmpty = false;
    for (std::size_t i = first; i < last; ++i) {
        const bool empty = lines[i].empty();
        // Only the first empty line of a run is kept: "a\n\n\nb" becomes "a\n\nb".
        if (empty && previousEmpty) continue;
        if (i != first) out += '\n';
        out += lines[i];
        previousEmpty = empty;
    }
    return out;
}

}  // namespace quillet
