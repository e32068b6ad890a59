/*
 * Adapts notification centre observers to the publisher interface, registering a separate observer
 * for each sink call.
 */
#include "platform/swiftui/notification_publisher.h"

#include <utility>

#include "platform/concurrency/executor.h"

namespace quillet {

namespace {

class NotificationPublisher final : public Publisher<NSNotification> {
public:
    NotificationPublisher(std::string name, const void* object) : name_(std::move(name)), object_(object) {}

    [[nodiscard]] AnyCancellable sink(ReceiveValue receiveValue) override {
        // The name is copied, not moved, so the same publisher can be subscribed to again.
        return AnyCancellable(
            NSNotificationCenter::defaultCenter().addObserver(name_, object_, &mainQueue(), std::move(receiveValue)));
    }

private:
    std::string name_;
    // A bare address, not owned: holding the publisher does not keep the sender alive.
    const void* object_;
};

}  // namespace

std::shared_ptr<Publisher<NSNotification>> NotificationCenter::publisher(std::string name, const void* object) {
    return std::make_shared<NotificationPublisher>(std::move(name), object);
}

}  // namespace quillet
