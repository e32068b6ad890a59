/*
 * Hands a dragged item's data to its completion asynchronously and finds the view that takes a
 * drop. The result is settled before the job is queued, so the provider may be gone by the time
 * the completion runs.
 */
#include "platform/appkit/ns_item_provider.h"

#include "platform/concurrency/executor.h"

namespace quillet {

std::shared_ptr<NSItemProvider> NSItemProvider::fileURL(const std::string& absoluteString) {
    return std::make_shared<NSItemProvider>(UTTypeFileURL,
                                            std::vector<std::uint8_t>(absoluteString.begin(), absoluteString.end()));
}

void NSItemProvider::loadItem(const std::string& type, Completion completion) const {
    std::optional<std::vector<std::uint8_t>> item;
    std::optional<std::string> error;
    if (hasItemConformingToTypeIdentifier(type)) {
        item = data_;
    } else {
        error = "The item cannot be loaded as " + type + ".";
    }
    // Exactly one of item and error is set. The completion must hold a function, as it is called
    // without a check.
    globalExecutor().enqueue([completion = std::move(completion), item = std::move(item), error = std::move(error)] {
        completion(item, error);
    });
}

// A match ends the search, so a destination nested inside another is not reached.
NSDraggingDestinationView* NSDraggingDestinationView::find(NSView& view) {
    if (auto* destination = dynamic_cast<NSDraggingDestinationView*>(&view)) return destination;
    for (const auto& child : view.subviews()) {
        if (auto* found = find(*child)) return found;
    }
    return nullptr;
}

}  // namespace quillet
