/*
 * Joins the paragraphs into one text while noting each list item's range, then creates the area
 * and applies the levels to the finished text.
 */
#include "platform/sim/sim_notes_text_area.h"

#include "foundation/text/unicode.h"

namespace quillet::sim {

SimElement& addNotesTextArea(SimElement& container, const std::vector<NotesParagraph>& paragraphs, CGRect frame,
                             CGFloat fontSize) {
    std::string text;
    std::vector<std::pair<CFRange, std::int64_t>> items;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        // Ranges count UTF-16 units, not bytes. For "ab" followed by the list item "c", the text
        // before the item is "ab\n", so its range starts at 3 with length 1.
        const auto start = static_cast<std::int64_t>(unicode::utf16Length(text));
        text += paragraphs[i].text;
        if (i + 1 < paragraphs.size()) text += "\n";
        const auto end = static_cast<std::int64_t>(unicode::utf16Length(text));
        if (paragraphs[i].listLevel) items.emplace_back(CFRange{start, end - start}, *paragraphs[i].listLevel);
    }
    SimElement& area = container.addTextArea({.frame = frame, .text = text, .fontSize = fontSize});
    for (const auto& [range, level] : items) area.text()->setStyle(range, {.listLevel = level});
    // A native text view: ranges only, no text markers.
    area.text()->setQuirks({.noTextMarkers = true});
    return area;
}

}  // namespace quillet::sim
