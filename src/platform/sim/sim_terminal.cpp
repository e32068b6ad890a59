/*
 * Keeps a terminal's contents as rows of UTF-16 units and turns changes into two outputs: the text
 * and caret of a simulated text area, and an immutable snapshot for drawing. Methods that edit the
 * rows, the prompt position or a display setting finish in publish, which joins the rows into
 * text_, updates the text model, scrolls to the last page and swaps in a new snapshot under its
 * lock. The painter reads that snapshot and not the terminal object. Offsets into the joined text
 * come from rowStartInText, which has to measure rows exactly as publish joins them.
 */
#include "platform/sim/sim_terminal.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "foundation/text/unicode.h"
#include "platform/appkit/cg_context.h"
#include "platform/appkit/text/font_registry.h"
#include "platform/appkit/text/text_engine.h"
#include "platform/sim/sim_app.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_text_layout.h"
#include "platform/sim/sim_text_model.h"
#include "platform/sim/sim_window_server.h"

namespace quillet::sim {

namespace {

// The text area starts this far below the window's origin, and the window is this much taller than
// the area.
constexpr CGFloat kTitleBarHeight = 28;
constexpr CGFloat kInset = 4;
constexpr char16_t kBorder = u'\u2500';

// Characters of ambiguous width, such as the border's U+2500, are not counted as wide and take a
// single cell.
bool isWide(unicode::Scalar s) {
    const auto width = u_getIntPropertyValue(static_cast<UChar32>(s), UCHAR_EAST_ASIAN_WIDTH);
    return width == U_EA_WIDE || width == U_EA_FULLWIDTH;
}

// The cells one scalar takes in a row, as the text area's layout counts them.
int cellsOf(unicode::Scalar s) {
    // These marks share the cell of the character before them. U+0000 is a control character, so
    // it counts as one cell here; wrapped makes the exception for second-cell marks.
    const auto category = u_charType(static_cast<UChar32>(s));
    if (category == U_FORMAT_CHAR || category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK) return 0;
    return isWide(s) ? 2 : 1;
}

// The scalar at i and its length in units (a lone surrogate is one unit).
std::pair<unicode::Scalar, std::size_t> scalarAt(std::u16string_view text, std::size_t i) {
    const char16_t c = text[i];
    // Each half of a pair carries ten bits. For D83D DE00 the high half gives 0x3D << 10 = 0xF400
    // and the low half 0x200, which with 0x10000 makes U+1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        return {0x10000 + ((static_cast<unicode::Scalar>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00), 2};
    }
    return {c, 1};
}

// Only U+0020 is dropped, so "ab   " becomes "ab" and a row of nothing but spaces becomes empty.
std::u16string trailingSpacesDropped(const std::u16string& row) {
    std::size_t end = row.size();
    while (end > 0 && row[end - 1] == u' ') --end;
    return row.substr(0, end);
}

}  // namespace

// Built in full by publish and not changed once it is shared, so a reader may keep it after
// letting go of the lock. Its offsets refer to its own copy of the text.
struct SimTerminal::Appearance {
    std::u16string text;
    SimTextLayoutSpec layout;
    CGRect cursor;  // the cursor's cell
    // The character the cursor stands on, drawn in the background's colour over a block.
    std::optional<std::int64_t> underCursor;
    TerminalCaretShape caretShape = TerminalCaretShape::block;
    bool blinkOn = true;
    bool dark = true;
};

// The drawing tests measure these greys, so a new value here needs new expected brightnesses
// there.
CGColor SimTerminal::backgroundColor(bool dark) {
    return dark ? CGColor::srgb(0.12, 0.12, 0.13, 1) : CGColor::srgb(1, 1, 1, 1);
}
CGColor SimTerminal::textColor(bool dark) {
    return dark ? CGColor::srgb(0.86, 0.86, 0.86, 1) : CGColor::srgb(0.1, 0.1, 0.1, 1);
}
CGColor SimTerminal::caretColor(bool dark) {
    return dark ? CGColor::srgb(0.8, 0.8, 0.8, 1) : CGColor::srgb(0.2, 0.2, 0.2, 1);
}

