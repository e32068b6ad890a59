// The keys of the accessibility helpers' settings in the main preference store.
#pragma once

namespace quillet::AccessibilityPreferenceKeys {

// How deep the search for an application's layout area goes (an integer, default 20).
inline constexpr const char layoutAreaSearchDepth[] = "LayoutAreaSearchDepth";

}  // namespace quillet::AccessibilityPreferenceKeys
