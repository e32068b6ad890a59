/*
 * Lays out a page's visible lines as rows of text fields and moves a separate input field by
 * measuring carets. The builder hands back pointers to the elements it added below the container,
 * and the methods work through them. To place the caret, the target is measured in the line, then
 * the input is shifted by the distance from its own caret.
 */
#include "platform/sim/sim_hidden_input_editor.h"

#include "platform/accessibility/ax_names.h"

namespace quillet::sim {

namespace {

// The grid metric's line height.
CGFloat rowHeight(CGFloat fontSize) { return 1.25 * fontSize; }

}  // namespace

HiddenInputEditor addHiddenInputEditor(SimElement& container, const HiddenInputEditorSpec& shape) {
    HiddenInputEditor editor;
    editor.webArea = &container.addWebArea(shape.url, shape.frame);
    editor.editor = &editor.webArea->addGroup(shape.frame);
    editor.linesGroup = &editor.editor->addGroup(shape.frame);
    const CGFloat row = rowHeight(shape.fontSize);
    for (std::size_t i = 0; i < shape.lines.size(); ++i) {
        const CGRect frame(shape.frame.minX(), shape.frame.minY() + row * static_cast<CGFloat>(i),
                           shape.frame.size.width, row);
        editor.lines.push_back(
            &editor.linesGroup->addTextField({.frame = frame, .text = shape.lines[i], .fontSize = shape.fontSize}));
    }
    // After the lines in page order, and one point high: a hit test at the caret finds a line.
    editor.inputFrame = CGRect(shape.frame.minX(), shape.frame.minY(), shape.frame.size.width / 2, 1);
    editor.input =
        &editor.editor->addTextField({.frame = editor.inputFrame, .text = shape.input, .fontSize = shape.fontSize});
    return editor;
}

CGRect HiddenInputEditor::visibleCaret(std::size_t line, std::int64_t offset) const {
    SimTextModel& text = *lines.at(line)->text();
    // Measuring moves the line's own selection, so it is put back afterwards. A line index out of
    // range throws.
    const CFRange kept = text.selection();
    text.select(CFRange{offset, 0});
    const CGRect caret = text.caretRect();
    text.select(kept);
    return caret;
}

void HiddenInputEditor::placeCaret(std::size_t line, std::int64_t offset) {
    const CGRect target = visibleCaret(line, offset);
    const CGRect current = input->text()->caretRect();
    // `inputFrame` must stay in step with the element's frame, because the next move starts from
    // it.
    inputFrame = inputFrame.offsetBy(target.minX() - current.minX(), target.minY() - current.minY());
    input->setFrame(inputFrame);
}

}  // namespace quillet::sim
