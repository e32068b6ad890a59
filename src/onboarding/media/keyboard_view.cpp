/*
 * Lays out a laptop keyboard as key cap views and draws each cap with paths, gradients and text. A
 * table of rows in key units is turned by rebuildKeys into KeyCap subviews for the current bounds,
 * with character legends read through ShortcutListener; layout repeats this when the size changes.
 * The highlight mode lives in KeyboardView, which passes it to the two caps it remembers and
 * paints the halo behind them, while the caps animate their own layers. A rebuild makes new caps,
 * so the mode has to be applied again after it.
 */
#include "onboarding/media/keyboard_view.h"

#include <cmath>
#include <optional>
#include <utility>

#include "completion/manager/shortcut_listener.h"
#include "foundation/text/unicode.h"
#include "platform/appkit/ca_layer.h"
#include "platform/appkit/cg_context.h"
#include "platform/appkit/ns_appearance.h"
#include "platform/appkit/ns_attributed_string.h"
#include "platform/appkit/ns_font.h"
#include "platform/appkit/ns_gradient.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/appkit/ns_image.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/events/key_codes.h"
#include "preferences/preference_keys.h"

namespace quillet {

// Made on the first call and held by the static for the rest of the process, so callers may keep
// the reference.
PreferenceObserver<OnboardingKeyboardLegendDetail>& onboardingKeyboardLegendDetailObserver() {
    static const auto observer = PreferenceObserver<OnboardingKeyboardLegendDetail>::create(
        MainAppPreferences::sharedInstance(), PreferenceKeys::onboardingKeyboardLegendDetail,
        OnboardingKeyboardLegendDetail::baseAndShifted);
    return *observer;
}

namespace {

using Alignment = KeyCap::LegendAlignment;

// Asks for the closer of the two names, so an appearance that is neither of them, such as a
// high-contrast one, still resolves to light or dark.
bool isDark(const NSView& view) {
    return view.effectiveAppearance()->bestMatch({NSAppearanceNameAqua, NSAppearanceNameDarkAqua}) ==
           std::string(NSAppearanceNameDarkAqua);
}

NSColor rgb(CGFloat r, CGFloat g, CGFloat b) { return NSColor::colorWithRed(r, g, b, 1); }
NSColor black(CGFloat alpha) { return NSColor::white(0, alpha); }
NSColor white(CGFloat alpha) { return NSColor::white(1, alpha); }

// The accent moved towards another colour; the accent itself when blending fails.
NSColor accentBlended(CGFloat fraction, const NSColor& other) {
    const NSColor accent = NSColor::controlAccentColor();
    return accent.blended(fraction, other).value_or(accent);
}

void fillRounded(CGContext& context, const CGRect& rect, CGFloat radius, const NSColor& color) {
    context.setFillColor(color.cgColor());
    context.beginPath();
    context.addPath(CGPath::roundedRect(rect, radius, radius));
    context.fillPath();
}

void strokeRounded(CGContext& context, const CGRect& rect, CGFloat radius, const NSColor& color) {
    context.setStrokeColor(color.cgColor());
    // The line is centred on the path, half a point to each side; callers place their rectangles
    // with that in mind.
    context.setLineWidth(1);
    context.beginPath();
    context.addPath(CGPath::roundedRect(rect, radius, radius));
    context.strokePath();
}

NSAttributedString legendString(const std::string& text, CGFloat size, NSFont::Weight weight, const NSColor& color) {
    return NSAttributedString(text, {{NSAttributedString::NSFontAttributeName, NSFont::systemFont(size, weight)},
                                     {NSAttributedString::NSForegroundColorAttributeName, color}});
}

// The symbol tinted in the colour: drawn offscreen, then the colour over its pixels only.
std::optional<CGImage> tinted(const NSImage& symbol, const NSColor& color) {
    // Two pixels per point: a symbol of 10 by 12 points gives a bitmap of 20 by 24, which the
    // caller draws back at its size in points.
    constexpr CGFloat kScale = 2;
    const auto w = static_cast<std::size_t>(std::ceil(symbol.size().width * kScale));
    const auto h = static_cast<std::size_t>(std::ceil(symbol.size().height * kScale));
    auto context = CGContext::bitmap(w, h, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    if (!context) return std::nullopt;
    const CGRect all(0, 0, static_cast<CGFloat>(w), static_cast<CGFloat>(h));
    context->draw(symbol.cgImage(), all);
    // Has to follow the drawing of the symbol. This mode keeps the alpha already in the bitmap, so
    // on an empty one the fill would leave nothing.
    context->setBlendMode(CGBlendMode::sourceAtop);
    context->setFillColor(color.cgColor());
    context->fill(all);
    return context->makeImage();
}

// Works on scalars rather than bytes, so a white space character of several bytes is removed
// whole. Text of nothing but white space ends with first equal to last and gives an empty string.
std::string trimmed(std::string_view text) {
    const std::u32string scalars = unicode::toScalars(text);
    std::size_t first = 0, last = scalars.size();
    while (first < last && unicode::isWhitespaceOrNewline(scalars[first])) ++first;
    while (last > first && unicode::isWhitespaceOrNewline(scalars[last - 1])) --last;
    return unicode::fromScalars(std::u32string_view(scalars).substr(first, last - first));
}

// What the key types with or without Shift, trimmed; none when that is empty or holds a
// control character.
std::optional<std::string> usableCharacter(int keyCode, bool shift) {
    const auto typed = ShortcutListener::character(keyCode, shift);
    if (!typed) return std::nullopt;
    std::string text = trimmed(*typed);
    if (text.empty() || unicode::containsControlCharacter(text)) return std::nullopt;
    return text;
}

// A key typing "a" and "A" gets the single legend "A"; one typing "1" and "!" gets "!" above "1"
// when both are asked for, and just "1" for base. Without a usable unshifted character there is no
// legend, whatever Shift would type.
KeyCap::Legend computedLegend(int keyCode, OnboardingKeyboardLegendDetail detail) {
    if (detail == OnboardingKeyboardLegendDetail::none) return KeyCap::NoLegend{};
    const auto base = usableCharacter(keyCode, false);
    if (!base) return KeyCap::NoLegend{};
    const std::string display =
        unicode::isLetterCharacter(unicode::graphemeAt(*base, 0)) ? unicode::uppercased(*base) : *base;
    if (detail == OnboardingKeyboardLegendDetail::baseAndShifted) {
        // Compared with display, not with base: the uppercased letter usually equals the shifted
        // one, and that is what keeps letters from showing twice.
        if (const auto shifted = usableCharacter(keyCode, true); shifted && *shifted != display) {
            return KeyCap::Dual{*shifted, display};
        }
    }
    return KeyCap::Character{display};
}

// The key above Tab by the keyboard type, as the layout type names it: none for JIS or an
// unknown type.
std::optional<int> aboveTabKeyCode() {
    const std::string type = ShortcutListener::keyboardLayoutType();
    if (type == "ANSI") return kVK_ANSI_Grave;
    if (type == "ISO") return kVK_ISO_Section;
    return std::nullopt;
}

}  // namespace

// ---- The row table ----

struct KeySpec {
    // tab and aboveTab mark the two caps that can be highlighted; rebuildKeys remembers them by
    // this role.
    enum class Role { plain, tab, aboveTab };
    // The width includes the gap to the next key, which rebuildKeys takes off again.
    CGFloat units = 1;
    KeyCap::Legend legend = KeyCap::NoLegend{};
    Alignment alignment = Alignment::center;
    Role role = Role::plain;
    bool showsCapsLockLED = false;
    // When set, the legend comes from the keyboard layout at each rebuild and replaces the one
    // given above.
    std::optional<int> keyCode;
};

// heightFactor scales the common row height; the keys run from left to right.
struct RowSpec {
    CGFloat heightFactor = 1;
    std::vector<KeySpec> keys;
};

struct KeyboardView::RowTable {
    std::vector<RowSpec> rows;
};

namespace {

KeySpec key(CGFloat units, KeyCap::Legend legend, Alignment alignment = Alignment::center) {
    return KeySpec{units, std::move(legend), alignment, KeySpec::Role::plain, false, std::nullopt};
}

// Adds keys one unit wide, in the order given. The codes name positions on the keyboard, so their
// legends wait for rebuildKeys, which knows the layout.
void appendKeyCodes(std::vector<KeySpec>& keys, std::initializer_list<int> codes) {
    for (const int code : codes)
        keys.push_back(KeySpec{1, KeyCap::NoLegend{}, Alignment::center, KeySpec::Role::plain, false, code});
}

}  // namespace

// The widths of each row add up to 14.5 units, the number rebuildKeys divides the view's width by.
// The number row, for example, is 1 + 12 + 1.5. A changed width has to be made up elsewhere in its
// row, or the right edge becomes ragged.
std::shared_ptr<const KeyboardView::RowTable> KeyboardView::makeRowTable(std::string_view keyboardLayoutType) {
    using G = KeyCap::Glyph;
    using S = KeyCap::Symbol;
    auto table = std::make_shared<RowTable>();
    auto& rows = table->rows;

    RowSpec function{0.6, {key(1.5, KeyCap::Text{"esc"}, Alignment::bottomLeft)}};
    for (const char* name : {"sun.min.fill", "sun.max.fill", "rectangle.3.group", "magnifyingglass", "mic.fill",
                             "moon.fill", "backward.fill", "playpause.fill", "forward.fill", "speaker.slash.fill",
                             "speaker.wave.1.fill", "speaker.wave.3.fill"}) {
        function.keys.push_back(key(1, S{name}));
    }
    function.keys.push_back(key(1, KeyCap::NoLegend{}));
    rows.push_back(std::move(function));

    // No key code here: the code of this key depends on the keyboard type and is looked up in
    // rebuildKeys.
    RowSpec numbers{1, {KeySpec{1, KeyCap::NoLegend{}, Alignment::center, KeySpec::Role::aboveTab, false, {}}}};
    // In order of position, not of number: virtual key codes do not rise steadily along a row, as
    // 23 before 22 shows.
    appendKeyCodes(numbers.keys, {18, 19, 20, 21, 23, 22, 26, 28, 25, 29, 27, 24});
    numbers.keys.push_back(key(1.5, G{"⌫"}, Alignment::bottomRight));
    rows.push_back(std::move(numbers));

    RowSpec tab{1, {KeySpec{1.5, G{"⇥"}, Alignment::bottomLeft, KeySpec::Role::tab, false, {}}}};
    appendKeyCodes(tab.keys, {12, 13, 14, 15, 17, 16, 32, 34, 31, 35, 33, 30, 42});
    rows.push_back(std::move(tab));

    // The true turns on the small lamp of the Caps Lock key.
    RowSpec home{1, {KeySpec{1.75, G{"⇪"}, Alignment::bottomLeft, KeySpec::Role::plain, true, {}}}};
    appendKeyCodes(home.keys, {0, 1, 2, 3, 5, 4, 38, 40, 37, 41, 39});
    home.keys.push_back(key(1.75, G{"⏎"}, Alignment::bottomRight));
    rows.push_back(std::move(home));

    RowSpec shift{1, {}};
    // ISO splits the 2.25 units of the left Shift into a Shift of 1.25 and one more key, so the
    // row keeps its width. Code 50 is the grave key, which ANSI keyboards have above Tab instead.
    if (keyboardLayoutType == "ISO") {
        shift.keys.push_back(key(1.25, G{"⇧"}, Alignment::bottomLeft));
        appendKeyCodes(shift.keys, {50});
    } else {
        shift.keys.push_back(key(2.25, G{"⇧"}, Alignment::bottomLeft));
    }
    appendKeyCodes(shift.keys, {6, 7, 8, 9, 11, 45, 46, 43, 47, 44});
    shift.keys.push_back(key(2.25, G{"⇧"}, Alignment::bottomRight));
    rows.push_back(std::move(shift));

    // The blank keys are the wide one of 5 units and the last one of 3, which fills the row up to
    // 14.5.
    rows.push_back(
        RowSpec{1,
                {key(1, S{"globe"}), key(1, G{"⌃"}), key(1, G{"⌥"}), key(1.25, G{"⌘"}), key(5, KeyCap::NoLegend{}),
                 key(1.25, G{"⌘"}), key(1, G{"⌥"}), key(3, KeyCap::NoLegend{})}});
    return table;
}

std::shared_ptr<const KeyboardView::RowTable> KeyboardView::sharedRowTable() {
    // The keyboard type of the first build holds for the rest of the process.
    static const auto table = makeRowTable(ShortcutListener::keyboardLayoutType());
    return table;
}

// ---- KeyboardView ----

KeyboardView::KeyboardView(CGRect frame, std::shared_ptr<const RowTable> rows) : NSView(frame), rows_(std::move(rows)) {
    // Caps exist as soon as the view does. lastKnownSize_ is still zero here, so the first layout
    // at a real size builds them once more.
    rebuildKeys();
}

void KeyboardView::setHighlightMode(HighlightMode mode) {
    highlightMode_ = mode;
    applyHighlightMode();
}

void KeyboardView::setHaloPadding(CGFloat padding) {
    haloPadding_ = padding;
    // The size has not changed, so layout alone would not pick up the new padding.
    rebuildKeys();
}

void KeyboardView::layout() {
    NSView::layout();
    const CGSize size = bounds().size;
    // A layout pass at the same size leaves the caps alone; replacing them would start a running
    // pulse from the beginning.
    if (size.width != lastKnownSize_.width || size.height != lastKnownSize_.height) {
        rebuildKeys();
        lastKnownSize_ = size;
    }
}

void KeyboardView::rebuildKeys() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!rows_) rows_ = sharedRowTable();
    // A list of its own, because removing a view changes the subviews during the loop. It takes
    // out every subview, not only caps.
    const auto existing = subviews();
    for (const auto& view : existing) view->removeFromSuperview();
    // Cleared first, so that a table without one of these roles does not leave a pointer to a
    // removed cap.
    tabKey_.reset();
    aboveTabKey_.reset();
    setWantsLayer(true);
    layer()->setBackgroundColor(CGColor::srgb(0, 0, 0, 0));

