// NSViewController: owns one view, made on first use by loadView. Main thread only.
#pragma once

#include <memory>

#include "platform/appkit/ns_view.h"

namespace quillet {

class NSViewController {
public:
    NSViewController() = default;
    NSViewController(const NSViewController&) = delete;
    NSViewController& operator=(const NSViewController&) = delete;
    virtual ~NSViewController() = default;

    // Loads the view the first time (loadView, then viewDidLoad).
    const std::shared_ptr<NSView>& view();
    void setView(std::shared_ptr<NSView> view);
    bool isViewLoaded() const { return view_ != nullptr; }

    // Makes the view; a plain empty one by default.
    virtual void loadView();
    virtual void viewDidLoad() {}

private:
    std::shared_ptr<NSView> view_;
};

}  // namespace quillet
