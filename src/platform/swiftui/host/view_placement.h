// Puts a pass's window views where the layout places their elements. Main thread only.
#pragma once

#include "platform/geometry.h"
#include "platform/swiftui/layout/proposal_layout.h"

namespace quillet {

// Places the element's views; `r` is in the coordinates of the container view its views are in.
void placeViews(HostedElement& e, CGRect r);

}  // namespace quillet
