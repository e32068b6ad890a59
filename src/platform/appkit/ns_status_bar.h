// The menu-bar status items: what the program asks of the bar (length, autosave name,
// visibility, the button's image, action and the mouse events that send it). Nothing draws
// them here; the status menu reads the model. Items are kept for the process's life.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillet {

inline constexpr double NSVariableStatusItemLength = -1;
inline constexpr double NSSquareStatusItemLength = -2;

// The event-mask bits a button may send its action on.
inline constexpr std::uint64_t NSEventMaskLeftMouseUp = 1u << 2;
inline constexpr std::uint64_t NSEventMaskRightMouseUp = 1u << 4;

class NSStatusBarButton {
public:
    std::string imageName;
    std::function<void()> action;
    std::uint64_t sendActionOnMask = NSEventMaskLeftMouseUp;

    // A click with the mouse button of that mask bit: the action runs when the mask has it.
    bool performClick(std::uint64_t maskBit) const;
};

class NSStatusItem {
public:
    explicit NSStatusItem(double itemLength) : length(itemLength) {}

    double length;
    std::string autosaveName;
    bool isVisible = true;
    NSStatusBarButton& button() { return button_; }
    const NSStatusBarButton& button() const { return button_; }

private:
    NSStatusBarButton button_;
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
