// UNUserNotificationCenter: the program's notices in the system's notification centre. A
// request carries an identifier, a title and a body and is delivered at once; a newer request
// with the same identifier replaces the older one.
//
// Linux: always authorised; a notice goes to `notify-send` through the process launcher when
// that program is on the path, else nowhere. Tests install a scripted centre.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/concurrency/task.h"

namespace quillet {

enum class UNAuthorizationStatus { notDetermined = 0, denied = 1, authorized = 2, provisional = 3 };

struct UNNotificationContent {
    std::string title;
    std::string body;
    friend bool operator==(const UNNotificationContent&, const UNNotificationContent&) = default;
};

struct UNNotificationRequest {
    std::string identifier;
    UNNotificationContent content;
    friend bool operator==(const UNNotificationRequest&, const UNNotificationRequest&) = default;
};

class UNUserNotificationCenter {
public:
    virtual ~UNUserNotificationCenter() = default;

    virtual Task<UNAuthorizationStatus> authorizationStatus() = 0;
    // Asks for alerts only; true when granted. Throws when the request fails.
    virtual Task<bool> requestAuthorization() = 0;
    // Throws when the request cannot be added.
    virtual Task<void> add(UNNotificationRequest request) = 0;

    // The installed centre, the Linux one by default.
    static std::shared_ptr<UNUserNotificationCenter> current();
    // Returns the previous one; none restores the default.
    static std::shared_ptr<UNUserNotificationCenter> install(std::shared_ptr<UNUserNotificationCenter> center);
};

// A machine's centre in tests: the status and the answer to a request are scripted, and what
// is shown is kept, one notice per identifier, with every delivery in order.
class ScriptedUserNotificationCenter final : public UNUserNotificationCenter {
public:
    struct Script {
        UNAuthorizationStatus status = UNAuthorizationStatus::authorized;
        // The answer to a request while not determined; none: the request throws.
        std::optional<bool> grants = true;
        // Adding throws.
        bool addFails = false;
    };

    Task<UNAuthorizationStatus> authorizationStatus() override;
    Task<bool> requestAuthorization() override;
    Task<void> add(UNNotificationRequest request) override;

    void setScript(Script script);
    // The notices shown now: a newer one replaced any with its identifier.
    std::vector<UNNotificationRequest> shown() const;
    std::vector<UNNotificationRequest> deliveries() const;
    int authorizationRequests() const;

private:
    mutable std::mutex mutex_;
    Script script_;
    std::vector<UNNotificationRequest> shown_;
    std::vector<UNNotificationRequest> deliveries_;
    int authorizationRequests_ = 0;
};

}  // namespace quillet
