// Start-up's declaration of which settings input from outside may reach: it registers every
// subsystem's key table with OutsideInputRegistry. Called once before the first link is
// handled (a second call changes nothing), by the application and by the test main.
#pragma once

namespace quillet {

void registerOutsideInputPolicies();

}  // namespace quillet