    const CGRect b = bounds();
    // The width alone sets the scale. At 300 points with a padding of 10, u is 20 and the gap 2.2;
    // a key of 1.5 units starts at 10 and is 28 wide, and its neighbour starts at 40.
    const CGFloat u = (b.width() - haloPadding_) / 14.5;
    const CGFloat gap = u * 0.11;
    const OnboardingKeyboardLegendDetail detail = onboardingKeyboardLegendDetailObserver().value();
    // Read anew on each rebuild, while the shift area stays as the table has it.
    const std::optional<int> aboveTab = aboveTabKeyCode();

    // y grows upwards, so rows are placed from the top edge down. The height of the bounds only
    // positions the first row and does not scale the keys.
    CGFloat rowTop = b.maxY() - haloPadding_;
    for (const RowSpec& row : rows_->rows) {
        // With u at 20 a normal row is 18 points high and the function row, at 0.6, is 11.
        const CGFloat rowHeight = std::round(u * 0.92 * row.heightFactor);
        CGFloat offset = 0;
        for (const KeySpec& keyDef : row.keys) {
            const CGRect frame(std::round(u * offset + haloPadding_), std::round(rowTop - rowHeight),
                               std::round(u * keyDef.units - gap), rowHeight);
            auto cap = std::make_shared<KeyCap>(frame);
            KeyCap::Legend legend = keyDef.legend;
            if (keyDef.role == KeySpec::Role::aboveTab) {
                // Without a code the cap keeps the empty legend from the table.
                if (aboveTab) legend = computedLegend(*aboveTab, detail);
            } else if (keyDef.keyCode) {
                legend = computedLegend(*keyDef.keyCode, detail);
            }
            cap->setLegend(std::move(legend));
            cap->setLegendAlignment(keyDef.alignment);
            cap->setShowsCapsLockLED(keyDef.showsCapsLockLED);
            addSubview(cap);
            if (keyDef.role == KeySpec::Role::tab) tabKey_ = cap;
            if (keyDef.role == KeySpec::Role::aboveTab) aboveTabKey_ = cap;
            offset += keyDef.units;
        }
        rowTop -= gap + rowHeight;
    }
    // New caps start at rest, so the stored mode has to reach them here.
    applyHighlightMode();
}

