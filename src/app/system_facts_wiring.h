// The sources of the system facts that exist so far, filled from their owners: the model
// repository, the overrides entry "default:", the typing-history collector, the maximum
// completion length, launch at login, the word-alternatives mode and the shortcut handling.
// Start-up installs them; the other settings come with their owners.
#pragma once

#include "diagnostics/systemfacts/system_facts_sources.h"

namespace quillet {

SystemFactsSources systemFactsSources();

}  // namespace quillet
