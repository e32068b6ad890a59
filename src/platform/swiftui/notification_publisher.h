// The default notification centre's notifications as a publisher: each one of that name (and
// sender, when given) is delivered on the main queue while the subscription lasts.
#pragma once

#include <memory>
#include <string>

#include "platform/swiftui/combine.h"
#include "platform/system/ns_notification_center.h"

namespace quillet {

struct NotificationCenter {
    NotificationCenter() = delete;
    static std::shared_ptr<Publisher<NSNotification>> publisher(std::string name, const void* object = nullptr);
};

}  // namespace quillet
