/*
 * Delivers posted notifications to observers whose name and sender filters match, either directly
 * on the posting thread or as an executor's job. Filtering happens inside the callback registered
 * with the observer list, which is told of each post.
 */
#include "platform/system/ns_notification_center.h"

#include <memory>
#include <utility>

#include "platform/concurrency/executor.h"

namespace quillet {

NSNotificationCenter& NSNotificationCenter::defaultCenter() {
    // Never destroyed: tokens of process-wide observers may be released during exit.
    static NSNotificationCenter* const center = new NSNotificationCenter();
    return *center;
}

ObserverToken NSNotificationCenter::addObserver(std::optional<std::string> name, const void* object,
                                                const Executor* queue, Block block) {
    auto shared = std::make_shared<const Block>(std::move(block));
    return observers_.add([name = std::move(name), object, queue, shared](const NSNotification& note) {
        if (name && *name != note.name) return;
        if (object && object != note.object) return;
        if (!queue) {
            (*shared)(note);
            return;
        }
        // The job holds its own copy of the notification and a share of the block, so both outlive
        // the post and the observer's token.
        queue->enqueue([shared, note] { (*shared)(note); });
    });
}

void NSNotificationCenter::post(std::string_view name, const void* object, PropertyList::Dictionary userInfo) {
    observers_.notify(NSNotification{std::string(name), object, std::move(userInfo)});
}

}  // namespace quillet