SimTerminal::SimTerminal(SimDesktop& desktop, TerminalSpec shape)
    : desktop_(desktop),
      spec_(std::move(shape)),
      appearance_(std::make_shared<Locked<std::shared_ptr<const Appearance>>>()) {
    // The sizes are settled before any geometry is computed, since cellWidth and lineHeight read
    // spec_. The negated comparison below also catches a NaN font size.
    spec_.columns = std::max(spec_.columns, 1);
    spec_.rows = std::max(spec_.rows, 1);
    if (!(spec_.fontSize > 0)) spec_.fontSize = 13;
    // With the default 80 by 24 cells at 13 points, a cell is 7.8 by 16.25, which makes the area
    // 632 by 398 points including its insets.
    const CGFloat width = spec_.columns * cellWidth() + 2 * kInset;
    const CGFloat height = spec_.rows * lineHeight() + 2 * kInset;
    area_ = CGRect(spec_.origin.x, spec_.origin.y + kTitleBarHeight, width, height);
    app_ = &desktop_.launch({.bundleIdentifier = spec_.bundleIdentifier, .name = spec_.name});
    window_ = &app_->addWindow(
        {.title = spec_.name, .frame = CGRect(spec_.origin.x, spec_.origin.y, width, height + kTitleBarHeight)});
    field_ = &window_->addTextArea({.frame = area_,
                                    .fontSize = spec_.fontSize,
                                    .insets = NSEdgeInsets{kInset, kInset, kInset, kInset},
                                    .terminalCells = true});
    // Terminal text views answer ranges only, as real terminals do.
    field_->text()->setQuirks({.noTextMarkers = true});
    // The painter captures the shared snapshot holder instead of this, so it doesn't depend on the
    // terminal's lifetime. It copies the pointer under the lock and draws outside it; until the
    // first publish the pointer is null and nothing is painted.
    desktop_.windowServer().setPainter(*field_, [state = appearance_](const SimElementPaint& paint) {
        const auto appearance = state->withLock([](const std::shared_ptr<const Appearance>& a) { return a; });
        if (appearance) draw(paint.context, *appearance);
    });
    desktop_.activate(*app_);
    app_->focus(*field_);
    publish();
    // The terminal is entered in the desktop's table last, when its field, focus and first text
    // are in place. The destructor removes the entry under the same mutex.
    std::lock_guard lock(desktop_.mutex_);
    desktop_.terminals_[field_->node()] = this;
}

SimTerminal::~SimTerminal() {
    std::lock_guard lock(desktop_.mutex_);
    desktop_.terminals_.erase(field_->node());
}

// Removing line breaks keeps one row equal to one line of the joined text, which rowStartInText
// and draw rely on. With second-cell marks on, a U+0000 follows each wide character, so cursor_
// and inputStart_ count those marks as units too.
std::u16string SimTerminal::rowUnits(std::string_view text) const {
    std::u16string units;
    for (const char16_t c : unicode::toUtf16(text)) {
        if (c == u'\n' || c == u'\r') continue;
        units += c;
    }
    if (!spec_.marksWideSecondCells) return units;
    std::u16string marked;
    for (std::size_t i = 0; i < units.size();) {
        const auto [scalar, length] = scalarAt(units, i);
        marked.append(units, i, length);
        if (isWide(scalar)) marked += u'\0';
        i += length;
    }
    return marked;
}

std::vector<std::u16string> SimTerminal::wrapped(std::u16string_view line) const {
    // Starting with one piece makes an empty line produce one empty row instead of none.
    std::vector<std::u16string> out(1);
    int cells = 0;
    int previous = 0;
    for (std::size_t i = 0; i < line.size();) {
        const auto [scalar, length] = scalarAt(line, i);
        // The wide character has already been counted as two cells, so the U+0000 right after it
        // adds none. A U+0000 anywhere else takes a cell of its own.
        const bool secondCell = scalar == 0 && previous == 2 && spec_.marksWideSecondCells;
        const int width = secondCell ? 0 : cellsOf(scalar);
        previous = width;
        // At 10 columns, a wide character after nine letters would reach 11 cells and starts the
        // next row. The test for cells > 0 keeps a wide character in a one-column terminal from
        // leaving an empty row before it. Zero-width marks after a row filled exactly to its width
        // stay on it.
        if (cells + width > spec_.columns && cells > 0) {
            out.emplace_back();
            cells = 0;
        }
        out.back().append(line.substr(i, length));
        cells += width;
        i += length;
    }
    return out;
}

