/*
 * Tears down representables and marks the slots and records a pass reaches, so that they stay.
 */
#include "platform/swiftui/host/materialised_views.h"

namespace quillet {

void dismantle(RepresentedView& represented) {
    if (represented.view && represented.dismantle) represented.dismantle(*represented.view, represented.coordinator);
    if (represented.view) represented.view->removeFromSuperview();
    represented.coordinator.reset();
}

std::shared_ptr<RepresentedView>& MaterialisedViews::represented(const std::string& identity) {
    auto& slot = represented_[identity];
    seen_.insert(&slot);
    // Uses find rather than operator[], so a representable without a view gains no empty record.
    if (const auto it = records_.find(identity); it != records_.end()) seen_.insert(&it->second);
    return slot;
}

}  // namespace quillet
