// The setOverride link: "quillet://setOverride/<target>/<key>/<value>", or the same three
// arguments after "/launchQuillet/setOverride" on the product's web host, changes one field
// of the user's override entry for "default:", "app:<bundle identifier>" or
// "domain:<pattern>". The person confirms every change before it is stored.
#pragma once

#include <string_view>

namespace quillet {

class AppOverridesStore;

// False when the text is no setOverride link (the dispatcher tries its next command); true
// when it was one, whatever came of it. Main thread; blocks while its alerts are shown.
bool handleSetOverrideURL(std::string_view absoluteString);
// The same against a given store; null: the shared one, taken only when a change is applied.
bool handleSetOverrideURL(std::string_view absoluteString, AppOverridesStore& store);
bool handleSetOverrideURL(std::string_view absoluteString, AppOverridesStore* store);

// The modal result alert: title "Override Updated", the message as informative text, "OK".
void showOverrideUpdatedAlert(std::string_view message);

// Hands handleSetOverrideURL to the URL dispatcher; the application calls it once at start-up.
void installSetOverrideURLCommand();

}  // namespace quillet