void KeyboardView::applyHighlightMode() {
    // Both caps are told on every call: moving the highlight stops one and starts the other. A cap
    // already in the wanted state ignores the call, so its loop runs on undisturbed.
    if (tabKey_) tabKey_->setPulsating(highlightMode_ == HighlightMode::tabKey);
    if (aboveTabKey_) aboveTabKey_->setPulsating(highlightMode_ == HighlightMode::aboveTabKey);
    // The halo moves with the next draw.
    setNeedsDisplay(true);
}

void KeyboardView::draw(const CGRect& dirtyRect) {
    // A view draws before its subviews, which puts the halo behind the caps.
    NSView::draw(dirtyRect);
    if (highlightMode_ == HighlightMode::none) return;
    // The mode none has returned already, so anything but tabKey means the key above Tab.
    const auto& cap = highlightMode_ == HighlightMode::tabKey ? tabKey_ : aboveTabKey_;
    if (!cap) return;
    const CGRect f = cap->frame();
    const CGPoint centre{f.midX(), f.midY()};
    const CGFloat a = isDark(*this) ? 0.32 : 0.16;
    const NSColor accent = NSColor::controlAccentColor();
    // Most of the fading happens in the inner 45 percent: in the dark look the alpha falls from
    // 0.32 to about 0.06 there, then slowly to 0 at the rim.
    const auto halo = NSGradient::make(
        {accent.withAlphaComponent(a), accent.withAlphaComponent(a * 0.19), accent.withAlphaComponent(0)},
        {0, 0.45, 1});
    // The radius is 1.15 times the cap's width, so the halo shows well beyond the cap;
    // haloPadding_ gives it room at the left and the top.
    if (halo) halo->draw(centre, 0, centre, f.width() * 1.15, drawsBeforeStartLocation);
}

