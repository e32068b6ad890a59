// NSHostingController: a view controller whose view is an NSHostingView of a declarative root.
// When its window hides, the root's views disappear (their onDisappear actions run and their
// tasks end) and when it shows again they appear afresh; their state stays. It makes its window
// in the default style: titled, closable, miniaturisable and resizable, the content filling the
// whole frame under a hidden, transparent title, kept when closed, sized to the root's ideal
// size and held to its minimum. Main thread only.
#pragma once

#include <memory>

#include "platform/appkit/ns_view_controller.h"
#include "platform/appkit/ns_window.h"
#include "platform/swiftui/declarative_views.h"
#include "platform/swiftui/ns_hosting_view.h"

namespace quillet {

class NSHostingController : public NSViewController {
public:
    explicit NSHostingController(AnyView root);

    // The view, made at once (view() gives the same one).
    const std::shared_ptr<NSHostingView>& hostingView() const { return host_; }

    // The root's least size (its answer to a zero proposal) and its ideal size (to none).
    CGSize minimumSize() const;
    CGSize idealSize() const;

    void loadView() override;
    void viewWillAppear() override;
    void viewDidDisappear() override;

    // A window in the default style for the controller, its content view the hosting view,
    // centred on its screen and not yet shown.
    static std::shared_ptr<NSWindow> makeWindow(const std::shared_ptr<NSHostingController>& controller);

private:
    std::shared_ptr<NSHostingView> host_;
};

}  // namespace quillet
