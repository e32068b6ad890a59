// NSButton: a push button, check box or radio button of this program's windows: a title (or
// an attributed title), an optional image, a bezel by the platform's raw style values, a state
// for the toggling types, and a key equivalent. Its intrinsic size is the title's (and image's)
// size plus its bezel's padding, from one table of bezel metrics per control size. Main thread
// only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/appkit/ns_attributed_string.h"
#include "platform/appkit/ns_control.h"
#include "platform/appkit/ns_image.h"

namespace quillet {

class NSButton : public NSControl {
public:
    // The platform's raw values (the newer names alias the same numbers).
    enum class BezelStyle : std::int64_t {
        automatic = 0,
        push = 1,          // "rounded"
        flexiblePush = 2,  // "regularSquare"
        disclosure = 5,
        shadowlessSquare = 6,
        circular = 7,
        texturedSquare = 8,
        helpButton = 9,
        smallSquare = 10,
        toolbar = 11,             // "texturedRounded"
        accessoryBarAction = 12,  // "roundRect"
        accessoryBar = 13,        // "recessed"
        pushDisclosure = 14,      // "roundedDisclosure"
        badge = 15,               // "inline"
        glass = 16,               // version 26 on
    };
    enum class ButtonType : std::int64_t {
        momentaryLight = 0,
        pushOnPushOff = 1,
        toggle = 2,
        switchButton = 3,  // a check box
        radio = 4,
        momentaryChange = 5,
        onOff = 6,
        momentaryPushIn = 7,
        accelerator = 8,
        multiLevelAccelerator = 9,
    };
    enum class StateValue : std::int64_t { mixed = -1, off = 0, on = 1 };
    enum class ImagePosition {
        noImage = 0,
        imageOnly = 1,
        imageLeft = 2,
        imageRight = 3,
        imageBelow = 4,
        imageAbove = 5,
        imageOverlaps = 6,
        imageLeading = 7,
        imageTrailing = 8
    };
    enum class FocusRingType { defaultType = 0, none = 1, exterior = 2 };
    enum class ImageScaling { proportionallyDown = 0, axesIndependently = 1, none = 2, proportionallyUpOrDown = 3 };

    // The padding and height a bezel gives its content.
    struct BezelMetrics {
        CGFloat horizontalPadding;  // each side of the content
        CGFloat heights[4];         // by control size: regular, small, mini, large
        CGFloat cornerRadius;
    };
    static BezelMetrics metrics(BezelStyle style);

    explicit NSButton(CGRect frame = CGRect::zero());
    // NSButton(title:target:action:): a push button with the action.
    static std::shared_ptr<NSButton> withTitle(std::string title, Action action = {});
    // NSButton(checkboxWithTitle:…) and radioButtonWithTitle.
    static std::shared_ptr<NSButton> checkbox(std::string title, Action action = {});
    static std::shared_ptr<NSButton> radioButton(std::string title, Action action = {});

    const std::string& title() const { return title_; }
    // Virtual: a button may show a plain title its own way (as an attributed one).
    virtual void setTitle(std::string title);
    // The title in the button's font and colour unless an attributed one was set. Runs of a set
    // one that name no font are measured and drawn in the button's font.
    NSAttributedString attributedTitle() const;
    void setAttributedTitle(std::optional<NSAttributedString> title);
    // The title is the button's string value.
    std::string stringValue() const override { return title_; }
    void setStringValue(std::string value) override { setTitle(std::move(value)); }

    const std::optional<NSImage>& image() const { return image_; }
    void setImage(std::optional<NSImage> image);
    // How an image larger than the button is fitted (only proportionallyDown and none are
    // drawn differently). The stand-in keeps the image's size unless told.
    ImageScaling imageScaling() const { return imageScaling_; }
    void setImageScaling(ImageScaling scaling);
    ImagePosition imagePosition() const { return imagePosition_; }
    void setImagePosition(ImagePosition position);

    BezelStyle bezelStyle() const { return bezelStyle_; }
    void setBezelStyle(BezelStyle style);
    ButtonType buttonType() const { return buttonType_; }
    void setButtonType(ButtonType type);
    bool isBordered() const { return bordered_; }
    void setBordered(bool bordered);
    StateValue state() const { return state_; }
    void setState(StateValue state);
    // Mixed is only kept when allowed.
    bool allowsMixedState() const { return allowsMixedState_; }
    void setAllowsMixedState(bool allows) { allowsMixedState_ = allows; }

    const std::string& keyEquivalent() const { return keyEquivalent_; }
    void setKeyEquivalent(std::string key) { keyEquivalent_ = std::move(key); }
    std::uint64_t keyEquivalentModifierMask() const { return keyEquivalentModifierMask_; }
    void setKeyEquivalentModifierMask(std::uint64_t mask) { keyEquivalentModifierMask_ = mask; }
    FocusRingType focusRingType() const { return focusRingType_; }
    void setFocusRingType(FocusRingType type) { focusRingType_ = type; }

    // As a click: a toggling type moves its state on (a radio button turns on), then the
    // action runs. Nothing while disabled.
    void performClick();

    CGSize intrinsicContentSize() const override;
    void draw(const CGRect& dirtyRect) override;
    // An enabled, visible button takes a key whose characters (without modifiers) are its key
    // equivalent, with exactly its modifier mask among the device-independent modifiers, and
    // clicks itself.
    bool performKeyEquivalent(const NSEvent& event) override;

protected:
    void clicked() override { performClick(); }

private:
    bool toggles() const;
    bool isCheckOrRadio() const;
    CGSize contentSize() const;
    // The attributed title with the button's font where it names none.
    NSAttributedString shownTitle() const;

    std::string title_;
    std::optional<NSAttributedString> attributedTitle_;
    std::optional<NSImage> image_;
    ImagePosition imagePosition_ = ImagePosition::noImage;
    ImageScaling imageScaling_ = ImageScaling::none;
    BezelStyle bezelStyle_ = BezelStyle::push;
    ButtonType buttonType_ = ButtonType::momentaryPushIn;
    bool bordered_ = true;
    StateValue state_ = StateValue::off;
    bool allowsMixedState_ = false;
    std::string keyEquivalent_;
    std::uint64_t keyEquivalentModifierMask_ = 0;
    FocusRingType focusRingType_ = FocusRingType::defaultType;
};

}  // namespace quillet
