// NSWindow: one of this program's windows. In this form it is only shown and ordered out; the
// overlay windows grow it into frames, levels, content views and drawing. Main thread only.
#pragma once

namespace quillet {

class NSWindow {
public:
    NSWindow() = default;
    NSWindow(const NSWindow&) = delete;
    NSWindow& operator=(const NSWindow&) = delete;
    virtual ~NSWindow() = default;

    bool isVisible() const;
    // Shows the window in front of its level.
    void orderFront(const void* sender);
    // Hides the window; an ordered-out window stays and can be shown again.
    void orderOut(const void* sender);

private:
    bool visible_ = false;
};

}  // namespace quillet
