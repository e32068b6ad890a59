// NSNotificationCenter: notifications by name within the process. An observer names the
// notification (none: every one) and the sender (none: any), and gets each on the posting
// thread, synchronously, or enqueued on an executor it names. A block holds what it uses
// weakly, as every callback of the platform layer does: the centre keeps it until the token
// is released (by removeObserver or by destroying it).
//
//   token_ = NSNotificationCenter::defaultCenter().addObserver(
//       NSApplicationWillTerminateNotification, nullptr, nullptr,
//       whileAlive(weak_from_this(), [](Store& self, const NSNotification&) { self.flush(); }));
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/observer_list.h"
#include "platform/property_list.h"

namespace quillet {

class Executor;

struct NSNotification {
    std::string name;
    const void* object = nullptr;  // the sender, compared by address only
    PropertyList::Dictionary userInfo;
};

class NSNotificationCenter {
public:
    using Block = std::function<void(const NSNotification&)>;

    static NSNotificationCenter& defaultCenter();

    // queue: none delivers synchronously on the posting thread; an executor (which must
    // outlive the registration) gets each delivery as a job.
    [[nodiscard]] ObserverToken addObserver(std::optional<std::string> name, const void* object, const Executor* queue,
                                            Block block);
    void removeObserver(ObserverToken& token) { token.release(); }

    // Any thread; the synchronous observers have run when it returns.
    void post(std::string_view name, const void* object = nullptr, PropertyList::Dictionary userInfo = {});

    NSNotificationCenter() = default;
    NSNotificationCenter(const NSNotificationCenter&) = delete;
    NSNotificationCenter& operator=(const NSNotificationCenter&) = delete;

private:
    ObserverList<void(const NSNotification&)> observers_;
};

}  // namespace quillet
