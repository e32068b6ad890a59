// The menu-bar status items: what the program asks of the bar (length, autosave name,
// visibility, the button's image, title, dimmed look, action and the mouse events that send
// it), and the menu popped up under an item. Items are kept for the process's life.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/ns_image.h"

namespace quillet {

inline constexpr double NSVariableStatusItemLength = -1;
inline constexpr double NSSquareStatusItemLength = -2;

// The event-mask bits a button may send its action on.
inline constexpr std::uint64_t NSEventMaskLeftMouseUp = 1u << 2;
inline constexpr std::uint64_t NSEventMaskRightMouseUp = 1u << 4;

class NSMenu;

class NSStatusBarButton {
public:
    // Each setter counts as one write, changed or not: the bar redraws the button then.
    const std::optional<NSImage>& image() const { return image_; }
    void setImage(std::optional<NSImage> image);
    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    bool appearsDisabled() const { return appearsDisabled_; }
    void setAppearsDisabled(bool disabled);
    int propertyWrites() const { return propertyWrites_; }

    std::function<void()> action;
    std::uint64_t sendActionOnMask = NSEventMaskLeftMouseUp;

    // A click with the mouse button of that mask bit: the action runs when the mask has it.
    bool performClick(std::uint64_t maskBit) const;

private:
    std::optional<NSImage> image_;
    std::string title_;
    bool appearsDisabled_ = false;
    int propertyWrites_ = 0;
};

class NSStatusItem {
public:
    explicit NSStatusItem(double itemLength) : length(itemLength) {}

    double length;
    std::string autosaveName;
    bool isVisible = true;
    NSStatusBarButton& button() { return button_; }
    const NSStatusBarButton& button() const { return button_; }

    // Shows the menu under the item and blocks until it closes (the person's answer comes
    // through the modal presenter; a chosen item's action has run by then). Main thread.
    void popUpMenu(NSMenu& menu);
    // The menu shown under the item while it is open (the window server draws it); none else.
    const NSMenu* openMenu() const { return openMenu_; }

private:
    NSStatusBarButton button_;
    const NSMenu* openMenu_ = nullptr;
};

class NSStatusBar {
public:
    static NSStatusBar& system();

    std::shared_ptr<NSStatusItem> statusItem(double length);
    std::vector<std::shared_ptr<NSStatusItem>> items() const;

private:
    mutable std::mutex m_;
    std::vector<std::shared_ptr<NSStatusItem>> items_;
};

}  // namespace quillet
