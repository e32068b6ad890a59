#include "preferences/urlcommands/url_command_services.h"

#include <mutex>

#include "analytics/analytics_wrapper.h"
#include "platform/appkit/ns_application.h"

namespace quillet {

namespace {

template <class T>
struct Slot {
    std::mutex mutex;
    T value;

    T get() {
        std::lock_guard lock(mutex);
        return value;
    }
    T exchange(T next) {
        std::lock_guard lock(mutex);
        std::swap(value, next);
        return next;
    }
};

Slot<std::shared_ptr<SupportRequestService>>& supportSlot() {
    static Slot<std::shared_ptr<SupportRequestService>> slot;
    return slot;
}
Slot<std::shared_ptr<CloudRestoreService>>& restoreSlot() {
    static Slot<std::shared_ptr<CloudRestoreService>> slot;
    return slot;
}
// Through the analytics entry point, at a sample rate of 1.0 and without flags.
void sendToAnalytics(std::string_view name, const URLCommandEvents::Attributes& attributes) {
    AnalyticsAttributes converted;
    for (const auto& [key, value] : attributes) converted.emplace(key, AnalyticsValue(value));
    AnalyticsWrapper::logEvent(name, converted, AnalyticsWrapper::Flags(), AnalyticsWrapper::SF(1.0));
}

Slot<URLCommandEvents::Sink>& eventSlot() {
    static Slot<URLCommandEvents::Sink> slot{.mutex = {}, .value = &sendToAnalytics};
    return slot;
}

}  // namespace

std::shared_ptr<AppDelegateCommands> AppDelegateCommands::current() {
    return std::dynamic_pointer_cast<AppDelegateCommands>(NSApplication::shared().delegate());
}

std::shared_ptr<SupportRequestService> SupportRequestService::installed() { return supportSlot().get(); }
void SupportRequestService::install(std::shared_ptr<SupportRequestService> service) {
    supportSlot().exchange(std::move(service));
}

std::shared_ptr<CloudRestoreService> CloudRestoreService::installed() { return restoreSlot().get(); }
void CloudRestoreService::install(std::shared_ptr<CloudRestoreService> service) {
    restoreSlot().exchange(std::move(service));
}

void URLCommandEvents::log(std::string_view name, const Attributes& attributes) {
    if (auto sink = eventSlot().get()) sink(name, attributes);
}

URLCommandEvents::Sink URLCommandEvents::install(Sink sink) { return eventSlot().exchange(std::move(sink)); }

}  // namespace quillet
