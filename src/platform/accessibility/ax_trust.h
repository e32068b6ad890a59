// Whether this process is a trusted accessibility client, from the installed desktop.
#pragma once

#include "platform/accessibility/accessibility_backend.h"

namespace quillet {

// The option of AXIsProcessTrustedWithOptions that asks the user to grant trust.
inline constexpr const char kAXTrustedCheckOptionPrompt[] = "AXTrustedCheckOptionPrompt";

bool AXIsProcessTrusted();
// With `prompt`, a request for trust is recorded; nobody is asked.
bool AXIsProcessTrustedWithOptions(bool prompt);

}  // namespace quillet
