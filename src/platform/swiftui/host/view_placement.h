// Puts a pass's window views where the layout places their elements. Main thread only.
#pragma once

#include "platform/geometry.h"
#include "platform/swiftui/layout/proposal_layout.h"

namespace quillet {

// Places the element's views; `r` is in the coordinates of the container view its views are in,
// and so is `visible`, the part of that container that shows.
void placeViews(HostedElement& e, CGRect r, CGRect visible);

}  // namespace quillet
