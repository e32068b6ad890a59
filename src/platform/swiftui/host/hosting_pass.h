// What one pass of a host made: the element tree the layout walks, the window views of each
// container in drawing order, and the sheets of the dialogs and alerts it presents.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/ns_view.h"
#include "platform/swiftui/layout/proposal_layout.h"

namespace quillet {

struct HostingPass {
    std::unique_ptr<HostedElement> root;
    // The views of each container, back to front.
    std::map<NSView*, std::vector<std::shared_ptr<NSView>>> order;
    std::vector<std::string> drawOrder;
    // The sheets of its dialogs and alerts, each placed over the host's bounds.
    std::vector<std::unique_ptr<HostedElement>> sheets;
};

}  // namespace quillet