// ---- KeyCap ----

KeyCap::KeyCap(CGRect frame) : NSView(frame) {
    // The pulse acts on the layer's shadow and transform, so the cap needs a layer, and one that
    // does not cut the glow off at its bounds.
    setWantsLayer(true);
    layer()->setMasksToBounds(false);
    setNeedsDisplay(true);
}

void KeyCap::setLegend(Legend legend) {
    legend_ = std::move(legend);
    setNeedsDisplay(true);
}

void KeyCap::setLegendAlignment(LegendAlignment alignment) {
    legendAlignment_ = alignment;
    setNeedsDisplay(true);
}

void KeyCap::setShowsCapsLockLED(bool shows) {
    showsCapsLockLED_ = shows;
    setNeedsDisplay(true);
}

void KeyCap::setPulsating(bool pulsating) {
    // Repeating the current state must do nothing: true would restart the loop, and false would
    // play the way back on a cap at rest.
    if (pulsating == isPulsating_) return;
    isPulsating_ = pulsating;
    // The pulsating cap has its own palette, so its picture changes as well as its layer.
    setNeedsDisplay(true);
    updatePulsation();
}

// The values are given by position in the field order of Palette: side, face top, face bottom,
// outer stroke, top highlight, legend, contact shadow, gloss. Pulsation is tested before the
// appearance, so a highlighted cap takes accent colours in both looks, with only the stroke and
// the shadow differing.
KeyCap::Palette KeyCap::palette() const {
    const bool dark = isDark(*this);
    if (isPulsating_) {
        return Palette{accentBlended(0.55, black(1)),
                       accentBlended(0.25, white(1)),
                       accentBlended(0.2, black(1)),
                       black(dark ? 0.55 : 0.25),
                       white(0.25),
                       white(1),
                       black(dark ? 0.4 : 0.2),
                       0.12};
    }
    if (dark) {
        return Palette{rgb(0.085, 0.085, 0.1),
                       rgb(0.225, 0.225, 0.244),
                       rgb(0.175, 0.175, 0.191),
                       black(0.55),
                       white(0.18),
                       white(0.62),
                       black(0.45),
                       0.06};
    }
    return Palette{rgb(0.745, 0.76, 0.788),
                   rgb(0.98, 0.984, 0.988),
                   rgb(0.929, 0.937, 0.949),
                   rgb(0.776, 0.792, 0.82),
                   white(0.9),
                   rgb(0.42, 0.439, 0.459),
                   black(0.12),
                   0};
}

