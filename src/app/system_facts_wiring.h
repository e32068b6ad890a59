// The sources of the system facts, each filled from its owner: the model repository, the
// overrides entry "default:", the typing-history collector, the settings of the subsystems
// the settings snapshot reports, and the shortcut handling. Start-up installs them.
#pragma once

#include "diagnostics/systemfacts/system_facts_sources.h"

namespace quillet {

SystemFactsSources systemFactsSources();

}  // namespace quillet