// Each call starts on a new row; it doesn't continue the last one. "a\n\nb" adds "a", an empty row
// and "b", "a\n" adds just "a", and an empty string adds one empty row because the loop also runs
// with from equal to the size.
void SimTerminal::print(std::string_view output) {
    std::size_t from = 0;
    while (from <= output.size()) {
        std::size_t f = output.find('\n', from);
        if (f == std::string_view::npos) f = output.size();
        // A line feed that ends the output starts no further row.
        if (f == output.size() && from == output.size() && from > 0) break;
        for (auto& piece : wrapped(rowUnits(output.substr(from, f - from)))) rows_.push_back(std::move(piece));
        from = f + 1;
    }
    publish();
}

void SimTerminal::setRow(std::size_t row, std::string_view text) {
    if (rows_.size() <= row) rows_.resize(row + 1);
    // The text stays one row however wide it is; wrapping is done for printed output and agent
    // output.
    rows_[row] = rowUnits(text);
    if (promptRow_ == row) cursor_ = std::clamp(cursor_, inputStart_, rows_[row].size());
    publish();
}

void SimTerminal::replaceRows(std::size_t first, const std::vector<std::string>& rows) {
    // A first beyond the last row fills the gap with empty rows.
    rows_.resize(first);
    for (const auto& r : rows) rows_.push_back(rowUnits(r));
    // The editing methods index rows_ with promptRow_ directly, so a prompt whose row is gone has
    // to be forgotten.
    if (promptRow_ && *promptRow_ >= rows_.size()) promptRow_.reset();
    publish();
}

std::string SimTerminal::row(std::size_t row) const {
    return row < rows_.size() ? unicode::fromUtf16(rows_[row]) : std::string();
}

void SimTerminal::setPrompt(std::size_t row, std::size_t inputStart) {
    if (rows_.size() <= row) rows_.resize(row + 1);
    promptRow_ = row;
    // Limiting the start to the row's length keeps the substr calls that read the input within
    // range.
    inputStart_ = std::min(inputStart, rows_[row].size());
    cursor_ = rows_[row].size();
    publish();
}

// Rebuilds everything from agentTop_ down, including rows printed below the previous screen, and
// carries the typed input into the new prompt row.
void SimTerminal::showAgent(const AgentScreen& screen) {
    // Set at the first screen only, so later screens replace the earlier one and leave the
    // scrollback above it alone.
    if (!agentTop_) agentTop_ = rows_.size();
    std::u16string typed;
    std::size_t fromEnd = 0;  // the cursor's distance from the input's end
    if (promptRow_) {
        typed = rows_[*promptRow_].substr(inputStart_);
        fromEnd = rows_[*promptRow_].size() - cursor_;
    }
    rows_.resize(*agentTop_);
    for (const auto& line : screen.output) {
        for (auto& piece : wrapped(rowUnits(line))) rows_.push_back(std::move(piece));
    }
    const std::u16string border(static_cast<std::size_t>(spec_.columns), kBorder);
    std::u16string prompt;
    std::vector<std::string> hints;
    std::vector<std::u16string> above, below;
    switch (screen.kind) {
        case AgentInterface::borderedPrompt:
            above = {border};
            prompt = u"\u276F ";
            below = {border};
            hints = {"  ? for shortcuts"};
            break;
        case AgentInterface::chevronPrompt:
            above = {u""};
            prompt = u"\u203A ";
            below = {u""};
            hints = {"  \u23CE send \u00B7 ctrl+j newline \u00B7 esc to interrupt"};
            break;
        case AgentInterface::choiceMenu: {
            int number = 1;
            for (const auto& choice : screen.choices) {
                above.push_back(u"  " + unicode::toUtf16(std::to_string(number++)) + u". " + rowUnits(choice));
            }
            // The loop leaves number one past the last choice, so two choices give the selected
            // entry the number 3.
            prompt = u"\u276F " + unicode::toUtf16(std::to_string(number)) + u". ";
            below = {border};
            hints = {"  Esc to cancel \u00B7 Tab to amend"};
            break;
        }
    }
    for (auto& r : above) rows_.push_back(std::move(r));
    // Taken after the rows above the prompt and before the prompt itself is appended, so it is the
    // index the prompt is about to get.
    promptRow_ = rows_.size();
    inputStart_ = prompt.size();
    rows_.push_back(prompt + typed);
    cursor_ = rows_.back().size() - std::min(fromEnd, typed.size());
    for (auto& r : below) rows_.push_back(std::move(r));
    // An empty list of hints means no hint rows; only an absent one falls back to the interface's
    // own.
    for (const auto& h : screen.hints.value_or(hints)) rows_.push_back(rowUnits(h));
    publish();
}

