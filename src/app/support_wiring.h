// The sources of a support request's diagnostics that exist so far, filled from their owners:
// the device identifier, the first-launch date, the model in use, its adapter and folder, the
// overrides, the secure-input rows, launch at login and the completion statistics of the
// installed repository. Start-up installs them; the other rows come with their owners.
#pragma once

#include "diagnostics/support/support_diagnostics_sources.h"

namespace quillet {

SupportDiagnosticsSources supportDiagnosticsSources();

}  // namespace quillet
