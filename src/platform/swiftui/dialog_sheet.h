// The sheet a host shows for a presented confirmation dialog: a light veil over the window's
// content and, at its top, a panel with the title, the message and the buttons.
#pragma once

#include <vector>

#include "platform/swiftui/declarative_views.h"
#include "platform/swiftui/view_node.h"

namespace quillet {

// The dialog's buttons as shown, in order, with a Cancel button added at the end when none has
// the cancel role; each sets the dialog's flag back to false, then runs its action.
std::vector<DialogButton> dialogButtons(const DialogSpec& dialog);

AnyView dialogSheet(const DialogSpec& dialog);

}  // namespace quillet