void SimTerminal::type(std::string_view text) {
    if (!promptRow_) return;
    // Line breaks are dropped here, so typing never splits the prompt row, and the cursor advances
    // by the units really inserted, second-cell marks included.
    const std::u16string units = rowUnits(text);
    rows_[*promptRow_].insert(cursor_, units);
    cursor_ += units.size();
    publish();
}

void SimTerminal::deleteBackward() {
    if (!promptRow_ || cursor_ <= inputStart_) return;
    std::u16string& r = rows_[*promptRow_];
    std::size_t start =
        static_cast<std::size_t>(SimTextModel::graphemeBoundary(r, static_cast<std::int64_t>(cursor_), false));
    // A second-cell mark goes with its wide character.
    if (spec_.marksWideSecondCells && r[start] == u'\0' && start > inputStart_) {
        start = static_cast<std::size_t>(SimTextModel::graphemeBoundary(r, static_cast<std::int64_t>(start), false));
    }
    // A cluster may begin before the input, for instance when a typed combining mark joins the
    // prompt's last space; the prompt's own units must survive.
    start = std::max(start, inputStart_);
    r.erase(start, cursor_ - start);
    cursor_ = start;
    publish();
}

void SimTerminal::redrawInput() {
    if (!promptRow_ || !spec_.redrawInput) return;
    std::u16string& r = rows_[*promptRow_];
    // The function gets the input without the prompt, and its result replaces everything up to the
    // row's end.
    const std::string redrawn = spec_.redrawInput(input());
    r.replace(inputStart_, std::u16string::npos, rowUnits(redrawn));
    cursor_ = r.size();
    publish();
}

void SimTerminal::moveCursor(int by) {
    if (!promptRow_) return;
    const std::u16string& r = rows_[*promptRow_];
    // Counts by down to zero from either side, one grapheme cluster a step.
    for (; by != 0; by += by > 0 ? -1 : 1) {
        const bool forward = by > 0;
        std::size_t next =
            static_cast<std::size_t>(SimTextModel::graphemeBoundary(r, static_cast<std::int64_t>(cursor_), forward));
        if (spec_.marksWideSecondCells) {
            // Going right, the cursor skips the mark behind a wide character; going left, it steps
            // from the mark on to the character. Either way it doesn't come to rest between the
            // two.
            if (forward && next < r.size() && r[next] == u'\0') ++next;
            if (!forward && next < r.size() && r[next] == u'\0' && next > inputStart_) {
                next =
                    static_cast<std::size_t>(SimTextModel::graphemeBoundary(r, static_cast<std::int64_t>(next), false));
            }
        }
        // Steps beyond either end of the input leave the cursor at that end.
        cursor_ = std::clamp(next, inputStart_, r.size());
    }
    publish();
}

std::string SimTerminal::input() const {
    if (!promptRow_) return {};
    return unicode::fromUtf16(std::u16string_view(rows_[*promptRow_]).substr(inputStart_));
}

void SimTerminal::setAccessibilityCaret(std::optional<std::int64_t> offset) {
    // Only the caret reported by the text model follows this. Typing and the drawn caret go on
    // using cursor_.
    accessibilityCaret_ = offset;
    publish();
}

void SimTerminal::setCaretShape(TerminalCaretShape shape) {
    spec_.caretShape = shape;
    publish();
}
void SimTerminal::setBlinkOn(bool on) {
    blinkOn_ = on;
    publish();
}
void SimTerminal::setDarkScheme(bool dark) {
    spec_.darkScheme = dark;
    publish();
}

std::shared_ptr<const SimTerminal::Appearance> SimTerminal::appearance() const {
    return appearance_->withLock([](const std::shared_ptr<const Appearance>& a) { return a; });
}

namespace {

// Characters drawn one run at a time: a stretch of one-cell clusters, the run's glyphs
// squeezed or stretched to the cells (the font's advance is not exactly a cell).
struct Run {
    std::size_t from = 0, to = 0;  // units
    CGRect first;                  // the first cluster's box
};

bool drawsNothing(char16_t c) { return c == u'\0' || c == u'\t' || c == u'\n' || c == u'\r' || c == u' '; }

void drawRun(CGContext& context, std::u16string_view text, const Run& run, CGFloat cells, CGFloat cellWidth,
             const FontFace& face, CGFloat size, CGFloat ascent, const CGColor& color) {
    const std::u16string_view piece = text.substr(run.from, run.to - run.from);
    const auto offsets = TextEngine::offsets(piece, face, size);
    // The last offset is taken as the width of the whole run. If ten cells of 7.8 points held
    // glyphs 80 points wide, the scale would be 78 / 80 = 0.975; a run without width keeps the
    // scale 1 and avoids a division by zero.
    const CGFloat advance = offsets && !offsets->empty() ? offsets->back() : 0;
    const CGFloat scale = advance > 0 ? cells * cellWidth / advance : 1;
    context.saveGState();
    // Moving the origin to the run's left edge on the baseline first makes the scaling keep that
    // edge in place.
    context.translateBy(run.first.minX(), run.first.minY() + ascent);
    context.scaleBy(scale, 1);
    context.drawText(piece, face, size, color, CGPoint{0, 0});
    context.restoreGState();
}

}  // namespace

