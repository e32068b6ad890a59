// NSVisualEffectView and NSGlassEffectView: the system's translucent materials behind content.
// Here a material is drawn as a translucent fill of its colour under the view's effective
// appearance (the blur behind it is the window server's business); the glass view exists only
// on platform version 26 and later. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_view.h"

namespace quillet {

class NSVisualEffectView : public NSView {
public:
    // The platform's raw values.
    enum class Material : std::int64_t {
        titlebar = 3,
        selection = 4,
        menu = 5,
        popover = 6,
        sidebar = 7,
        headerView = 10,
        sheet = 11,
        windowBackground = 12,
        hudWindow = 13,
        fullScreenUI = 15,
        toolTip = 17,
        contentBackground = 18,
        underWindowBackground = 21,
        underPageBackground = 22,
    };
    enum class BlendingMode : std::int64_t { behindWindow = 0, withinWindow = 1 };
    enum class State : std::int64_t { followsWindowActiveState = 0, active = 1, inactive = 2 };

    explicit NSVisualEffectView(CGRect frame = CGRect::zero()) : NSView(frame) {}

    Material material() const { return material_; }
    void setMaterial(Material material);
    BlendingMode blendingMode() const { return blendingMode_; }
    void setBlendingMode(BlendingMode mode) { blendingMode_ = mode; }
    State state() const { return state_; }
    void setState(State state) { state_ = state; }

    // The fill a material is drawn with, light or dark.
    static NSColor materialColor(Material material, bool dark);

    void draw(const CGRect& dirtyRect) override;

private:
    Material material_ = Material::windowBackground;
    BlendingMode blendingMode_ = BlendingMode::behindWindow;
    State state_ = State::followsWindowActiveState;
};

class NSGlassEffectView : public NSView {
public:
    enum class Style : std::int64_t { regular = 0, clear = 1 };

    // Whether the platform has the glass view: version 26 or later (ProcessInfo).
    static bool isAvailable();
    // None where the platform has no glass view.
    static std::shared_ptr<NSGlassEffectView> make(CGRect frame = CGRect::zero());

    Style style() const { return style_; }
    void setStyle(Style style);
    CGFloat cornerRadius() const { return cornerRadius_; }
    // Negative or non-finite radii count as 0.
    void setCornerRadius(CGFloat radius);
    // Shown inside the glass, resized with it.
    const std::shared_ptr<NSView>& contentView() const { return contentView_; }
    void setContentView(std::shared_ptr<NSView> view);

    // A light, translucent rounded fill with a thin rim, under the effective appearance.
    void draw(const CGRect& dirtyRect) override;

    struct Private {};
    NSGlassEffectView(Private, CGRect frame) : NSView(frame) {}

private:
    Style style_ = Style::regular;
    CGFloat cornerRadius_ = 0;
    std::shared_ptr<NSView> contentView_;
};

}  // namespace quillet
