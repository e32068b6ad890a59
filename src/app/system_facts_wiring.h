// The sources of the system facts that exist so far, filled from their owners: the model
// repository, the overrides entry "default:" and the typing-history collector. Start-up
// installs them; the settings and shortcut sources come with their owners.
#pragma once

#include "diagnostics/systemfacts/system_facts_sources.h"

namespace quillet {

SystemFactsSources systemFactsSources();

}  // namespace quillet
