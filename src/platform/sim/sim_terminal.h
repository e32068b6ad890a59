// SimTerminal: a terminal application on the simulated desktop. Its focused text area holds
// the whole scrollback, one row per line, laid out as a grid of monospaced cells (wide
// characters take two). The program in it prints rows and may redraw any of them; typing
// edits only the prompt row, at the terminal's cursor. The accessibility caret follows the
// cursor unless a test scripts it elsewhere, and per-terminal quirks drop the spaces at the
// rows' ends from the text or mark a wide character's second cell with a U+0000. The caret
// is drawn as a block or a bar in a blink phase the test sets, in a light or a dark scheme.
//
// Scripted agent interfaces draw themselves below their output: a "❯" prompt between two
// border rows, a "›" prompt between blank rows, or a numbered choice menu whose selected entry
// takes a free answer, above a bottom border; each with key-hint rows under it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/locked.h"
#include "platform/appkit/cg_color.h"
#include "platform/geometry.h"

namespace quillet {
class CGContext;
}

namespace quillet::sim {

class SimApp;
class SimDesktop;
class SimElement;
class SimTextLayout;
struct SimTextLayoutSpec;
class SimWindow;

enum class TerminalCaretShape { block, bar };

struct TerminalSpec {
    std::string bundleIdentifier = "com.apple.Terminal";
    std::string name = "Terminal";
    CGPoint origin{100, 100};  // the window's top-left, top-left coordinates
    int columns = 80;
    int rows = 24;  // shown at once; the scrollback grows above them
    CGFloat fontSize = 13;
    bool dropsTrailingSpaces = false;   // the text shows no spaces at a row's end
    bool marksWideSecondCells = false;  // a U+0000 after each wide character stands for its second cell
    TerminalCaretShape caretShape = TerminalCaretShape::block;
    bool darkScheme = true;
    // A shell that redraws the input line after each key it receives, with spacing of its
    // own: the input becomes what this makes of it, the cursor at its end. None: left as typed.
    std::function<std::string(std::string_view input)> redrawInput{};
};

enum class AgentInterface { borderedPrompt, chevronPrompt, choiceMenu };

struct AgentScreen {
    AgentInterface kind = AgentInterface::borderedPrompt;
    std::vector<std::string> output{};  // the agent's rows above its prompt
    // The menu's entries above the selected one, numbered from 1; the selected entry is the
    // next number and takes the typed answer.
    std::vector<std::string> choices{};
    // Rows under the prompt (under the bottom border of a menu); none: the interface's own.
    std::optional<std::vector<std::string>> hints{};
};

class SimTerminal {
public:
    // Launches the terminal application with one window whose text area has the focus.
    // Keys that reach its text area (typed or posted) edit the input at the cursor: text,
    // Delete, Left and Right, Command-V typing the pasteboard's string.
    explicit SimTerminal(SimDesktop& desktop, TerminalSpec shape = {});
    ~SimTerminal();
    SimTerminal(const SimTerminal&) = delete;
    SimTerminal& operator=(const SimTerminal&) = delete;

    SimApp& app() const { return *app_; }
    SimWindow& window() const { return *window_; }
    SimElement& field() const { return *field_; }
    const TerminalSpec& shape() const { return spec_; }

    // The program's side. Output rows are appended below the last row, a line feed ending
    // each and a row wrapped at the terminal's width.
    void print(std::string_view output);
    // Redraws one row (rows up to it are added empty).
    void setRow(std::size_t row, std::string_view text);
    // The rows from `first` on become these.
    void replaceRows(std::size_t first, const std::vector<std::string>& rows);
    std::size_t rowCount() const { return rows_.size(); }
    std::string row(std::size_t row) const;
    // Typing goes into this row after its first `inputStart` units; the cursor goes to the
    // row's end.
    void setPrompt(std::size_t row, std::size_t inputStart);
    // Draws the agent's screen below the rows it found at its first screen; the typed input
    // stays.
    void showAgent(const AgentScreen& screen);

    // The user's side, at the cursor in the prompt row; nothing without a prompt.
    void type(std::string_view text);
    void deleteBackward();
    // Moves the cursor by this many characters within the input.
    void moveCursor(int by);
    std::string input() const;  // the prompt row after its input start
    // What the shell does after a key: the terminal's redrawInput, if any, rewrites the input.
    void redrawInput();

    // The accessibility caret: a UTF-16 offset in the text, or (none) the cursor's.
    void setAccessibilityCaret(std::optional<std::int64_t> offset);

    // Drawing.
    void setCaretShape(TerminalCaretShape shape);
    void setBlinkOn(bool on);
    void setDarkScheme(bool dark);
    TerminalCaretShape caretShape() const { return spec_.caretShape; }
    bool blinkOn() const { return blinkOn_; }
    bool darkScheme() const { return spec_.darkScheme; }

    // Readers, top-left coordinates.
    std::string text() const;  // as the accessibility text reads
    std::u16string utf16Text() const { return text_; }
    // The cursor as an offset in the text (it may stand past the text when the row's spaces
    // are dropped) and the cell it is drawn in.
    std::int64_t cursorOffset() const;
    CGRect cursorCell() const;
    CGRect textAreaFrame() const { return area_; }
    CGFloat cellWidth() const { return 0.6 * spec_.fontSize; }
    CGFloat lineHeight() const { return 1.25 * spec_.fontSize; }
    // The text area's layout now (the accessibility bounds answer from the same one).
    SimTextLayout layout() const;
    std::int64_t firstVisibleRow() const;

    // The colours of the scheme: the background, the text and the caret.
    static CGColor backgroundColor(bool dark);
    static CGColor textColor(bool dark);
    static CGColor caretColor(bool dark);

    // What drawing the text area needs, copied at each change so that a drawing on another
    // thread sees one consistent state.
    struct Appearance;
    // Draws the text area as it is now into a context whose user space is the desktop's
    // top-left points: the background, each visible row's characters in their cells in the
    // monospaced system font, the caret in its blink phase.
    static void draw(CGContext& context, const Appearance& appearance);
    std::shared_ptr<const Appearance> appearance() const;

private:
    // Rewrites the text area from the rows and puts its caret.
    void publish();
    SimTextLayoutSpec layoutSpec() const;
    std::u16string rowUnits(std::string_view text) const;
    std::vector<std::u16string> wrapped(std::u16string_view line) const;
    std::int64_t rowStartInText(std::size_t row) const;

    SimDesktop& desktop_;
    TerminalSpec spec_;
    SimApp* app_ = nullptr;
    SimWindow* window_ = nullptr;
    SimElement* field_ = nullptr;
    CGRect area_{};
    std::vector<std::u16string> rows_;
    std::u16string text_;  // the rows as the text area holds them
    std::optional<std::size_t> promptRow_;
    std::size_t inputStart_ = 0;
    std::size_t cursor_ = 0;  // units into the prompt row
    std::optional<std::int64_t> accessibilityCaret_;
    std::optional<std::size_t> agentTop_;  // the first row of the agent's screen
    bool blinkOn_ = true;
    std::shared_ptr<Locked<std::shared_ptr<const Appearance>>> appearance_;
};

}  // namespace quillet::sim