void SimTerminal::draw(CGContext& context, const Appearance& a) {
    const CGRect area = a.layout.frame;
    context.setFillColor(backgroundColor(a.dark));
    context.fill(area);
    const SimTextLayout lay(a.text, a.layout);
    const FontFace face = FontRegistry::monospacedSystemFont();
    const CGFloat size = a.layout.fontSize;
    // Has to equal cellWidth(), which this static function can't call for lack of a terminal.
    const CGFloat cellWidth = 0.6 * size;
    const CGColor ink = textColor(a.dark);
    const CFRange visible = lay.visibleRange();
    const auto end = static_cast<std::size_t>(visible.location + visible.length);

    // Draws a range of one row, gathering neighbouring one-cell clusters into runs. Blanks and
    // wide characters end a run; wide ones are drawn by themselves, unscaled, at their box.
    auto drawUnits = [&](std::size_t from, std::size_t to, const CGColor& color) {
        std::optional<Run> run;
        CGFloat cells = 0;
        auto flush = [&] {
            if (run && run->to > run->from)
                drawRun(context, a.text, *run, cells, cellWidth, face, size, lay.ascent(), color);
            run.reset();
            cells = 0;
        };
        for (std::size_t i = from; i < to;) {
            const CGRect box = lay.unitBox(static_cast<std::int64_t>(i));
            std::size_t next = i + 1;
            while (next < to && lay.unitBox(static_cast<std::int64_t>(next)) == box) ++next;
            // Box widths come from floating-point sums, so they are compared with a small
            // tolerance.
            const bool oneCell = std::abs(box.width() - cellWidth) < 1e-9;
            if (drawsNothing(a.text[i]) || !oneCell) {
                flush();
                if (!drawsNothing(a.text[i]) && box.width() > 0) {
                    context.drawText(std::u16string_view(a.text).substr(i, next - i), face, size, color,
                                     CGPoint{box.minX(), box.minY() + lay.ascent()});
                }
            } else {
                // A different top means that the layout has moved on to another line, and a run is
                // drawn on a single baseline.
                if (run && std::abs(run->first.minY() - box.minY()) > 1e-9) flush();
                if (!run) run = Run{i, i, box};
                run->to = next;
                cells += 1;
            }
            // Skips the whole cluster, because units with the same box, such as a surrogate pair,
            // were taken together.
            i = next;
        }
        flush();
    };
    // Row by row, so that a run never spans a line feed.
    for (std::size_t from = static_cast<std::size_t>(visible.location); from < end;) {
        std::size_t to = a.text.find(u'\n', from);
        if (to == std::u16string::npos || to > end) to = end;
        drawUnits(from, to, ink);
        from = to + 1;
    }

    if (!a.blinkOn) return;
    context.setFillColor(caretColor(a.dark));
    if (a.caretShape == TerminalCaretShape::bar) {
        // At 13 points the bar is 0.25 * 7.8 = 1.95 points wide; at small sizes it stays at least
        // one point.
        context.fill(
            CGRect(a.cursor.minX(), a.cursor.minY(), std::max<CGFloat>(1, 0.25 * cellWidth), a.cursor.height()));
        return;
    }
    context.fill(a.cursor);
    // The block has just covered the character, so its cluster is drawn again on top in the
    // background's colour.
    if (a.underCursor) {
        const auto u = static_cast<std::size_t>(*a.underCursor);
        std::size_t next = u + 1;
        while (next < a.text.size() && lay.unitBox(static_cast<std::int64_t>(next)) == lay.unitBox(*a.underCursor))
            ++next;
        drawUnits(u, next, backgroundColor(a.dark));
    }
}

std::string SimTerminal::text() const { return unicode::fromUtf16(text_); }

