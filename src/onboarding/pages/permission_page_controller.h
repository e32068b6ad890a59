// PermissionPageController: a first-run page that asks for one permission. While the
// permission is missing it checks once a second; when the permission arrives while the page is
// shown, the window moves on by itself. A grant while another page is shown only updates the
// state, and the window then steps over the page. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "onboarding/elements/stacked_elements_view_controller.h"
#include "platform/concurrency/timer.h"

namespace quillet {

class PermissionPageController : public StackedElementsViewController {
public:
    ~PermissionPageController() override;

    bool permissionAvailable() const { return available_; }
    bool isPolling() const { return checkTimer_ != nullptr; }

    // One check of the permission, as the timer runs it.
    void checkPermission();

    bool shouldBeSkipped() override { return available_ || probe_(); }
    void didBecomeCurrent() override { isCurrent_ = true; }
    void willResignCurrent() override { isCurrent_ = false; }

protected:
    // The probe never makes the system ask.
    PermissionPageController(StackedElements elements, std::function<bool()> probe);

private:
    std::function<bool()> probe_;
    std::shared_ptr<Timer> checkTimer_;
    bool available_ = false;
    bool isCurrent_ = false;
};

}  // namespace quillet
