/*
 * Connects the URL commands to the support, restore and analytics code through process-wide slots,
 * each a function-local static made on first use. The slots are read at each call, so a newly
 * installed service or sink is used from the next command on. The delegate has no slot here and is
 * looked up from NSApplication every time.
 */
#include "preferences/urlcommands/url_command_services.h"

#include "analytics/analytics_wrapper.h"
#include "foundation/installed.h"
#include "foundation/locked.h"
#include "platform/appkit/ns_application.h"

namespace quillet {

namespace {

Installed<SupportRequestService>& supportSlot() {
    static Installed<SupportRequestService> slot;
    return slot;
}
Installed<CloudRestoreService>& restoreSlot() {
    static Installed<CloudRestoreService> slot;
    return slot;
}
// Through the analytics entry point, at a sample rate of 1.0 and without flags.
void sendToAnalytics(std::string_view name, const URLCommandEvents::Attributes& attributes) {
    AnalyticsAttributes converted;
    for (const auto& [key, value] : attributes) converted.emplace(key, AnalyticsValue(value));
    AnalyticsWrapper::logEvent(name, converted, AnalyticsWrapper::Flags(), AnalyticsWrapper::SF(1.0));
}

Locked<URLCommandEvents::Sink>& eventSlot() {
    static Locked<URLCommandEvents::Sink> slot{URLCommandEvents::Sink(&sendToAnalytics)};
    return slot;
}

}  // namespace

std::shared_ptr<AppDelegateCommands> AppDelegateCommands::current() {
    // Null both when no delegate is set and when its class does not derive from
    // AppDelegateCommands.
    return std::dynamic_pointer_cast<AppDelegateCommands>(NSApplication::shared().delegate());
}

std::shared_ptr<SupportRequestService> SupportRequestService::installed() { return supportSlot().get(); }
void SupportRequestService::install(std::shared_ptr<SupportRequestService> service) {
    supportSlot().install(std::move(service));
}

std::shared_ptr<CloudRestoreService> CloudRestoreService::installed() { return restoreSlot().get(); }
void CloudRestoreService::install(std::shared_ptr<CloudRestoreService> service) {
    restoreSlot().install(std::move(service));
}

void URLCommandEvents::log(std::string_view name, const Attributes& attributes) {
    // An empty sink tests false and the event is dropped; calling it would throw
    // std::bad_function_call.
    if (auto sink = eventSlot().value()) sink(name, attributes);
}

URLCommandEvents::Sink URLCommandEvents::install(Sink sink) { return eventSlot().exchange(std::move(sink)); }

}  // namespace quillet
