// ProgressView(value, total): a linear, determinate progress bar over NSProgressIndicator. It
// takes the width it is offered and its control size's thickness; a value outside 0...total
// is shown at the nearer end.
#pragma once

#include "platform/swiftui/declarative_views.h"

namespace quillet {

AnyView ProgressView(double value, double total = 1.0, ControlSize size = ControlSize::regular);

}  // namespace quillet
