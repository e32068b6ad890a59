// NSWindowController: owns one window and shows or closes it. In this form it records whether
// its window is shown; the window, when set, is ordered out at the close. Main thread.
#pragma once

#include <memory>

namespace quillet {

class NSWindow;

class NSWindowController {
public:
    virtual ~NSWindowController() = default;

    std::shared_ptr<NSWindow> window;

    virtual void showWindow(const void* sender);
    virtual void close();
    bool isWindowShown() const { return shown_; }

private:
    bool shown_ = false;
};

}  // namespace quillet
