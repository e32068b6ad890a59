// NSViewController: owns one view, made on first use by loadView, and hears when it appears in
// a window, disappears and has been laid out. Main thread only.
#pragma once

#include <memory>

#include "platform/appkit/ns_responder.h"
#include "platform/appkit/ns_view.h"

namespace quillet {

class NSViewController : public NSResponder {
public:
    NSViewController() = default;
    NSViewController(const NSViewController&) = delete;
    NSViewController& operator=(const NSViewController&) = delete;
    ~NSViewController() override;

    // Loads the view the first time (loadView, then viewDidLoad).
    const std::shared_ptr<NSView>& view();
    void setView(std::shared_ptr<NSView> view);
    bool isViewLoaded() const { return view_ != nullptr; }

    // Makes the view; a plain empty one by default.
    virtual void loadView();
    virtual void viewDidLoad() {}

    // Around the view's window (or popover) being shown and hidden.
    virtual void viewWillAppear() {}
    virtual void viewDidAppear() {}
    virtual void viewWillDisappear() {}
    virtual void viewDidDisappear() {}
    // After a layout pass placed the view and its layout() ran.
    virtual void viewDidLayout() {}

    // The size a popover or a window made for the controller gives its view; zero: none.
    CGSize preferredContentSize() const { return preferredContentSize_; }
    void setPreferredContentSize(CGSize size) { preferredContentSize_ = size; }

private:
    void adopt(const std::shared_ptr<NSView>& view);

    std::shared_ptr<NSView> view_;
    CGSize preferredContentSize_{0, 0};
};

}  // namespace quillet
