// KeyboardView and KeyCap: a laptop keyboard drawn in code for the onboarding's Tab-key
// demonstration. Six rows of caps laid out from a fixed table of widths in key units, the
// left-shift area of the Mac's keyboard type, character legends from the current keyboard
// layout, light and dark key colours, and a pulsing accent-coloured highlight with a radial halo
// behind the highlighted key. The view is not flipped: y grows upwards. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_view.h"
#include "preferences/preference_observer.h"
#include "preferences/user_defaults_object_type.h"

namespace quillet {

// How many legends the character keys show.
enum class OnboardingKeyboardLegendDetail { none, base, baseAndShifted };

template <>
struct UserDefaultsRawRepresentable<OnboardingKeyboardLegendDetail> {
    static constexpr std::array rawValues{std::pair{OnboardingKeyboardLegendDetail::none, "none"},
                                          std::pair{OnboardingKeyboardLegendDetail::base, "base"},
                                          std::pair{OnboardingKeyboardLegendDetail::baseAndShifted, "baseAndShifted"}};
};

// The shared observer of the setting on the main preferences; default baseAndShifted.
PreferenceObserver<OnboardingKeyboardLegendDetail>& onboardingKeyboardLegendDetailObserver();

class KeyCap : public NSView {
public:
    enum class LegendAlignment { center, bottomLeft, bottomRight };

    struct Text {
        std::string text;  // a word such as "esc"
        friend bool operator==(const Text&, const Text&) = default;
    };
    struct Glyph {
        std::string glyph;  // one symbol character such as "⇥"
        friend bool operator==(const Glyph&, const Glyph&) = default;
    };
    struct Symbol {
        std::string name;  // a system symbol image
        friend bool operator==(const Symbol&, const Symbol&) = default;
    };
    struct Character {
        std::string character;  // from the keyboard layout
        friend bool operator==(const Character&, const Character&) = default;
    };
    struct Dual {
        std::string shifted;  // drawn above base
        std::string base;
        friend bool operator==(const Dual&, const Dual&) = default;
    };
    struct NoLegend {
        friend bool operator==(const NoLegend&, const NoLegend&) = default;
    };
    using Legend = std::variant<Text, Glyph, Symbol, Character, Dual, NoLegend>;

    // The colours of one look of a cap.
    struct Palette {
        NSColor side;
        NSColor faceTop;
        NSColor faceBottom;
        NSColor outerStroke;
        NSColor topHighlight;
        NSColor legend;
        NSColor contactShadow;
        CGFloat glossAlpha = 0;
    };

    explicit KeyCap(CGRect frame = CGRect::zero());

    const Legend& legend() const { return legend_; }
    void setLegend(Legend legend);
    LegendAlignment legendAlignment() const { return legendAlignment_; }
    void setLegendAlignment(LegendAlignment alignment);
    bool showsCapsLockLED() const { return showsCapsLockLED_; }
    void setShowsCapsLockLED(bool shows);
    // A change starts the glow-and-scale loop or runs it back.
    bool isPulsating() const { return isPulsating_; }
    void setPulsating(bool pulsating);

    // From the effective appearance and whether the cap pulsates.
    Palette palette() const;

    void draw(const CGRect& dirtyRect) override;
    void viewDidChangeEffectiveAppearance() override { setNeedsDisplay(true); }

private:
    void drawLegend(const CGRect& face, const Palette& palette) const;
    void updatePulsation();

    Legend legend_ = NoLegend{};
    LegendAlignment legendAlignment_ = LegendAlignment::center;
    bool showsCapsLockLED_ = false;
    bool isPulsating_ = false;
};

class KeyboardView : public NSView {
public:
    enum class HighlightMode { none, tabKey, aboveTabKey };

    // The fixed table of rows and keys (the shift area chosen from a keyboard layout type);
    // made once per process on first use unless a test hands one in.
    struct RowTable;
    static std::shared_ptr<const RowTable> sharedRowTable();
    static std::shared_ptr<const RowTable> makeRowTable(std::string_view keyboardLayoutType);

    explicit KeyboardView(CGRect frame = CGRect::zero(), std::shared_ptr<const RowTable> rows = nullptr);

    const std::shared_ptr<KeyCap>& tabKey() const { return tabKey_; }
    const std::shared_ptr<KeyCap>& aboveTabKey() const { return aboveTabKey_; }
    CGSize lastKnownSize() const { return lastKnownSize_; }
    // Setting it applies it at once.
    HighlightMode highlightMode() const { return highlightMode_; }
    void setHighlightMode(HighlightMode mode);
    // Free space left of and above the keys, room for the halo; setting it rebuilds the caps.
    CGFloat haloPadding() const { return haloPadding_; }
    void setHaloPadding(CGFloat padding);

    // Discards every cap and lays them out again for the bounds, re-reading the legend setting
    // and the keyboard type; then re-applies the highlight.
    void rebuildKeys();
    void applyHighlightMode();

    void layout() override;
    void draw(const CGRect& dirtyRect) override;

private:
    std::shared_ptr<const RowTable> rows_;
    std::shared_ptr<KeyCap> tabKey_;
    std::shared_ptr<KeyCap> aboveTabKey_;
    CGSize lastKnownSize_{};
    HighlightMode highlightMode_ = HighlightMode::none;
    CGFloat haloPadding_ = 0;
};

}  // namespace quillet
