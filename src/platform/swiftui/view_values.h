// The plain values the declarative views are made of: alignments, fonts, styles, fills, edges,
// sizes and the contents of controls and presentations. A leaf below the views and their nodes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_font.h"
#include "platform/geometry.h"

namespace quillet {

class AnyView;

enum class HorizontalAlignment { leading, center, trailing };
enum class VerticalAlignment { top, center, bottom, firstTextBaseline };

struct Alignment {
    HorizontalAlignment horizontal = HorizontalAlignment::center;
    VerticalAlignment vertical = VerticalAlignment::center;
    static constexpr Alignment center() { return {}; }
    static constexpr Alignment leading() { return {HorizontalAlignment::leading, VerticalAlignment::center}; }
    static constexpr Alignment trailing() { return {HorizontalAlignment::trailing, VerticalAlignment::center}; }
    static constexpr Alignment top() { return {HorizontalAlignment::center, VerticalAlignment::top}; }
    static constexpr Alignment topLeading() { return {HorizontalAlignment::leading, VerticalAlignment::top}; }
};

// Font::system(size, weight, design) and the text styles at this program's sizes.
struct Font {
    enum class Design { standard, monospaced };
    CGFloat size = 13;
    NSFont::Weight weight = NSFont::Weight::regular();
    Design design = Design::standard;
    bool monospacedDigits = false;

    static Font system(CGFloat size, NSFont::Weight weight = NSFont::Weight::regular(),
                       Design design = Design::standard) {
        return Font{size, weight, design, false};
    }
    static Font body() { return system(13); }
    static Font headline() { return system(13, NSFont::Weight::semibold()); }
    static Font subheadline() { return system(11); }
    static Font caption() { return system(10); }
    static Font title2() { return system(17); }
    Font monospacedDigit() const {
        Font f = *this;
        f.monospacedDigits = true;
        return f;
    }
    Font bold() const {
        Font f = *this;
        f.weight = NSFont::Weight::bold();
        return f;
    }
    Font withWeight(NSFont::Weight w) const {
        Font f = *this;
        f.weight = w;
        return f;
    }
    NSFont nsFont() const;
    friend bool operator==(const Font&, const Font&) = default;
};

// What text and symbols are drawn in: a level of the label colours, a colour, or the tint.
struct ForegroundStyle {
    enum class Kind { primary, secondary, tertiary, color, tint };
    Kind kind = Kind::primary;
    std::optional<NSColor> color;

