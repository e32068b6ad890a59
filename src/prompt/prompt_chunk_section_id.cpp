#include "prompt/prompt_chunk_section_id.h"

namespace quillet {

const std::set<PCID>& pcidCursorSections() {
    static const std::set<PCID> sections{PCID::afterCursor, PCID::beforeCursor, PCID::nearAfterCursor,
                                         PCID::nearBeforeCursor};
    return sections;
}

bool isCursorSection(PCID id) { return pcidCursorSections().contains(id); }

}  // namespace quillet
