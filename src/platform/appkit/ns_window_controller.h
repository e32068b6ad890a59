// NSWindowController: owns one window and shows or closes it. The window is made on first use
// (loadWindow, then windowDidLoad once) or set; the controller is its window's next responder.
// Main thread.
#pragma once

#include <memory>

#include "platform/appkit/ns_responder.h"

namespace quillet {

class NSWindow;

class NSWindowController : public NSResponder {
public:
    NSWindowController() = default;
    NSWindowController(const NSWindowController&) = delete;
    NSWindowController& operator=(const NSWindowController&) = delete;
    ~NSWindowController() override;

    // Loads the window the first time; null when loading made none.
    std::shared_ptr<NSWindow> window();
    void setWindow(std::shared_ptr<NSWindow> window);
    bool isWindowLoaded() const { return loaded_; }

    // Makes the window (none by default); windowDidLoad follows once.
    virtual void loadWindow() {}
    virtual void windowDidLoad() {}

    // Loads the window and makes it key and frontmost.
    virtual void showWindow(const void* sender);
    // Closes the window (without asking its delegate).
    virtual void close();
    bool isWindowShown() const { return shown_; }

private:
    std::shared_ptr<NSWindow> window_;
    bool loaded_ = false;
    bool shown_ = false;
};

}  // namespace quillet