    static ForegroundStyle primary() { return {}; }
    static ForegroundStyle secondary() { return {Kind::secondary, std::nullopt}; }
    static ForegroundStyle tertiary() { return {Kind::tertiary, std::nullopt}; }
    static ForegroundStyle tint() { return {Kind::tint, std::nullopt}; }
    static ForegroundStyle of(NSColor c) { return {Kind::color, std::move(c)}; }
    // A dynamic colour, resolved when drawn; the tint is the given one, else the accent colour.
    NSColor resolve(const std::optional<NSColor>& tint) const;
    std::string name() const;
};

// A fill: a colour, or the standard gradient of one (blended 15 % with white at the top down
// to the colour at the bottom).
struct Color {
    NSColor color;
    bool isGradient = false;
    explicit Color(NSColor c) : color(std::move(c)) {}
    Color gradient() const {
        Color g = *this;
        g.isGradient = true;
        return g;
    }
    Color opacity(CGFloat alpha) const { return Color(color.withAlphaComponent(color.alphaComponent() * alpha)); }
};

enum class Edge : unsigned {
    top = 1,
    leading = 2,
    bottom = 4,
    trailing = 8,
    horizontal = 10,
    vertical = 5,
    all = 15,
};

enum class ButtonStyle { automatic, bordered, plain, borderless };
enum class ButtonRole { none, destructive, cancel };
enum class ControlSize { regular, small, mini, large };
enum class ColorScheme { light, dark };
enum class FormStyle { automatic, grouped, columns };
enum class ControlActiveState { key, active, inactive };

// The environment's openURL: a handler answers whether it took the link; one that does not
// lets the system open it.
struct OpenURLAction {
    enum class Result { handled, systemAction };
    using Handler = std::function<Result(const std::string& url)>;
};

struct ProposedViewSize {
    std::optional<CGFloat> width;
    std::optional<CGFloat> height;
    static ProposedViewSize unspecified() { return {}; }
    friend bool operator==(const ProposedViewSize&, const ProposedViewSize&) = default;
};

struct FrameLimits {
    std::optional<CGFloat> minWidth = std::nullopt;
    std::optional<CGFloat> idealWidth = std::nullopt;
    std::optional<CGFloat> maxWidth = std::nullopt;
    std::optional<CGFloat> minHeight = std::nullopt;
    std::optional<CGFloat> idealHeight = std::nullopt;
    std::optional<CGFloat> maxHeight = std::nullopt;
    Alignment alignment = Alignment::center();
};

// Whether a presentation shows its title: automatic shows it, as the platform's sheets do.
enum class Visibility { automatic, visible, hidden };
// Where a one-line text that does not fit is cut.
enum class TruncationMode { head, tail, middle };

// A button of a presented dialog or alert: its role decides its place and looks (a cancel
// button is the one Escape presses, a destructive one is drawn in red).
struct DialogButton {
    std::string title;
    ButtonRole role = ButtonRole::none;
    std::function<void()> action;
};
// An alert's buttons are the same: the role decides the place and looks (a cancel button is
// the one Escape presses, a destructive one is drawn in red).
using AlertButton = DialogButton;

struct AlertContent {
    std::string title;
    std::string message;
    std::vector<AlertButton> buttons;
};

struct RoundedRectangle {
    CGFloat cornerRadius = 0;
    bool continuous = true;
    AnyView fill(const Color& color) const;
    AnyView stroke(const Color& color, CGFloat lineWidth = 1) const;
    // Stroked inside its edge: inset by half the line width.
    AnyView strokeBorder(const Color& color, CGFloat lineWidth = 1) const;
};

struct PickerOption {
    std::string title;
    std::int64_t tag;
};
// A run of options under a header (none: no header line); sections after the first are set off
// by a separator. An option may stand in several sections under the same tag.
struct PickerSection {
    std::string header;
    std::vector<PickerOption> options;
};

// A horizontal slider over [lower, upper]; with a step, the values are the steps from the
// lower bound and tick marks show them. Its width is the width proposed.
struct SliderRange {
    double lower = 0;
    double upper = 1;
};

// ---- The custom layout interface ----

// A child as a layout sees it: it can be measured and placed, and carries its identity.
class LayoutSubview {
public:
    LayoutSubview(std::function<CGSize(ProposedViewSize)> measure, std::function<void(CGRect)> place,
                  std::string identity)
        : measure_(std::move(measure)), place_(std::move(place)), identity_(std::move(identity)) {}
    CGSize sizeThatFits(ProposedViewSize proposal) const { return measure_(proposal); }
    // Places the child in the rectangle, in the layout's bounds coordinates (y grows down).
    void place(const CGRect& rect) const { place_(rect); }
    const std::string& identity() const { return identity_; }

private:
    std::function<CGSize(ProposedViewSize)> measure_;
    std::function<void(CGRect)> place_;
    std::string identity_;
};

// A line or area a layout draws itself, in its bounds coordinates.
struct LayoutDecoration {
    CGRect rect;
    NSColor color;
};

class Layout {
public:
    virtual ~Layout() = default;
    virtual CGSize sizeThatFits(ProposedViewSize proposal, const std::vector<LayoutSubview>& subviews) const = 0;
    // Places the subviews in bounds (origin zero) and returns what the layout draws.
    virtual std::vector<LayoutDecoration> placeSubviews(const CGRect& bounds, ProposedViewSize proposal,
                                                        const std::vector<LayoutSubview>& subviews) const = 0;
    virtual const char* name() const = 0;
};

}  // namespace quillet
