/*
 * Draws the simulated desktop into bitmaps and lists its windows. A drawing call copies what it
 * needs into a Scene under the desktop's lock, releases the lock, and then paints the windows back
 * to front in a space of top-left points. Screen, region and window-list images also take in this
 * program's own windows, which can be drawn on the main thread alone. The entry points differ
 * mainly in the windows they keep, the bounds and the scale they hand to render(). The setters
 * change state that later snapshots and listings read under the same lock.
 */
#include "platform/sim/sim_window_server.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>
#include <vector>

#include "foundation/text/unicode.h"
#include "platform/accessibility/ax_names.h"
#include "platform/appkit/cg_window_list.h"
#include "platform/appkit/cgs_window.h"
#include "platform/appkit/core_image.h"
#include "platform/appkit/ns_menu.h"
#include "platform/appkit/ns_status_bar.h"
#include "platform/appkit/ns_window.h"
#include "platform/appkit/text/font_registry.h"
#include "platform/appkit/text/text_engine.h"
#include "platform/concurrency/executor.h"
#include "platform/sim/sim_desktop.h"

namespace quillet::sim {

// What one image is drawn from, read under the desktop's lock.
struct SimWindowServer::Scene {
    // A copy of one node of the tree, so that painting needs neither the lock nor the live
    // element. The list is flat: a parent stands before its children, and a node without a finite
    // frame has no entry though its children may.
    struct Element {
        std::uint64_t node = 0;
        std::string role;
        CGRect frame{};
        std::string label;  // a static text's value, a button's title
        bool textual = false;
        std::u16string text;
        CFRange selection{0, 0};
        bool secure = false;
        std::optional<std::string> placeholder;
        // Unset for elements without text, and for a text field with a painter of its own, which
        // draws its text itself.
        std::optional<SimTextLayout> layout;
        std::optional<SimTextLayout> placeholderLayout;
        // True when the text engine can measure fontFace at fontSize. It decides between drawing
        // whole lines in that font and drawing single clusters into the cells of a monospaced
        // grid.
        bool fontMetric = false;
        FontFace fontFace;
        CGFloat fontSize = 0;
        bool focused = false;
        // Added to the baseline, so a positive value moves the ink down while the layout's boxes,
        // the selection and the caret stay where they are.
        CGFloat glyphOffset = 0;
        SimElementPainter painter;
    };
    struct Window {
        std::uint32_t number = 0;
        CGRect frame{};
        std::string title;
        bool titled = true;  // standard windows and dialogs; sheets and panels have no bar
        int sharingState = 1;
        // Replaces the screen's scale when createImage() is asked for this window; the other
        // renderers do not read it.
        std::optional<CGFloat> captureScale;
        std::vector<Element> elements;  // in tree order
        // One of this program's windows: its pixels at the scale of the image, drawn on the
        // main thread, with its opacity and background blur (points).
        std::optional<CGImage> ours;
        CGFloat alpha = 1;
        CGFloat blurRadius = 0;
        bool shadow = false;
        // One of ours listed off the main thread: it keeps its place in the order, with no
        // pixels to draw.
        bool unread = false;
    };
    // The first entry is the primary screen, against which bottom-left coordinates are flipped
    // into top-left ones.
    std::vector<ScreenDescription> screens;
    bool dark = false;
    std::optional<CGColor> desktopColor;
    std::optional<CGImage> desktopImage;
    std::vector<Window> windows;  // back to front
};

namespace {

constexpr CGFloat kMenuBarHeight = 24;
constexpr CGFloat kLabelSize = 13;

// Filled by position in palette(), so the order of the colours here must match both lists there. A
// colour inserted in the middle of one of them would shift those after it without a compile error.
struct Palette {
    CGColor desktop, menuBar, windowBackground, titleBar, separator, title, field, fieldBorder, text, placeholder,
        selection, button, buttonBorder;
    bool dark = false;
};

// Both palettes are function statics, so the returned reference stays valid for the rest of the
// program.
const Palette& palette(bool dark) {
    static const Palette light{CGColor::srgb(0.33, 0.45, 0.62, 1),
                               CGColor::gray(0.96, 1),
                               CGColor::gray(0.93, 1),
                               CGColor::gray(0.86, 1),
                               CGColor::gray(0.72, 1),
                               CGColor::gray(0.2, 1),
                               CGColor::gray(1, 1),
                               CGColor::gray(0.68, 1),
                               CGColor::gray(0.05, 1),
                               CGColor::gray(0.6, 1),
                               CGColor::srgb(0.7, 0.84, 1, 1),
                               CGColor::gray(0.99, 1),
                               CGColor::gray(0.7, 1)};
    static const Palette darkPalette{CGColor::srgb(0.1, 0.12, 0.17, 1),
                                     CGColor::gray(0.16, 1),
                                     CGColor::gray(0.19, 1),
                                     CGColor::gray(0.24, 1),
                                     CGColor::gray(0.08, 1),
                                     CGColor::gray(0.85, 1),
                                     CGColor::gray(0.12, 1),
                                     CGColor::gray(0.36, 1),
                                     CGColor::gray(0.92, 1),
                                     CGColor::gray(0.5, 1),
                                     CGColor::srgb(0.25, 0.36, 0.55, 1),
                                     CGColor::gray(0.33, 1),
                                     CGColor::gray(0.42, 1),
                                     true};
    return dark ? darkPalette : light;
}

bool finite(const CGRect& r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

// A screen's frame in top-left coordinates, flipped against the primary screen.
CGRect topLeftFrame(const std::vector<ScreenDescription>& screens, std::size_t index) {
    // Needs at least one screen and a valid index. With a primary screen of 1440 × 900 at the
    // origin, a screen at (1440, 200) of 1000 × 600 has its top edge at 800 from the bottom, so
    // its top-left y is 900 - 800 = 100.
    const CGRect primary = screens.front().frame;
    const CGRect f = screens[index].frame.standardized();
    return CGRect(f.minX(), primary.minY() + primary.height() - f.maxY(), f.width(), f.height());
}

// The scale of the screen holding the rectangle's centre, else of the one it overlaps most,
// else the primary one's; 1 without a display.
CGFloat scaleFor(const std::vector<ScreenDescription>& screens, const CGRect& rect) {
    if (screens.empty()) return 1;
    const CGPoint centre{rect.midX(), rect.midY()};
    std::size_t best = 0;
    // Starting below zero lets the first screen win even with no overlap at all, which is what
    // makes the primary one the fallback. The strict comparison further down keeps the earlier
    // screen on a tie.
    CGFloat bestArea = -1;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const CGRect frame = topLeftFrame(screens, i);
        if (frame.contains(centre)) return screens[i].backingScaleFactor;
        const CGRect common = frame.intersection(rect);
        const CGFloat area = common.isNull() ? 0 : common.width() * common.height();
        if (area > bestArea) best = i, bestArea = area;
    }
    return screens[best].backingScaleFactor;
}

// Draws the border as four filled bars lying wholly inside the rectangle. A path stroke would
// straddle the edge, and the clip to the element's frame would cut off its outer half.
void strokeRect(CGContext& context, const CGRect& r, const CGColor& color, CGFloat width) {
    context.setFillColor(color);
    context.fill({r.minX(), r.minY(), r.width(), width});
    context.fill({r.minX(), r.maxY() - width, r.width(), width});
    context.fill({r.minX(), r.minY(), width, r.height()});
    context.fill({r.maxX() - width, r.minY(), width, r.height()});
}

void fillRect(CGContext& context, const CGRect& r, const CGColor& color) {
    context.setFillColor(color);
    context.fill(r);
}

// A template image in one colour: its coverage kept, its colours replaced, as the bar tints
// its templates in the menu bar's text colour.
CGImage tinted(const CGImage& image, const CGColor& color) {
    // Works on a copy and reads four bytes a pixel with the alpha last, so the caller checks the
    // image's alpha format first. For a colour component of 0.05 and an alpha of 200 the stored
    // byte is 10. If no image can be made from the result, the untinted one is returned.
    Bytes pixels = image.pixelData();
    const auto& rgb = color.rgbComponents();
    for (std::size_t row = 0; row < image.height(); ++row) {
        for (std::size_t column = 0; column < image.width(); ++column) {
            std::uint8_t* p = pixels.data() + row * image.bytesPerRow() + column * 4;
            // Premultiplied: the colour scaled by the pixel's coverage.
            for (int i = 0; i < 3; ++i) p[i] = static_cast<std::uint8_t>(std::lround(rgb[i] * p[3]));
        }
    }
    return CGImage::make(image.width(), image.height(), image.bytesPerRow(), std::move(pixels),
                         CGImageAlphaInfo::premultipliedLast)
        .value_or(image);
}

CGFloat labelWidth(const std::string& label) {
    if (label.empty()) return 0;
    // The offsets run along the text, so the last one is the width of the whole label; text that
    // cannot be measured counts as 0 wide.
    const auto offsets = TextEngine::offsets(unicode::toUtf16(label), FontRegistry::systemFont(), kLabelSize);
    return offsets ? offsets->back() : 0;
}

void drawLeftLabel(CGContext& context, const std::string& label, CGFloat x, const CGRect& row, const CGColor& color) {
    if (label.empty()) return;
    const FontFace face = FontRegistry::systemFont();
    const auto metrics = TextEngine::metrics(face, kLabelSize);
    if (!metrics) return;
    // Centres the line's box in the row, then goes down by the ascent to reach the baseline. In a
    // row 22 high, a line height of 16 with an ascent of 12 puts the baseline 3 + 12 = 15 below
    // the row's top.
    const CGFloat baseline = row.minY() + (row.height() - metrics->lineHeight()) / 2 + metrics->ascent;
    context.drawText(unicode::toUtf16(label), face, kLabelSize, color, {x, baseline});
}

void drawImage(CGContext& context, const CGImage& image, const CGRect& r) {
    context.saveGState();
    // An image is drawn with its bottom row at the smaller y, which would stand it on its head in
    // this downward space. Mapping y to minY + maxY - y turns it over within its own rectangle:
    // for one from 10 to 30 the sum is 40, so 10 and 30 change places.
    context.translateBy(0, r.minY() + r.maxY());
    context.scaleBy(1, -1);
    context.draw(image, r);
    context.restoreGState();
}

// An open menu of ours with its top-left corner at the point (moved left to stay on the screen): check marks, images,
// titles (grey when they cannot be chosen), key equivalents, submenu arrows and separators; a custom view takes its row
// as a box.
void drawOpenMenu(CGContext& context, const NSMenu& menu, CGPoint topLeft, CGFloat screenRight,
                  const Palette& colours) {
    constexpr CGFloat kRow = 22, kSeparator = 11, kLeft = 22, kImage = 16, kRightPadding = 14;
    // The menu is walked twice, first to measure and then to draw. Both walks must skip the hidden
    // items and use the same row heights, or the rows would not fit the box. The initial 8 is the
    // margin of 4 above the first row and 4 below the last.
    CGFloat width = 0, height = 8;
    for (const auto& item : menu.items()) {
        if (item->isHidden) continue;
        height += item->isSeparatorItem() ? kSeparator : kRow;
        const CGFloat key = item->keyEquivalent.empty() ? 0 : labelWidth("⌘" + item->keyEquivalent) + 20;
        width = std::max(width, kLeft + (item->image ? kImage + 6 : 0) + labelWidth(item->title) + key +
                                    (item->hasSubmenu() ? 20 : 0) + kRightPadding);
    }
    width = std::max<CGFloat>(width, 160);
    // The right edge stays at least 4 points inside the screen. With the screen ending at 1440 and
    // a width of 160, a menu opened at 1400 is moved left to 1276.
    const CGRect box(std::min(topLeft.x, screenRight - width - 4), topLeft.y + 2, width, height);
    fillRect(context, box, colours.windowBackground);
    context.setStrokeColor(colours.separator);
    context.stroke(box);
    CGFloat y = box.minY() + 4;
    for (const auto& item : menu.items()) {
        if (item->isHidden) continue;
        if (item->isSeparatorItem()) {
            fillRect(context, {box.minX() + 10, y + kSeparator / 2, box.width() - 20, 1}, colours.separator);
            y += kSeparator;
            continue;
        }
        const CGRect row(box.minX(), y, box.width(), kRow);
        const CGColor& color = item->isEffectivelyEnabled() ? colours.text : colours.placeholder;
        if (item->state == NSMenuItem::State::on) drawLeftLabel(context, "✓", row.minX() + 6, row, color);
        CGFloat x = row.minX() + kLeft;
        // The box stands in for the item's image and title; a check mark, key equivalent or
        // submenu arrow is still drawn around it.
        if (item->view) {
            fillRect(context, {x, row.minY() + 3, row.width() - kLeft - kRightPadding, kRow - 6}, colours.field);
        } else {
            if (item->image) {
                drawImage(context, item->image->cgImage(colours.dark),
                          {x, row.minY() + (kRow - kImage) / 2, kImage, kImage});
                x += kImage + 6;
            }
            drawLeftLabel(context, item->title, x, row, color);
        }
        if (!item->keyEquivalent.empty()) {
            std::string key = "⌘" + item->keyEquivalent;
            // A single lower-case letter is shown as a capital; a longer equivalent, or one that
            // is already a capital or a digit, is shown as it is.
            if (item->keyEquivalent.size() == 1 && std::islower(static_cast<unsigned char>(item->keyEquivalent[0]))) {
                key = "⌘" + std::string(1, static_cast<char>(std::toupper(item->keyEquivalent[0])));
            }
            drawLeftLabel(context, key, row.maxX() - kRightPadding - labelWidth(key), row, color);
        }
        if (item->hasSubmenu()) drawLeftLabel(context, "▸", row.maxX() - kRightPadding - 8, row, color);
        y += kRow;
    }
}

// Our visible status items at the right of the menu bar, the first made rightmost: the image,
// then the title, both faded while the button looks disabled.
void drawStatusItems(CGContext& context, const CGRect& bar, const Palette& colours) {
    constexpr CGFloat kPadding = 6, kImageSide = 18;
    const FontFace face = FontRegistry::systemFont();
    // The right edge of the next item. It moves left by each drawn item's full width, so hidden
    // items take no room.
    CGFloat right = bar.maxX() - kPadding;
    for (const auto& item : NSStatusBar::system().items()) {
        if (!item->isVisible) continue;
        const NSStatusBarButton& button = item->button();
        const std::u16string title = unicode::toUtf16(button.title());
        const auto offsets = title.empty() ? std::nullopt : TextEngine::offsets(title, face, kLabelSize);
        const CGFloat titleWidth = offsets ? offsets->back() : 0;
        // An image of 18 and a title of 30 give 18 + 30 + 4 for the gap between them + 12 of
        // padding = 64. A title that cannot be measured adds neither its width nor the gap.
        const CGFloat width =
            (button.image() ? kImageSide : 0) + (offsets ? titleWidth + (button.image() ? 4 : 0) : 0) + 2 * kPadding;
        CGFloat x = right - width + kPadding;
        context.saveGState();
        if (button.appearsDisabled()) context.setAlpha(0.4);
        if (const auto& image = button.image()) {
            const CGRect r(x, bar.minY() + (bar.height() - kImageSide) / 2, kImageSide, kImageSide);
            // Upright in the flipped user space.
            context.saveGState();
            context.translateBy(0, r.minY() + r.maxY());
            context.scaleBy(1, -1);
            // tinted() reads the alpha from the fourth byte, so a template in another pixel format
            // is drawn in its own colours.
            const bool tint =
                image->isTemplate() && image->cgImage().alphaInfo() == CGImageAlphaInfo::premultipliedLast;
            context.draw(tint ? tinted(image->cgImage(), colours.text) : image->cgImage(), r);
            context.restoreGState();
            x += kImageSide + 4;
        }
        if (offsets) {
            if (const auto metrics = TextEngine::metrics(face, kLabelSize)) {
                const CGFloat baseline = bar.minY() + (bar.height() - metrics->lineHeight()) / 2 + metrics->ascent;
                context.drawText(title, face, kLabelSize, colours.text, {x, baseline});
            }
        }
        // Ends the fade before the menu is drawn, so the menu of an item that looks disabled still
        // appears at full opacity.
        context.restoreGState();
        if (const NSMenu* menu = item->openMenu())
            drawOpenMenu(context, *menu, {right - width, bar.maxY()}, bar.maxX(), colours);
        right -= width;
    }
}

// One line of a title in the system font, centred in the rectangle.
void drawLabel(CGContext& context, const std::string& label, const CGRect& in, const CGColor& color) {
    if (label.empty()) return;
    const FontFace face = FontRegistry::systemFont();
    const auto metrics = TextEngine::metrics(face, kLabelSize);
    const std::u16string text = unicode::toUtf16(label);
    const auto offsets = TextEngine::offsets(text, face, kLabelSize);
    if (!metrics || !offsets) return;
    // A label wider than the rectangle starts to the left of it; the callers' clip to the window
    // or the element cuts off what sticks out.
    const CGFloat x = in.midX() - offsets->back() / 2;
    const CGFloat baseline = in.minY() + (in.height() - metrics->lineHeight()) / 2 + metrics->ascent;
    context.drawText(text, face, kLabelSize, color, {x, baseline});
}

bool isLineBreak(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Spaces, tabs and control characters (a terminal's NUL in a wide character's second cell)
// leave no ink.
bool isInvisible(char16_t c) { return c == u' ' || c < 0x20 || c == 0x7f; }
// An empty cluster would count as blank too, as there is nothing in it to draw.
bool isBlank(std::u16string_view cluster) { return std::all_of(cluster.begin(), cluster.end(), isInvisible); }

// The text of a field's visible lines where its layout puts them. A font-metric field draws
// each line whole, as the application measured it; a grid field (and a secure one, whose
// bullets are not the characters the layout measured) draws each grapheme cluster in its own
// box. Each line is recorded once, with the clusters whose centre lies inside the field.
void drawFieldText(CGContext& context, const SimTextLayout& layout, const std::u16string& text,
                   const SimWindowServer::Scene::Element& e, bool secure, const CGColor& color) {
    const bool fontMetric = e.fontMetric;
    const FontFace face = fontMetric ? e.fontFace : FontRegistry::monospacedSystemFont();
    // The grid's cells are 0.6 of its size wide and its lines 1.25 of it high.
    const CGFloat fontSize = fontMetric ? e.fontSize : layout.lineHeight() / 1.25;
    const CFRange visible = layout.visibleRange();
    for (const auto& line : layout.lines()) {
        // Keeps the lines that start within the visible range. The minimum length of 1 lets an
        // empty range still show the line starting at its location.
        if (line.start < visible.location || line.start >= visible.location + std::max<std::int64_t>(visible.length, 1))
            continue;
        // The layout counts a line's break among its characters. For a line at 0 of length 4
        // holding "abc" and a newline, end becomes 3; a line of nothing but a break is skipped.
        std::int64_t end = line.start + line.length;
        while (end > line.start && isLineBreak(text[static_cast<std::size_t>(end - 1)])) --end;
        if (end == line.start) continue;
        const CGRect first = layout.unitBox(line.start);
        const CGFloat baseline = first.minY() + layout.ascent() + e.glyphOffset;
        context.saveGState();
        // Text drawn below would otherwise be recorded call by call, which in a grid field means
        // cluster by cluster. The line gets its single annotation further down, after the state is
        // restored.
        context.setRecordsTextAnnotations(false);
        const bool whole = fontMetric && !secure;
        if (whole) {
            context.drawText(std::u16string_view(text).substr(static_cast<std::size_t>(line.start),
                                                              static_cast<std::size_t>(end - line.start)),
                             face, fontSize, color, {first.minX(), baseline});
        }
        std::u16string shown;
        std::size_t inkedLength = 0;
        CGRect inked = CGRect::null();
        // Units that share one box form a cluster. If unit 5 has the same box as unit 4 and unit 6
        // has another, the step goes from 4 to 6, so a surrogate pair is never split. A line
        // already drawn whole still runs through here to collect its annotation.
        for (std::int64_t u = line.start; u < end;) {
            const CGRect box = layout.unitBox(u);
            std::int64_t next = u + 1;
            while (next < end && layout.unitBox(next) == box) ++next;
            const std::u16string_view cluster(text.data() + u, static_cast<std::size_t>(next - u));
            // A secure field shows one bullet for each cluster, and the annotation receives the
            // bullets as well, so the hidden text does not reach the image's annotations.
            const std::u16string_view glyphs = secure ? std::u16string_view(u"\u2022") : cluster;
            const bool blank = isBlank(cluster);
            if (!whole && !blank) context.drawText(glyphs, face, fontSize, color, {box.minX(), baseline});
            // The left edge counts as inside and the right edge as outside. The test is horizontal
            // only; which lines are shown was settled by the visible range.
            const bool seen = box.midX() >= e.frame.minX() && box.midX() < e.frame.maxX();
            if (seen && !blank) {
                shown += glyphs;
                // Marks the end of the last cluster that left ink. Spaces are appended after the
                // first such cluster, and those beyond the mark are cut off below, so "  ab c  "
                // is recorded as "ab c".
                inkedLength = shown.size();
                inked = inked.unionWith(box);
            } else if (seen && !shown.empty() && cluster == u" ") {
                shown += glyphs;
            }
            u = next;
        }
        context.restoreGState();
        if (!inked.isNull()) {
            shown.resize(inkedLength);
            // Spans the inked clusters sideways and the layout's line height vertically. The glyph
            // offset is left out, so moving the ink does not move the annotation.
            context.addTextAnnotation({inked.minX(), first.minY(), inked.width(), layout.lineHeight()},
                                      unicode::fromUtf16(shown));
        }
    }
}

// Paints in layers: box and border, then the selection, then the text over it, and the caret last.
// Another order would hide the text beneath the selection colour.
void drawTextElement(CGContext& context, const SimWindowServer::Scene::Element& e, const Palette& colours) {
    fillRect(context, e.frame, colours.field);
    strokeRect(context, e.frame, colours.fieldBorder, 1);
    // Without a layout there is no place for text or caret, so only the empty box is shown.
    if (!e.layout) return;
    if (e.text.empty() && e.placeholder && e.placeholderLayout) {
        drawFieldText(context, *e.placeholderLayout, unicode::toUtf16(*e.placeholder), e, false, colours.placeholder);
    } else {
        if (e.selection.length > 0) {
            const std::int64_t end = std::min<std::int64_t>(e.selection.location + e.selection.length,
                                                            static_cast<std::int64_t>(e.text.size()));
            // The selection is clamped to the text at both ends: location 3 with length 10 in a
            // text of 6 units fills the boxes of units 3 to 5.
            for (std::int64_t u = std::max<std::int64_t>(0, e.selection.location); u < end; ++u) {
                fillRect(context, e.layout->unitBox(u), colours.selection);
            }
        }
        drawFieldText(context, *e.layout, e.text, e, e.secure, colours.text);
    }
    // A caret is shown only for an empty selection. Its place comes from the layout of the field's
    // own text even while the placeholder is visible.
    if (e.focused && e.selection.length == 0) {
        const CGRect caret = e.layout->caretRect(e.selection.location);
        fillRect(context, {caret.minX(), caret.minY(), 1, caret.height()}, colours.text);
    }
}

// A text model counts before the role, so any element holding one is drawn as a field. Roles not
// named here leave no mark of their own, but their children have their own entries and are still
// drawn.
void drawElement(CGContext& context, const SimWindowServer::Scene::Element& e, const Palette& colours) {
    if (e.textual) {
        drawTextElement(context, e, colours);
    } else if (e.role == NSAccessibilityStaticTextRole) {
        if (e.layout) drawFieldText(context, *e.layout, unicode::toUtf16(e.label), e, false, colours.text);
    } else if (e.role == NSAccessibilityButtonRole) {
        fillRect(context, e.frame, colours.button);
        strokeRect(context, e.frame, colours.buttonBorder, 1);
        drawLabel(context, e.label, e.frame, colours.text);
    } else if (e.role == kAXWebAreaRole) {
        fillRect(context, e.frame, colours.field);
    }
}

// Draws an image upright into a rectangle of the top-left user space.
void drawUpright(CGContext& context, const CGImage& image, const CGRect& rect) {
    context.saveGState();
    context.translateBy(0, rect.minY() + rect.maxY());
    context.scaleBy(1, -1);
    context.draw(image, rect);
    context.restoreGState();
}

// A window's shape: wherever it draws anything, however faintly (a window that draws
// nothing has no shape), as an opaque mask the size of its image.
std::optional<CGImage> shapeOf(const CGImage& window) {
    if (window.bytesPerPixel() != 4) return std::nullopt;
    Bytes mask(window.width() * window.height() * 4, 0);
    const Bytes& pixels = window.pixelData();
    for (std::size_t y = 0; y < window.height(); ++y) {
        for (std::size_t x = 0; x < window.width(); ++x) {
            // Any alpha above zero becomes fully opaque in the mask, so a faint window lets the
            // whole blur through instead of weakening it by its own transparency.
            if (pixels[y * window.bytesPerRow() + x * 4 + 3] == 0) continue;
            std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>((y * window.width() + x) * 4), 4, 0xFF);
        }
    }
    // The mask's rows are packed at four bytes a pixel, without the padding that the window's own
    // rows may carry.
    return CGImage::make(window.width(), window.height(), window.width() * 4, std::move(mask));
}

// Blurs what the context holds below the frame, inside the window's shape. The blur reads
// three sigmas around the frame so that its edges see what is next to them.
void blurBelow(CGContext& context, const CGRect& frame, CGFloat radius, CGFloat scale, const CGImage& shape) {
    // The radius is in points and the blur works in pixels: a radius of 10 at scale 2 gives a
    // sigma of 20 and a margin of 60 pixels on each side.
    const CGFloat sigma = radius * scale;
    const CGFloat pad = std::ceil(3 * sigma);
    // The frame in the bitmap's own pixels, with y upward, rounded out to whole pixels so that the
    // small bitmap below has a whole number of them.
    const CGRect inner = context.ctm().apply(frame).integral();
    const CGRect device = inner.insetBy(-pad, -pad);
    const auto pixels = context.makeImage();
    if (!pixels || inner.isEmpty()) return;
    const auto height = static_cast<CGFloat>(context.height());
    // Cropping counts rows from the top, device space from the bottom. In an image 800 pixels
    // high, a device rectangle whose upper edge is at 700 starts at row 100.
    const auto below = pixels->cropping(CGRect(device.minX(), height - device.maxY(), device.width(), device.height()));
    if (!below) return;
    // The crop was clipped to the image: place it where it really came from.
    const CGRect kept = CGRect(std::max<CGFloat>(device.minX(), 0), std::max<CGFloat>(device.minY(), 0),
                               static_cast<CGFloat>(below->width()), static_cast<CGFloat>(below->height()));
    const CGImage blurred = gaussianBlur(*below, sigma);
    // The frame's pixels of the blur, then only where the window has its shape.
    auto cut = CGContext::bitmap(static_cast<std::size_t>(inner.width()), static_cast<std::size_t>(inner.height()), 8,
                                 CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    if (!cut) return;
    // Shifts the blur so that the frame's corner lies at the origin. With the frame at x 100 and
    // the crop starting at 40, it is drawn at -60 and the margin falls outside the bitmap.
    cut->draw(blurred, kept.offsetBy(-inner.minX(), -inner.minY()));
    // Keeps what is already drawn only where the mask has alpha; the mask's white is never seen.
    cut->setBlendMode(CGBlendMode::destinationIn);
    cut->draw(shape, CGRect(0, 0, inner.width(), inner.height()));
    const auto masked = cut->makeImage();
    if (!masked) return;
    // The inverse transform takes the rounded pixel rectangle back to points, so the result lands
    // on exactly the pixels it was read from.
    drawUpright(context, *masked, context.ctm().inverted().apply(inner));
}

// The drop shadow the window server gives a window: its shape's alpha in black, blurred and
// moved down, left out under the window itself.
constexpr CGFloat kShadowSigma = 5;   // points
constexpr CGFloat kShadowOffset = 3;  // points down
constexpr CGFloat kShadowAlpha = 0.35;

void drawShadow(CGContext& context, const CGImage& window, const CGImage& shape, const CGRect& frame, CGFloat alpha) {
    // Guards the division below, which derives the window's scale from its image and its frame.
    if (frame.isEmpty() || window.width() == 0) return;
    const CGFloat scale = static_cast<CGFloat>(window.width()) / frame.width();
    const CGFloat sigma = kShadowSigma * scale;
    // Room for three sigmas of blur and the offset. At scale 2 the sigma is 10 pixels, so the
    // margin is 30 + 6 = 36.
    const auto pad = static_cast<std::size_t>(std::ceil(3 * sigma + kShadowOffset * scale));
    const std::size_t w = window.width() + 2 * pad, h = window.height() + 2 * pad;
    auto tinted = CGContext::bitmap(w, h, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    if (!tinted) return;
    const auto p = static_cast<CGFloat>(pad);
    tinted->draw(window, CGRect(p, p, static_cast<CGFloat>(window.width()), static_cast<CGFloat>(window.height())));
    // Filling with this mode replaces the colour by black and keeps the alpha already there, so a
    // half-transparent window casts a lighter shadow.
    tinted->setBlendMode(CGBlendMode::sourceIn);
    tinted->setFillColor(CGColor::gray(0, 1));
    tinted->fill(CGRect(0, 0, static_cast<CGFloat>(w), static_cast<CGFloat>(h)));
    const auto alphaOnly = tinted->makeImage();
    if (!alphaOnly) return;
    auto shadow = CGContext::bitmap(w, h, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    shadow->draw(gaussianBlur(*alphaOnly, sigma), CGRect(0, 0, static_cast<CGFloat>(w), static_cast<CGFloat>(h)));
    // The shadow image stands kShadowOffset lower than the window: the window's own pixels are
    // that much higher in it (y up).
    shadow->setBlendMode(CGBlendMode::destinationOut);
    shadow->draw(shape, CGRect(p, p + kShadowOffset * scale, static_cast<CGFloat>(window.width()),
                               static_cast<CGFloat>(window.height())));
    const auto image = shadow->makeImage();
    if (!image) return;
    // The margin again in points: 36 pixels at scale 2 are 18, by which the frame grows on each
    // side before it is moved down.
    const CGFloat points = p / scale;
    context.saveGState();
    // The shadow fades with its window: at a window opacity of 0.5 it is drawn at 0.35 × 0.5 =
    // 0.175.
    context.setAlpha(kShadowAlpha * alpha);
    drawUpright(context, *image, frame.insetBy(-points, -points).offsetBy(0, kShadowOffset));
    context.restoreGState();
}

void drawWindow(CGContext& context, const SimWindowServer::Scene::Window& w, const SimWindowServer::Scene& scene,
                CGFloat scale) {
    // Such an entry only holds a place in the order; its pixels were not read.
    if (w.unread) return;
    if (w.ours) {
        const auto shape = (w.blurRadius > 0 || w.shadow) ? shapeOf(*w.ours) : std::nullopt;
        // The blur reads what the context holds so far, so it must come before the shadow and the
        // window itself; drawn later, it would smear them into the background.
        if (shape && w.blurRadius > 0) blurBelow(context, w.frame, w.blurRadius, scale, *shape);
        if (shape && w.shadow) drawShadow(context, *w.ours, *shape, w.frame, w.alpha);
        context.saveGState();
        context.setAlpha(w.alpha);
        drawUpright(context, *w.ours, w.frame);
        context.restoreGState();
        return;
    }
    const Palette& colours = palette(scene.dark);
    context.saveGState();
    context.clip(w.frame);
    fillRect(context, w.frame, colours.windowBackground);
    if (w.titled) {
        const CGRect bar(w.frame.minX(), w.frame.minY(), w.frame.width(),
                         std::min(SimWindowServer::kTitleBarHeight, w.frame.height()));
        fillRect(context, bar, colours.titleBar);
        fillRect(context, {bar.minX(), bar.maxY() - 1, bar.width(), 1}, colours.separator);
        drawLabel(context, w.title, bar, colours.title);
    }
    // In tree order a child is painted over its parent. Each clip is undone before the next
    // element, so a child is cut to the window and to its own frame but not to its parent's.
    for (const auto& e : w.elements) {
        // Each element draws inside its own frame.
        context.saveGState();
        context.clip(e.frame);
        // A painter replaces the standard drawing entirely, background and border included, and
        // works in the same top-left points.
        if (e.painter) {
            e.painter(SimElementPaint{context, e.node, e.frame, scale, scene.dark, e.focused, e.text, e.selection});
        } else {
            drawElement(context, e, colours);
        }
        context.restoreGState();
    }
    context.restoreGState();
}

// This program's windows, drawn on the main thread (off it they cannot be read), appended
// over the others back to front; up to, not including, the window numbered `below` when it
// is given. Their frames become top-left points against the primary screen.
void addOurWindows(SimWindowServer::Scene& scene, std::uint32_t below = 0) {
    if (scene.screens.empty()) return;
    if (!isMainThread()) {
        // Their pixels cannot be had here; their places can, so that captures relative to one
        // of them still take the windows around it.
        const CGRect primary = scene.screens.front().frame;
        const auto listed = NSWindow::listedWindows();
        for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
            if (!it->visible) continue;
            // The walk runs from the back, so stopping here leaves just the windows behind the
            // given one. A number of 0 means there is no limit.
            if (below != 0 && it->windowNumber == below) break;
            SimWindowServer::Scene::Window entry;
            entry.number = it->windowNumber;
            entry.frame = CGRect(it->frame.minX(), primary.minY() + primary.height() - it->frame.maxY(),
                                 it->frame.width(), it->frame.height());
            entry.titled = false;
            entry.unread = true;
            scene.windows.push_back(std::move(entry));
        }
        return;
    }
    const CGRect primary = scene.screens.front().frame;
    const auto front = NSWindow::orderedWindowsFrontToBack();
    for (auto it = front.rbegin(); it != front.rend(); ++it) {
        NSWindow& window = **it;
        if (below != 0 && window.windowNumber() == below) break;
        const CGRect frame = window.frame();
        // Written as a negated comparison so that an opacity that is not a number is skipped as
        // well.
        if (!finite(frame) || frame.isEmpty() || !(window.alphaValue() > 0)) continue;
        const CGRect topLeft(frame.minX(), primary.minY() + primary.height() - frame.maxY(), frame.width(),
                             frame.height());
        const CGFloat scale = scaleFor(scene.screens, topLeft);
        // The small subtraction absorbs rounding in the product: 200.0000000001 gives 200 pixels,
        // not 201.
        const CGFloat w = std::ceil(frame.width() * scale - 1e-9), h = std::ceil(frame.height() * scale - 1e-9);
        if (!(w >= 1 && h >= 1 && w <= (1 << 15) && h <= (1 << 15))) continue;
        auto context = CGContext::bitmap(static_cast<std::size_t>(w), static_cast<std::size_t>(h), 8,
                                         CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
        if (!context) continue;
        context->scaleBy(scale, scale);
        // The window draws in points with y upward, into a bitmap of its own. The callers have
        // released the desktop's lock by now, so drawing code does not run under it.
        window.display(*context);
        SimWindowServer::Scene::Window entry;
        entry.number = window.windowNumber();
        entry.frame = topLeft;
        entry.titled = false;
        entry.ours = context->makeImage();
        // Opacity, blur and shadow are kept beside the pixels and applied when the window is
        // composed; the image itself holds the window's plain drawing.
        entry.alpha = window.alphaValue();
        entry.blurRadius = CGSWindowBackgroundBlurRadius(window.windowNumber());
        entry.shadow = window.hasShadow();
        scene.windows.push_back(std::move(entry));
    }
}

}  // namespace

// Returns the window's own drawing at the scale of its screen, without opacity, blur or shadow.
// Only the screens are needed from the desktop, so no full snapshot is taken. The result is empty
// for a window that is not listed, and off the main thread, where no pixels were read.
std::optional<CGImage> SimWindowServer::renderWindow(NSWindow& window) {
    Scene scene;
    {
        std::lock_guard lock(desktop_.mutex_);
        scene.screens = desktop_.screens_;
    }
    addOurWindows(scene);
    std::erase_if(scene.windows, [&](const Scene::Window& w) { return w.number != window.windowNumber(); });
    if (scene.windows.empty()) return std::nullopt;
    return scene.windows.front().ours;
}

std::optional<CGImage> SimWindowServer::renderRegionBelow(const NSWindow& window, const CGRect& rect) {
    if (rect.isNull() || !finite(rect) || rect.isEmpty()) return std::nullopt;
    Scene scene;
    {
        std::lock_guard lock(desktop_.mutex_);
        scene = snapshot();
    }
    if (scene.screens.empty()) return std::nullopt;
    // Leaves out the window itself and those of ours in front of it. The simulated applications'
    // windows are all behind ours, so they stay.
    addOurWindows(scene, window.windowNumber());
    const CGRect primary = scene.screens.front().frame;
    const CGRect r = rect.standardized();
    const CGRect topLeft(r.minX(), primary.minY() + primary.height() - r.maxY(), r.width(), r.height());
    const CGRect frame = window.frame();
    // The scale is that of the screen showing the window, not of the region, so the pixels match
    // the window's own image even where the region reaches onto another screen.
    const CGFloat scale = scaleFor(scene.screens, CGRect(frame.minX(), primary.minY() + primary.height() - frame.maxY(),
                                                         frame.width(), frame.height()));
    const auto width = pixels(topLeft.width(), scale), height = pixels(topLeft.height(), scale);
    if (!width || !height) return std::nullopt;
    return render(scene, topLeft, *width, *height, true, true);
}

// Called with the desktop's lock held and after the window's entry was appended, since the
// elements go into the last entry. The recursion is depth first and adds no windows, so the
// reference to the list stays valid throughout.
void SimWindowServer::readElements(const SimElement& parent, std::uint64_t focused, Scene& scene) const {
    std::vector<Scene::Element>& out = scene.windows.back().elements;
    for (const auto child : parent.children_) {
        const SimElement* e = desktop_.liveNode(child);
        // A child that no longer exists is skipped together with whatever was below it.
        if (!e) continue;
        Scene::Element drawn;
        drawn.node = e->node_;
        drawn.role = e->role_;
        drawn.focused = e->node_ == focused;
        if (const auto painter = painters_.find(e->node_); painter != painters_.end()) drawn.painter = painter->second;
        if (const auto offset = glyphOffsets_.find(e->node_); offset != glyphOffsets_.end()) {
            drawn.glyphOffset = offset->second;
        }
        // An element without a finite frame gets no entry, yet the recursion at the end of the
        // loop still visits its children.
        if (e->frame_ && finite(*e->frame_)) {
            drawn.frame = e->frame_->standardized();
            // A missing attribute and one that is not a string both read as an empty label.
            const auto attribute = [&](const char* name) {
                const auto it = e->attributes_.find(name);
                return it == e->attributes_.end() ? std::string() : it->second.string().value_or("");
            };
            if (drawn.role == NSAccessibilityStaticTextRole) {
                // A label wraps inside its frame, in the system font, as an application lays it out.
                drawn.label = attribute(NSAccessibilityValueAttribute);
                drawn.fontFace = FontRegistry::systemFont();
                drawn.fontSize = kLabelSize;
                drawn.fontMetric = TextEngine::metrics(drawn.fontFace, kLabelSize).has_value();
                drawn.layout = SimTextLayout(unicode::toUtf16(drawn.label),
                                             SimTextLayoutSpec{.frame = drawn.frame,
                                                               .fontSize = kLabelSize,
                                                               .font = SimFont{drawn.fontFace.family, kLabelSize}});
            }
            if (drawn.role == NSAccessibilityButtonRole) drawn.label = attribute(NSAccessibilityTitleAttribute);
            if (const SimTextModel* model = e->text_.get()) {
                drawn.textual = true;
                drawn.text = model->text_;
                drawn.selection = model->selection_;
                drawn.secure = model->secure_;
                drawn.placeholder = model->placeholder_;
                if (model->font_) {
                    drawn.fontFace = FontRegistry::resolve(model->font_->name).value_or(FontRegistry::systemFont());
                    drawn.fontSize = model->font_->size;
                    // The layout falls back to the grid when the engine cannot measure the font.
                    drawn.fontMetric = TextEngine::metrics(drawn.fontFace, drawn.fontSize).has_value();
                }
                // A painter draws the text itself: the layout of a long scrollback is not needed.
                if (!drawn.painter) {
                    drawn.layout = model->layout();
                    if (drawn.text.empty() && drawn.placeholder) {
                        drawn.placeholderLayout = SimTextLayout(unicode::toUtf16(*drawn.placeholder),
                                                                SimTextLayoutSpec{.frame = drawn.frame,
                                                                                  .insets = model->insets_,
                                                                                  .fontSize = model->fontSize_,
                                                                                  .font = model->font_,
                                                                                  .singleLine = model->singleLine_});
                    }
                }
            }
            out.push_back(std::move(drawn));
        }
        readElements(*e, focused, scene);
    }
}

// Must be called with the desktop's lock held, as it reads the desktop's and this object's fields
// directly and takes no lock. Everything is copied, so the Scene can be used after the lock is
// released.
SimWindowServer::Scene SimWindowServer::snapshot() const {
    Scene scene;
    scene.screens = desktop_.screens_;
    scene.dark = desktop_.darkMode_;
    scene.desktopColor = desktopColor_;
    scene.desktopImage = desktopImage_;
    // Only the frontmost application's focused element is marked as focused, so a field in a
    // background application shows no caret.
    const std::uint64_t focused = desktop_.frontmost_ ? desktop_.frontmost_->focused_ : 0;
    const auto front = desktop_.windowsFrontToBackLocked(nullptr);
    for (auto it = front.rbegin(); it != front.rend(); ++it) {
        const SimWindow& w = **it;
        Scene::Window window;
        window.number = w.windowNumber_;
        // A window without a usable frame becomes an empty rectangle but keeps its place in the
        // order.
        window.frame = w.frame_ && finite(*w.frame_) ? w.frame_->standardized() : CGRect();
        window.sharingState = w.sharingState_;
        if (const auto scale = captureScales_.find(w.windowNumber_); scale != captureScales_.end()) {
            window.captureScale = scale->second;
        }
        const std::string subrole = w.subrole_.value_or("");
        window.titled = subrole == NSAccessibilityStandardWindowSubrole || subrole == NSAccessibilityDialogSubrole;
        if (const auto title = w.attributes_.find(NSAccessibilityTitleAttribute); title != w.attributes_.end()) {
            window.title = title->second.string().value_or("");
        }
        // The entry has to be in the list before its elements are read, because readElements()
        // fills the last one.
        scene.windows.push_back(std::move(window));
        readElements(w, focused, scene);
    }
    return scene;
}

// An empty painter restores the standard drawing. The painter is copied into each snapshot and
// called after the lock is released, so an image already being drawn keeps the painter it started
// with.
void SimWindowServer::setPainter(const SimElement& element, SimElementPainter painter) {
    std::lock_guard lock(desktop_.mutex_);
    if (painter) {
        painters_[element.node()] = std::move(painter);
    } else {
        painters_.erase(element.node());
    }
}

std::optional<std::size_t> SimWindowServer::pixels(CGFloat points, CGFloat scale) {
    // Rounds up so that a partly covered pixel is included: 10.2 points at scale 1 need 11 pixels.
    // The tiny subtraction keeps a rounding error from adding another. The negated test below also
    // turns away a value that is not a number.
    const CGFloat n = std::ceil(points * scale - 1e-9);
    // Bitmaps stop at 32,768 pixels a side; this keeps the conversion in range.
    if (!(n >= 1) || n > 1 << 15) return std::nullopt;
    return static_cast<std::size_t>(n);
}

// Composes the scene in layers: backdrop, desktop picture, windows from back to front, then the
// menu bar. Without a background the rest of the image stays transparent, or white when it is to
// be opaque.
std::optional<CGImage> SimWindowServer::render(const Scene& scene, const CGRect& bounds, std::size_t width,
                                               std::size_t height, bool background, bool opaque) {
    if (bounds.isNull() || !finite(bounds) || bounds.isEmpty()) return std::nullopt;
    auto context = CGContext::bitmap(width, height, 8, CGColorSpace::sRGB(),
                                     opaque ? CGImageAlphaInfo::none : CGImageAlphaInfo::premultipliedLast);
    if (!context) return std::nullopt;
    const CGFloat scaleX = static_cast<CGFloat>(width) / bounds.width();
    const CGFloat scaleY = static_cast<CGFloat>(height) / bounds.height();
    // The two scales differ when a caller asks for a size of other proportions; painters and blurs
    // take a single number and get the larger one.
    const CGFloat scale = std::max(scaleX, scaleY);
    // User space: the desktop's top-left points.
    context->translateBy(0, static_cast<CGFloat>(height));
    // For bounds at (100, 50) of 200 × 100 in a 400 × 200 image, the corner (100, 50) moves to (0,
    // 0) and ends at device (0, 200), the top left; (300, 150) ends at (400, 0), the bottom right.
    context->scaleBy(scaleX, -scaleY);
    context->translateBy(-bounds.minX(), -bounds.minY());
    const Palette& colours = palette(scene.dark);
    if (background || opaque) {
        fillRect(*context, bounds, background ? scene.desktopColor.value_or(colours.desktop) : CGColor::gray(1, 1));
    }
    if (background && scene.desktopImage) {
        // Each screen shows the whole picture; the flip keeps it upright in top-left points.
        for (std::size_t i = 0; i < scene.screens.size(); ++i) {
            const CGRect frame = topLeftFrame(scene.screens, i);
            context->saveGState();
            context->translateBy(0, frame.minY() + frame.maxY());
            context->scaleBy(1, -1);
            context->draw(*scene.desktopImage, frame);
            context->restoreGState();
        }
    }
    for (const auto& window : scene.windows) drawWindow(*context, window, scene, scale);
    // Drawn after the windows so that the bar and its open menus cover them, and only on the
    // primary screen.
    if (background && !scene.screens.empty()) {
        const CGRect primary = topLeftFrame(scene.screens, 0);
        const CGRect bar{primary.minX(), primary.minY(), primary.width(), kMenuBarHeight};
        fillRect(*context, bar, colours.menuBar);
        drawStatusItems(*context, bar, colours);
    }
    return context->makeImage();
}

std::optional<CGImage> SimWindowServer::renderScreen(std::size_t index) {
    Scene scene;
    {
        std::lock_guard lock(desktop_.mutex_);
        scene = snapshot();
    }
    // Checked before the frame is looked up, which needs a valid index; without any display each
    // index is turned away here.
    if (index >= scene.screens.size()) return std::nullopt;
    addOurWindows(scene);
    const CGRect frame = topLeftFrame(scene.screens, index);
    const CGFloat scale = scene.screens[index].backingScaleFactor;
    const auto width = pixels(frame.width(), scale), height = pixels(frame.height(), scale);
    if (!width || !height) return std::nullopt;
    return render(scene, frame, *width, *height, true, true);
}

// Draws one simulated window alone on a transparent ground, at the scale of its screen. A window
// that is not on screen is missing from the snapshot and gives no image. The sharing state is not
// consulted here, unlike in createImage() and screenshot().
std::optional<CGImage> SimWindowServer::renderWindow(const SimWindow& window) {
    Scene scene;
    {
        std::lock_guard lock(desktop_.mutex_);
        scene = snapshot();
    }
    const std::uint32_t number = window.windowNumber();
    std::erase_if(scene.windows, [&](const Scene::Window& w) { return w.number != number; });
    if (scene.windows.empty()) return std::nullopt;
    const CGRect frame = scene.windows.front().frame;
    const CGFloat scale = scaleFor(scene.screens, frame);
    const auto width = pixels(frame.width(), scale), height = pixels(frame.height(), scale);
    if (!width || !height) return std::nullopt;
    return render(scene, frame, *width, *height, false, false);
}

std::optional<CGImage> SimWindowServer::createImage(const CGRect& screenBounds, std::uint32_t listOption,
                                                    std::uint32_t windowID, std::uint32_t imageOption) {
    if (!desktop_.permissions_.screenRecording.load()) return std::nullopt;
    Scene scene;
    {
        std::lock_guard lock(desktop_.mutex_);
        if (failing_.contains(SimCapturePath::windowImage)) return std::nullopt;
        scene = snapshot();
    }
    addOurWindows(scene);
    // The option's windows among those on screen (an off-screen one has nothing to draw), then
    // back to front again. Windows nobody may capture leave their place empty.
    std::vector<WindowDescription> frontToBack;
    // Lists the scene in the opposite order, so index i here is the entry at size - 1 - i in the
    // scene. Of five windows, a chosen index 0 is the scene's entry 4, the frontmost.
    for (auto it = scene.windows.rbegin(); it != scene.windows.rend(); ++it) {
        frontToBack.push_back(WindowDescription{.windowNumber = it->number, .onScreen = true});
    }
    const auto chosen = detail::windowsForOption(frontToBack, listOption, windowID);
    if (chosen.empty()) return std::nullopt;
    std::vector<Scene::Window> taken;
    // Walking the chosen indices backwards restores back-to-front order. The entries are moved out
    // of the scene, whose list is replaced as a whole below.
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
        taken.push_back(std::move(scene.windows[scene.windows.size() - 1 - *it]));
    }
    std::optional<CGRect> windowFrame;
    std::optional<CGFloat> windowScale;
    for (const auto& w : taken) {
        if (w.number == windowID) {
            windowFrame = w.frame;
            windowScale = w.captureScale;
        }
    }
    CGRect bounds = screenBounds;
    // Null bounds mean the area covered by the chosen windows. It is taken before the unshareable
    // ones are removed, so those still widen the image while their place stays empty.
    if (bounds.isNull()) {
        for (const auto& w : taken) bounds = bounds.unionWith(w.frame);
    }
    std::erase_if(taken, [](const Scene::Window& w) { return w.sharingState == kCGWindowSharingNone; });
    scene.windows = std::move(taken);
    if (!finite(bounds) || bounds.isEmpty()) return std::nullopt;
    bounds = bounds.standardized();
    // Nominal resolution gives one pixel a point. Otherwise the named window's scripted scale
    // counts first, then the scale of the screen showing that window, or the bounds when no window
    // was found.
    const CGFloat scale = (imageOption & kCGWindowImageNominalResolution)
                              ? 1
                              : windowScale.value_or(scaleFor(scene.screens, windowFrame.value_or(bounds)));
    // The image covers the pixel rows and columns the bounds touch.
    const CGRect pixelBounds(std::floor(bounds.minX() * scale + 1e-9) / scale,
                             std::floor(bounds.minY() * scale + 1e-9) / scale, 0, 0);
    // Measured from the floored origin. At scale 2, bounds starting at x 10.3 and 5 wide start at
    // pixel 20, which is 10.0; the right edge at 15.3 is then 5.3 points away, or 10.6 pixels, and
    // takes 11.
    const auto width = pixels(bounds.maxX() - pixelBounds.minX(), scale);
    const auto height = pixels(bounds.maxY() - pixelBounds.minY(), scale);
    if (!width || !height) return std::nullopt;
    // Widened to whole pixels so that render() arrives at the same scale again: 11 pixels over 5.5
    // points are 2. With the caller's 5 points it would be 2.2 and the picture would be stretched.
    const CGRect drawn(pixelBounds.minX(), pixelBounds.minY(), static_cast<CGFloat>(*width) / scale,
                       static_cast<CGFloat>(*height) / scale);
    return render(scene, drawn, *width, *height, false, imageOption & kCGWindowImageShouldBeOpaque);
}

// Describes windows without drawing them: ours on screen first, then the simulated ones in their
// order, then ours that are off screen. A simulated window that is off screen keeps its place and
// is only marked as such. The result is empty when the given capture path is set to fail.
std::optional<std::vector<WindowDescription>> SimWindowServer::windowList(SimCapturePath path) {
    // This program's windows, as they last changed (read before the desktop's lock).
    const std::vector<NSWindow::ListedWindow> ours = NSWindow::listedWindows();
    std::lock_guard lock(desktop_.mutex_);
    if (failing_.contains(path)) return std::nullopt;
    std::vector<WindowDescription> out;
    // In front of every other application's, as the screen composes them; ordered-out ones
    // come after the windows on screen.
    const SimApp& own = *desktop_.apps_.front();
    const CGRect primary = desktop_.screens_.empty() ? CGRect::zero() : desktop_.screens_.front().frame;
    std::vector<WindowDescription> offScreen;
    for (const NSWindow::ListedWindow& w : ours) {
        WindowDescription d;
        d.windowNumber = w.windowNumber;
        d.ownerPID = own.pid_;
        d.ownerName = own.name();
        d.ownerBundleIdentifier = own.bundleIdentifier();
        d.bounds = finite(w.frame) ? CGRect(w.frame.minX(), primary.minY() + primary.height() - w.frame.maxY(),
                                            w.frame.width(), w.frame.height())
                                   : CGRect();
        d.layer = w.level;
        d.alpha = w.alpha;
        // Without a display no window of ours counts as on screen, even a visible one.
        d.onScreen = w.visible && !desktop_.screens_.empty();
        (d.onScreen ? out : offScreen).push_back(std::move(d));
    }
    for (const auto number : desktop_.windowOrder_) {
        const SimElement* e = desktop_.liveNode(number);
        if (!e) continue;
        // The cast is unchecked, so windowOrder_ may hold numbers of window nodes only.
        const auto& w = static_cast<const SimWindow&>(*e);
        WindowDescription d;
        d.windowNumber = w.windowNumber_;
        d.ownerPID = w.app_.pid_;
        d.ownerName = w.app_.name();
        d.ownerBundleIdentifier = w.app_.bundleIdentifier();
        if (const auto title = w.attributes_.find(NSAccessibilityTitleAttribute); title != w.attributes_.end()) {
            d.title = title->second.string().value_or("");
        }
        d.bounds = w.frame_ && finite(*w.frame_) ? w.frame_->standardized() : CGRect();
        d.layer = w.layer_;
        d.sharingState = w.sharingState_;
        d.onScreen = desktop_.onScreenLocked(w);
        if (const auto scale = captureScales_.find(w.windowNumber_); scale != captureScales_.end()) {
            d.pointPixelScale = scale->second;
        }
        // Applied after the capture scale, so a pixel scale given here replaces that one; a part
        // left unset changes nothing.
        if (const auto geometry = filterGeometry_.find(w.windowNumber_); geometry != filterGeometry_.end()) {
            if (geometry->second.first) d.contentRect = geometry->second.first;
            if (geometry->second.second) d.pointPixelScale = geometry->second.second;
        }
        out.push_back(std::move(d));
    }
    for (WindowDescription& d : offScreen) out.push_back(std::move(d));
    return out;
}

// Renders one simulated window at the exact pixel size asked for, stretching each axis on its own
// when the proportions differ from the frame's.
std::optional<CGImage> SimWindowServer::screenshot(std::uint32_t windowID, std::size_t width, std::size_t height,
                                                   bool opaque) {
    Scene scene;
    {
        std::lock_guard lock(desktop_.mutex_);
        if (failing_.contains(SimCapturePath::screenshot)) return std::nullopt;
        scene = snapshot();
    }
    std::erase_if(scene.windows, [&](const Scene::Window& w) { return w.number != windowID; });
    if (scene.windows.empty() || width == 0 || height == 0 || width > 1 << 15 || height > 1 << 15) {
        return std::nullopt;
    }
    // Read before the list may be emptied on the next line. An unshareable window thus still gives
    // an image of the asked size, with nothing drawn in it, rather than a failure.
    const CGRect frame = scene.windows.front().frame;
    if (scene.windows.front().sharingState == kCGWindowSharingNone) scene.windows.clear();
    return render(scene, frame, width, height, false, opaque);
}

void SimWindowServer::setDesktopBackground(CGColor color) {
    std::lock_guard lock(desktop_.mutex_);
    desktopColor_ = color;
    // The picture is painted over the colour, so a picture left in place would hide the new
    // colour. Setting a picture, in contrast, keeps the colour beneath it.
    desktopImage_.reset();
}

void SimWindowServer::setDesktopBackground(CGImage picture) {
    std::lock_guard lock(desktop_.mutex_);
    desktopImage_ = std::move(picture);
}

// An empty scale returns the window to the scale of its screen. Both createImage() and
// windowList() read the value.
void SimWindowServer::setCaptureScale(std::uint32_t windowNumber, std::optional<CGFloat> scale) {
    std::lock_guard lock(desktop_.mutex_);
    if (scale) {
        captureScales_[windowNumber] = *scale;
    } else {
        captureScales_.erase(windowNumber);
    }
}

// Replaces both parts at once: a part left empty in this call is forgotten even if an earlier call
// had set it.
void SimWindowServer::setFilterGeometry(std::uint32_t windowNumber, std::optional<CGRect> contentRect,
                                        std::optional<CGFloat> pointPixelScale) {
    std::lock_guard lock(desktop_.mutex_);
    if (contentRect || pointPixelScale) {
        filterGeometry_[windowNumber] = {contentRect, pointPixelScale};
    } else {
        filterGeometry_.erase(windowNumber);
    }
}

void SimWindowServer::setGlyphOffset(const SimElement& element, CGFloat points) {
    std::lock_guard lock(desktop_.mutex_);
    // An offset of 0 is the same as having none, so the entry is removed instead of stored.
    if (points != 0) {
        glyphOffsets_[element.node()] = points;
    } else {
        glyphOffsets_.erase(element.node());
    }
}

// Each path fails on its own, and keeps failing until it is switched off here. The capture
// functions return an empty result while their path is in the set.
void SimWindowServer::fail(SimCapturePath path, bool failing) {
    std::lock_guard lock(desktop_.mutex_);
    if (failing) {
        failing_.insert(path);
    } else {
        failing_.erase(path);
    }
}

}  // namespace quillet::sim
