// What the field-tracking signposts say of a completion manager: which of its parts exist.
#pragma once

#include "diagnostics/signposts/field_tracking_signposts.h"

namespace quillet {

class CompletionManager;

// On CompletionManagerActor.
Signposts::CompletionManagerFacts managerFacts(const CompletionManager& manager);

}  // namespace quillet