void KeyCap::draw(const CGRect& dirtyRect) {
    NSView::draw(dirtyRect);
    const auto current = NSGraphicsContext::current();
    if (!current) return;
    CGContext& context = current->cgContext();
    const Palette p = palette();
    const CGRect b = bounds();
    // The corner radius grows with the key up to 7 points, reached at a height of about 32.
    const CGFloat r = std::min<CGFloat>(b.height() * 0.22, 7);
    // Inset so that the strokes and shadows fit. The left edge at 0.5 keeps a one-point stroke
    // inside the bounds, and the lower shadow, moved down by 1.5, ends exactly at 0.
    const CGRect cap(0.5, 1.5, b.width() - 1, b.height() - 2);

    // Two soft contact shadows under the cap.
    const CGFloat shadowAlpha = p.contactShadow.alphaComponent();
    // The further shadow is the fainter one. Both come before the side colour, which covers all
    // but their lower rims.
    fillRounded(context, cap.offsetBy(0, -1.5), r, p.contactShadow.withAlphaComponent(shadowAlpha * 0.35));
    fillRounded(context, cap.offsetBy(0, -0.75), r, p.contactShadow.withAlphaComponent(shadowAlpha * 0.65));
    fillRounded(context, cap, r, p.side);

    // Thickness of the visible front edge. A cap 18 points high gets the minimum of 1.5, so its
    // face runs from 3 to 16.5 and the side colour shows below it and, one point wide, around the
    // rest.
    const CGFloat t = std::max<CGFloat>(b.height() * 0.045, 1.5);
    const CGRect face(cap.minX() + 1, cap.minY() + t, cap.width() - 2, cap.height() - t - 1);
    const CGFloat faceRadius = std::max<CGFloat>(r - 1.5, 2);
    const CGPath facePath = CGPath::roundedRect(face, faceRadius, faceRadius);
    // At 90 degrees the gradient runs upwards, hence the bottom colour first.
    NSGradient(p.faceBottom, p.faceTop).draw(facePath, 90);

    context.saveGState();
    context.beginPath();
    context.addPath(facePath);
    // The gloss and the highlight are plain rectangles; the clip holds them inside the rounded
    // corners. It has to be lifted again before the outline, which lies outside the face.
    context.clip(CGPathFillRule::winding);
    if (p.glossAlpha > 0) {
        // Covers the upper 45 percent of the face, from clear to the gloss alpha at the top.
        NSGradient(white(0), white(p.glossAlpha))
            .draw(CGRect(face.minX(), face.minY() + face.height() * 0.55, face.width(), face.height() * 0.45), 90);
    }
    context.setBlendMode(CGBlendMode::normal);
    context.setFillColor(p.topHighlight.cgColor());
    context.fill(CGRect(face.minX(), face.maxY() - 1, face.width(), 1));
    context.restoreGState();

    strokeRounded(context, cap, r, p.outerStroke);
    // A second, lighter ring half a point inside the outline, only on the highlighted cap.
    if (isPulsating_) {
        strokeRounded(context, cap.insetBy(0.5, 0.5), r - 0.5, accentBlended(0.45, white(1)).withAlphaComponent(0.9));
    }
    drawLegend(face, p);
    if (showsCapsLockLED_) {
        // A dot near the upper left corner of the face, clear of the legend at the bottom. Its
        // faint legend colour is the same whatever the state of Caps Lock.
        const CGFloat d = std::max<CGFloat>(b.height() * 0.07, 2.5);
        const CGRect led(face.minX() + b.height() * 0.14, face.maxY() - b.height() * 0.16 - d, d, d);
        context.setFillColor(p.legend.withAlphaComponent(0.35).cgColor());
        context.beginPath();
        context.addEllipse(led);
        context.fillPath();
    }
}

