// The text area of a notes application: paragraphs, some of them list items with a nesting
// level, which the area's attributed strings carry as the list-level text attribute.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/sim/sim_app.h"

namespace quillet::sim {

struct NotesParagraph {
    std::string text{};
    std::optional<std::int64_t> listLevel{};  // none: a plain paragraph
};

// The paragraphs joined by line feeds; a list item's run takes its line feed with it.
SimElement& addNotesTextArea(SimElement& container, const std::vector<NotesParagraph>& paragraphs, CGRect frame,
                             CGFloat fontSize = 13);

}  // namespace quillet::sim
