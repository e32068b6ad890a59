// NotificationToken: removes a block observer from its notification centre when it goes, so
// the observer lives exactly as long as the token's owner keeps the token.
#pragma once

#include "foundation/observer_list.h"
#include "platform/system/ns_notification_center.h"

namespace quillet {

class NotificationToken {
public:
    // Made right after the observer was added to `centre`, which outlives the token.
    NotificationToken(NSNotificationCenter& centre, ObserverToken token)
        : notificationCenter_(centre), token_(std::move(token)) {}
    ~NotificationToken() { notificationCenter_.removeObserver(token_); }
    NotificationToken(const NotificationToken&) = delete;
    NotificationToken& operator=(const NotificationToken&) = delete;

private:
    NSNotificationCenter& notificationCenter_;
    ObserverToken token_;
};

}  // namespace quillet