void KeyCap::drawLegend(const CGRect& face, const Palette& palette) const {
    const CGFloat h = bounds().height();
    const CGFloat m = std::max<CGFloat>(h * 0.13, 4);
    // Gives the lower left corner for the text. Only words, glyphs and single characters go
    // through it; pairs and symbols are centred whatever the alignment.
    const auto place = [&](const NSAttributedString& text) {
        const CGSize size = text.size();
        switch (legendAlignment_) {
            case LegendAlignment::center:
                return CGPoint{face.midX() - size.width / 2, face.midY() - size.height / 2};
            case LegendAlignment::bottomLeft:
                return CGPoint{face.minX() + m, face.minY() + m * 0.6};
            case LegendAlignment::bottomRight:
                return CGPoint{face.maxX() - m - size.width, face.minY() + m * 0.6};
        }
        // Reached only by a value outside the enum.
        return CGPoint{face.minX(), face.minY()};
    };
    const auto drawPlaced = [&](const std::string& string, CGFloat size, NSFont::Weight weight) {
        const NSAttributedString text = legendString(string, size, weight, palette.legend);
        text.draw(place(text));
    };
    // NoLegend has no branch and so draws nothing. A type newly added to Legend would compile and
    // stay just as invisible until it gets a branch here.
    std::visit(
        [&](const auto& legend) {
            using L = std::decay_t<decltype(legend)>;
            if constexpr (std::is_same_v<L, Text>) {
                // The lower limits keep small keys readable: at a height of 18 the factor would
                // give 5.4 points, and 8 is used.
                drawPlaced(legend.text, std::max<CGFloat>(h * 0.3, 8), NSFont::Weight::medium());
            } else if constexpr (std::is_same_v<L, Glyph>) {
                drawPlaced(legend.glyph, std::max<CGFloat>(h * 0.3, 9), NSFont::Weight::regular());
            } else if constexpr (std::is_same_v<L, Character>) {
                drawPlaced(legend.character, std::max<CGFloat>(h * 0.32, 9), NSFont::Weight::regular());
            } else if constexpr (std::is_same_v<L, Dual>) {
                const CGFloat size = std::max<CGFloat>(h * 0.25, 8);
                const auto centred = [&](const std::string& string, CGFloat centreY) {
                    const NSAttributedString text =
                        legendString(string, size, NSFont::Weight::regular(), palette.legend);
                    const CGSize s = text.size();
                    text.draw(CGPoint{face.midX() - s.width / 2, centreY - s.height / 2});
                };
                // Two lines placed by their centres, the shifted character in the upper part of
                // the face and the base one in the lower.
                centred(legend.shifted, face.minY() + face.height() * 0.68);
                centred(legend.base, face.minY() + face.height() * 0.3);
            } else if constexpr (std::is_same_v<L, Symbol>) {
                const auto symbol = NSImage::systemSymbol(legend.name);
                if (!symbol) return;  // a name the system does not know draws nothing
                const NSImage sized =
                    symbol->withSymbolConfiguration(std::max<CGFloat>(h * 0.34, 7), NSFont::Weight::medium());
                // The tinted bitmap has twice the pixels, so the rectangle below takes its size
                // from the symbol in points.
                const auto image = tinted(sized, palette.legend);
                const auto current = NSGraphicsContext::current();
                if (!image || !current) return;
                const CGSize s = sized.size();
                CGContext& context = current->cgContext();
                context.saveGState();
                context.setBlendMode(CGBlendMode::normal);
                context.draw(*image, CGRect(face.midX() - s.width / 2, face.midY() - s.height / 2, s.width, s.height));
                context.restoreGState();
            }
        },
        legend_);
}

