// Points the text utilities' settings at their observed preferences. Called once at start-up,
// before the first suggestion is styled; until then the built-in defaults answer.
#pragma once

namespace quillet {

void installTextPreferences();

}  // namespace quillet