// Counts each earlier row as the text shows it, plus one for its line feed. Rows of 8 and 6 units
// put row 2 at 9 + 7 = 16.
std::int64_t SimTerminal::rowStartInText(std::size_t row) const {
    std::int64_t offset = 0;
    for (std::size_t r = 0; r < row && r < rows_.size(); ++r) {
        const std::size_t length = spec_.dropsTrailingSpaces ? trailingSpacesDropped(rows_[r]).size() : rows_[r].size();
        offset += static_cast<std::int64_t>(length) + 1;
    }
    return offset;
}

std::int64_t SimTerminal::cursorOffset() const {
    if (!promptRow_) return static_cast<std::int64_t>(text_.size());
    // cursor_ counts units of the row with its spaces, so when they are dropped from the text the
    // sum can run past the row's shown end.
    return rowStartInText(*promptRow_) + static_cast<std::int64_t>(cursor_);
}

std::int64_t SimTerminal::firstVisibleRow() const {
    // With 30 rows and 24 shown, the page starts at row 6; a scrollback shorter than the page
    // starts at 0.
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(rows_.size()) - spec_.rows);
}

SimTextLayoutSpec SimTerminal::layoutSpec() const {
    // Frame, insets and font size match those given to the text area in the constructor. If they
    // differed, drawn cells and accessibility bounds would drift apart.
    return SimTextLayoutSpec{.frame = area_,
                             .insets = NSEdgeInsets{kInset, kInset, kInset, kInset},
                             .fontSize = spec_.fontSize,
                             .firstVisibleLine = firstVisibleRow(),
                             .terminalCells = true};
}

SimTextLayout SimTerminal::layout() const { return SimTextLayout(text_, layoutSpec()); }

// Lays out text_, so publish has to store the new text before calling this. Without a prompt the
// cell is the one after the last row's end.
CGRect SimTerminal::cursorCell() const {
    const SimTextLayout lay = layout();
    std::size_t row = rows_.empty() ? 0 : rows_.size() - 1;
    std::size_t cursor = row < rows_.size() ? rows_[row].size() : 0;
    if (promptRow_) {
        row = *promptRow_;
        cursor = cursor_;
    }
    const std::int64_t start = rowStartInText(row);
    const std::size_t shown =
        row < rows_.size() ? (spec_.dropsTrailingSpaces ? trailingSpacesDropped(rows_[row]).size() : rows_[row].size())
                           : 0;
    const std::size_t within = std::min(cursor, shown);
    const CGRect caret = lay.caretRect(start + static_cast<std::int64_t>(within));
    // Spaces the text does not show still take their cells.
    const CGFloat x = caret.minX() + static_cast<CGFloat>(cursor - within) * cellWidth();
    return CGRect(x, caret.minY(), cellWidth(), lineHeight());
}

void SimTerminal::publish() {
    std::u16string composed;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        if (r > 0) composed += u'\n';
        composed += spec_.dropsTrailingSpaces ? trailingSpacesDropped(rows_[r]) : rows_[r];
    }
    // Stored before anything below runs, since cursorOffset, layout and cursorCell read it.
    text_ = std::move(composed);
    const auto length = static_cast<std::int64_t>(text_.size());
    // A scripted caret, or a cursor standing after dropped spaces, may lie beyond the text and is
    // held to its end.
    const std::int64_t caret = std::clamp<std::int64_t>(accessibilityCaret_.value_or(cursorOffset()), 0, length);
    SimTextModel* model = field_->text();
    model->setUtf16Text(text_, CFRange{caret, 0});
    model->scrollToLine(firstVisibleRow());

    auto next = std::make_shared<Appearance>();
    next->text = text_;
    next->layout = layoutSpec();
    next->cursor = cursorCell();
    if (promptRow_) {
        const std::size_t row = *promptRow_;
        const std::size_t shown =
            spec_.dropsTrailingSpaces ? trailingSpacesDropped(rows_[row]).size() : rows_[row].size();
        // Past the shown text there is no character to invert, and underCursor stays empty.
        if (cursor_ < shown) next->underCursor = rowStartInText(row) + static_cast<std::int64_t>(cursor_);
    }
    next->caretShape = spec_.caretShape;
    next->blinkOn = blinkOn_;
    next->dark = spec_.darkScheme;
    // The snapshot is complete before the swap, so the lock is held just for a pointer move. A
    // drawing already under way keeps the old snapshot alive through its own reference.
    appearance_->withLock([&](std::shared_ptr<const Appearance>& a) { a = std::move(next); });
}

}  // namespace quillet::sim
