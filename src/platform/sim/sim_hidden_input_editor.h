// A web editor that keeps the keyboard focus in a hidden input: the input holds at most one
// character and the caret, while the text the user sees lies in one element per line beside
// it. Both live in one web area, so they share its marker space, and hit-testing a point on a
// line gives a marker in that line's text.
//
//   web area
//     editor (group)            the ancestor around the visible text
//       lines (group)
//         line 0, line 1, ...   one text element each, a row of the grid metric apart
//       input (text field)      the focus; one point high, so hit tests pass through it
#pragma once

#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/sim/sim_app.h"

namespace quillet::sim {

struct HiddenInputEditorSpec {
    std::string url = "https://editor.example.com/";
    CGRect frame{100, 100, 600, 300};  // the editor's, in top-left coordinates
    std::vector<std::string> lines{};
    std::string input{};  // nothing or one character, the caret after it
    CGFloat fontSize = 10;
};

struct HiddenInputEditor {
    SimElement* webArea = nullptr;
    SimElement* editor = nullptr;
    SimElement* input = nullptr;
    SimElement* linesGroup = nullptr;
    std::vector<SimElement*> lines;
    CGRect inputFrame{};

    // Moves the input so that its caret stands before UTF-16 unit `offset` of a line, as such
    // editors keep their input under the visible caret.
    void placeCaret(std::size_t line, std::int64_t offset);
    // The visible caret there, as the line's layout draws it.
    CGRect visibleCaret(std::size_t line, std::int64_t offset) const;
};

// Adds the page to the window or other container.
HiddenInputEditor addHiddenInputEditor(SimElement& container, const HiddenInputEditorSpec& shape);

}  // namespace quillet::sim