// Reads the new state, so setPulsating has to store it before calling.
void KeyCap::updatePulsation() {
    const auto& l = layer();
    if (!l) return;
    l->setMasksToBounds(false);
    const auto timing = CAMediaTimingFunction{CAMediaTimingFunction::Name::easeInEaseOut};
    if (isPulsating_) {
        // These are the layer's lasting values. The radius animation only leads up to 12 once;
        // when it is removed, the glow stays at that radius.
        l->setShadowColor(NSColor::controlAccentColor().cgColor());
        l->setShadowOffset(CGSize{0, 0});
        l->setShadowRadius(12);
        l->setShadowOpacity(0.4F);
        CABasicAnimation radius("shadowRadius");
        radius.fromValue = 0.0;
        radius.toValue = 12.0;
        radius.duration = 0.7;
        radius.timingFunction = timing;
        radius.isRemovedOnCompletion = true;
        l->addAnimation(radius, "shadowRadiusAnimation");
        CABasicAnimation glow("shadowOpacity");
        glow.fromValue = 0.4;
        glow.toValue = 0.9;
        CABasicAnimation scale("transform.scale");
        scale.fromValue = 1.0;
        scale.toValue = 1.05;
        CAAnimationGroup loop;
        loop.animations = {glow, scale};
        loop.duration = 0.7;
        // Each pass takes 0.7 seconds and is then played backwards, so a full beat lasts 1.4
        // seconds. With the endless repeat count the loop goes on until its animation is removed.
        loop.autoreverses = true;
        loop.repeatCount = HUGE_VALF;
        loop.timingFunction = timing;
        l->addAnimation(loop, "glowAndScaleAnimation");
        return;
    }
    // Back from wherever the loop stands now.
    const auto shown = [&](std::string_view keyPath) { return std::get<double>(*l->presentationValue(keyPath)); };
    CABasicAnimation glow("shadowOpacity");
    // The values on screen have to be read before the animations are removed below. Afterwards the
    // layer would show its own opacity of 0.4 and full size, and the way back would begin with a
    // jump.
    glow.fromValue = shown("shadowOpacity");
    glow.toValue = 0.0;
    CABasicAnimation scale("transform.scale");
    scale.fromValue = shown("transform.scale");
    scale.toValue = 1.0;
    CAAnimationGroup back;
    back.animations = {glow, scale};
    back.duration = 0.7;
    back.timingFunction = timing;
    back.isRemovedOnCompletion = true;
    back.fillMode = CAAnimation::FillMode::forwards;
    l->removeAllAnimations();
    l->addAnimation(back, "reverseAnimation");
    // The resting values go to the layer itself, so that it stays dark and unscaled once the
    // closing animation is gone.
    l->setShadowOpacity(0);
    l->setTransform(CGAffineTransform::identity());
}

}  // namespace quillet
