/*
 * Offers an address to the environment's handlers before the workspace, and turns an observed
 * object's announcements into passes of the host.
 */
#include "platform/swiftui/view_context.h"

#include "platform/appkit/ns_workspace.h"
#include "platform/concurrency/executor.h"
#include "platform/net/url.h"

namespace quillet {

void EnvironmentValues::openURL(const std::string& url) const {
    for (const auto& handler : openURLHandlers) {
        if (handler && handler(url) == OpenURLAction::Result::handled) return;
    }
    // The system opens only a well-formed absolute address.
    const auto parsed = URL::string(url, false);
    if (!parsed || !parsed->scheme() || parsed->scheme()->empty()) return;
    NSWorkspace::shared().openURL(*parsed);
}

void ViewContext::observe(const ObservableObject& object) {
    auto& slot = storage_.subscriptions[&object];
    // A body evaluated again finds its slot filled, so one announcement does not ask several
    // times.
    if (slot) return;
    std::weak_ptr<HostInvalidator> host = host_;
    slot = std::make_shared<AnyCancellable>(object.objectWillChange().sink([host] {
        if (mainQueue().isCurrent()) {
            if (auto h = host.lock()) h->setNeedsUpdate();
            return;
        }
        // The host is locked only on the main queue; one gone by then is skipped.
        mainQueue().enqueue([host] {
            if (auto h = host.lock()) h->setNeedsUpdate();
        });
    }));
}

}  // namespace quillet
