// The notifications a window posts on the default centre, with the window as the object.
#pragma once

namespace quillet {

// The window stopped being the key window: another became key, or it was ordered out.
inline constexpr const char NSWindowDidResignKeyNotification[] = "NSWindowDidResignKeyNotification";

}  // namespace quillet
